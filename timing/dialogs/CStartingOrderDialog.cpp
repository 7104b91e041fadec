// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "timing/dialogs/CStartingOrderDialog.h"

#include "common/base/CLogger.h"
#include "common/widgets/LayoutHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

const int kNewFinalSize = 34;
// Serves both as the upper limit of the qualified spin box and as the value the empty preset puts
// there; with a lower limit setValue() would clamp it.
const int kAllQualified = 9999;

// Returns the widget so that creating and naming it fit in one expression. The names matter:
// connectSlotsByName() matches slots such as on_addFinal_clicked against them.
template <typename T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The two boxes for a final are given a maximum of 99, which fits the unsigned char that
// storeShownFinal() casts to.
QSpinBox* spin(QWidget* parent, const char* name, int max)
{
    QSpinBox* box = named(new QSpinBox(parent), name);
    box->setRange(0, max);
    return box;
}

QFrame* line(QWidget* parent, const char* name)
{
    QFrame* frame = named(new QFrame(parent), name);
    frame->setFrameShape(QFrame::HLine);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
}

// Lengthens the array with zeros until it holds index.
void reach(CByteArray& bytes, unsigned index)
{
    // With 2 bytes and index 4, 5 - 2 = 3 zeros are added, making elements 0 to 4. An array that
    // already holds the index is left alone.
    if (bytes.count <= index)
        bytes.Append(static_cast<unsigned char>(0), index + 1 - bytes.count);
}

} // namespace

CStartingOrderDialog::CStartingOrderDialog(const CStartingOrderSettings& settings, QWidget* parent)
    : QDialog(parent), working(settings)
{
    setFusionStyleSheet(this, QString());
    setObjectName(QStringLiteral("CStartingOrderDialog"));
    setWindowTitle(QString());
    setModal(true);
    resize(722, 394);
    auto* outer = named(new QVBoxLayout(this), "verticalLayout");

    auto* box = named(new QGroupBox(tr("Maximum number of competitors in different run types"), this), "groupBox");
    auto* grid = named(new QGridLayout(box), "gridLayout");
    // Next free grid row, shared by labelled() through its reference capture and by the separator
    // lines, so the order of the calls below is the order on screen.
    int row = 0;
    const auto labelled = [&](const char* labelName, const QString& text, QWidget* widget) {
        grid->addWidget(named(new QLabel(text, box), labelName), row, 0);
        grid->addWidget(widget, row, 1);
        ++row;
    };

    soFreePractise = named(new QCheckBox(tr("Do not use qualify grouping on practise"), box), "soFreePractise");
    labelled("label", tr("Practise mode behavior"), soFreePractise);
    soQualifyCompetitors = spin(box, "soQualifyCompetitors", 99);
    labelled("label_2", tr("Qualify"), soQualifyCompetitors);
    grid->addWidget(line(box, "line"), row++, 0, 1, 2);

    auto* qualified = named(new QWidget(box), "qualifiedRow");
    auto* qualifiedLayout = named(new QHBoxLayout(qualified), "horizontalLayout");
    qualifiedLayout->setContentsMargins(0, 0, 0, 0);
    soQualifiedCompetitors = spin(qualified, "soQualifiedCompetitors", kAllQualified);
    soPresetQualified = named(new QComboBox(qualified), "soPresetQualified");
    soPresetQualified->addItems({QString(), QStringLiteral("ABC"), QStringLiteral("ABCD"), QStringLiteral("ABCDE"),
                                 QStringLiteral("ABCDEF"), QStringLiteral("ABCDEFG"), QStringLiteral("ABCDEFGH")});
    qualifiedLayout->addWidget(soQualifiedCompetitors);
    qualifiedLayout->addWidget(soPresetQualified);
    labelled("label_3", tr("Qualified competitors"), qualified);

    soHeatCompetitors = spin(box, "soHeatCompetitors", 99);
    labelled("label_4", tr("Heats"), soHeatCompetitors);
    heatStartBasedOn = named(new QComboBox(box), "heatStartBasedOn");
    // The order matters: index 0 means prevHeatAsSO both when loading and when storing.
    heatStartBasedOn->addItems({tr("Previous heat results"), tr("Qualifying results")});
    labelled("label_5", tr("Heat starting order is based on"), heatStartBasedOn);
    grid->addWidget(line(box, "line_2"), row++, 0, 1, 2);

    auto* finals = named(new QWidget(box), "finalsRow");
    auto* finalsLayout = named(new QHBoxLayout(finals), "horizontalLayout_2");
    finalsLayout->setContentsMargins(0, 0, 0, 0);
    soFinals = named(new QComboBox(finals), "soFinals");
    addFinal = named(new QToolButton(finals), "addFinal");
    addFinal->setText(QStringLiteral("+"));
    removeFinal = named(new QToolButton(finals), "removeFinal");
    removeFinal->setText(QStringLiteral("-"));
    finalsLayout->addWidget(soFinals);
    finalsLayout->addWidget(addFinal);
    finalsLayout->addWidget(removeFinal);
    labelled("label_6", tr("Select final"), finals);
    soFinalCompetitors = spin(box, "soFinalCompetitors", 99);
    labelled("label_7", tr("Competitors in selected final"), soFinalCompetitors);
    soSecondChangeCompetitors = spin(box, "soSecondChangeCompetitors", 99);
    labelled("label_8", tr("Number of second change competitors"), soSecondChangeCompetitors);
    genFinalsAllways = named(new QCheckBox(tr("(also if there are less competitors than track capacity)"), box),
                             "genFinalsAllways");
    labelled("label_9", tr("Generate finals always"), genFinalsAllways);
    outer->addWidget(box);

    auto* buttons = named(new QHBoxLayout(), "horizontalLayout_3");
    buttons->addStretch();
    pushCancel = named(new QPushButton(tr("Cancel"), this), "pushCancel");
    pushOk = named(new QPushButton(tr("Ok"), this), "pushOk");
    buttons->addWidget(pushCancel);
    buttons->addWidget(pushOk);
    outer->addLayout(buttons);

    // Comes after the presets are filled, since selecting their empty first entry would otherwise
    // run the slot that sets 9999. Comes before setSettingsToScreen(), which depends on the
    // connected finals slot to load final A into the spin boxes and to set shownFinal.
    QMetaObject::connectSlotsByName(this);
    setSettingsToScreen();
    applyLayoutSettings(this, QStringList());
}

CStartingOrderDialog::~CStartingOrderDialog() = default;

void CStartingOrderDialog::setSettingsToScreen()
{
    soFinals->clear();
    soFreePractise->setChecked(working.freePractise);
    soQualifyCompetitors->setValue(static_cast<int>(working.qualify));
    soQualifiedCompetitors->setValue(static_cast<int>(working.qualified));
    soHeatCompetitors->setValue(static_cast<int>(working.heat));
    heatStartBasedOn->setCurrentIndex(working.prevHeatAsSO ? 0 : 1);
    genFinalsAllways->setChecked(working.finalsAllways);
    rebuildFinals();
}

// Adding the first entry makes the combo box select index 0 by itself, and that signal loads final
// A. Later entries do not change the selection, so the slot does its work once per rebuild.
void CStartingOrderDialog::rebuildFinals()
{
    soFinals->clear();
    for (unsigned k = 0; k < working.finals.count; ++k)
        soFinals->addItem(QString(QChar(static_cast<ushort>('A' + k))));
}

// Needs shownFinal to be 0 or more, as it is cast to an unsigned index. It can lengthen both
// arrays.
void CStartingOrderDialog::storeShownFinal()
{
    const unsigned shown = static_cast<unsigned>(shownFinal);
    reach(working.finals, shown);
    reach(working.secondChange, shown);
    working.finals.data[shown] = static_cast<unsigned char>(soFinalCompetitors->value());
    working.secondChange.data[shown] = static_cast<unsigned char>(soSecondChangeCompetitors->value());
}

void CStartingOrderDialog::on_soFinals_currentIndexChanged(int index)
{
    // Emptying the list sends -1.
    if (index < 0)
        return;
    // The spin boxes still hold the final being left, so they are stored before new values go in.
    // The comparison with finals.count skips a final that "-" has just taken away: going from 3
    // finals to 2 with C shown, shownFinal is 2, and storing would lengthen the list to 3 again.
    if (shownFinal >= 0 && static_cast<unsigned>(shownFinal) < working.finals.count)
        storeShownFinal();
    const unsigned i = static_cast<unsigned>(index);
    const bool last = i + 1 >= working.finals.count;
    reach(working.finals, i);
    reach(working.secondChange, i);
    if (last)
        working.secondChange.data[i] = 0;
    soFinalCompetitors->setValue(working.finals.data[i]);
    soSecondChangeCompetitors->setValue(working.secondChange.data[i]);
    // The last final has no second-chance competitors.
    soSecondChangeCompetitors->setEnabled(!last);
    shownFinal = index;
}

void CStartingOrderDialog::on_addFinal_clicked()
{
    // The former last final is no longer last, so its second-chance box is enabled when it is next
    // shown.
    working.finals.Append(static_cast<unsigned char>(kNewFinalSize), 1);
    rebuildFinals();
}

void CStartingOrderDialog::on_removeFinal_clicked()
{
    if (working.finals.count == 0)
        return;
    // Only the finals' count drops here; the second-chance list may now be longer and is cut when
    // OK is pressed.
    --working.finals.count;
    rebuildFinals();
}

void CStartingOrderDialog::on_soPresetQualified_currentIndexChanged(const QString& text)
{
    // The division comes first and drops any remainder: with soQualifyCompetitors at 10, "ABC"
    // gives 10 / 2 * 3 = 15, while 9 gives 4 * 3 = 12.
    if (text.isEmpty())
        soQualifiedCompetitors->setValue(kAllQualified);
    else
        soQualifiedCompetitors->setValue(soQualifyCompetitors->value() / 2 * text.size());
}

void CStartingOrderDialog::on_pushOk_clicked()
{
    CLogger log("CStartingOrderDialog");
    // Cast to unsigned, -1 would be an enormous index, so final A is used when none has been
    // shown.
    if (shownFinal < 0)
        shownFinal = 0;
    working.freePractise = soFreePractise->isChecked();
    working.qualify = static_cast<unsigned>(soQualifyCompetitors->value());
    working.qualified = static_cast<unsigned>(soQualifiedCompetitors->value());
    working.heat = static_cast<unsigned>(soHeatCompetitors->value());
    // The spin boxes otherwise reach the working copy only when the selection changes, so the
    // shown final is stored here. This precedes the trimming below because it can lengthen both
    // arrays.
    storeShownFinal();
    working.prevHeatAsSO = heatStartBasedOn->currentIndex() == 0;
    working.finalsAllways = genFinalsAllways->isChecked();
    // The record stores one second-chance count per final, and the last final has none: a list
    // left longer or shorter by "+" and "-" would not be stored at all.
    if (working.secondChange.count > working.finals.count)
        working.secondChange.count = working.finals.count;
    if (working.finals.count > 0)
    {
        // Finals of 10, 10 and 34 with second-chance counts 2 and 3 end up with 2, 3 and 0.
        reach(working.secondChange, working.finals.count - 1);
        working.secondChange.data[working.finals.count - 1] = 0;
    }
    accept();
}

void CStartingOrderDialog::on_pushCancel_clicked()
{
    close();
}
