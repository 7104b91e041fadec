// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "timing/dialogs/CRunTypeEditor.h"

#include "common/base/CLogger.h"
#include "common/race/CRunType.h"
#include "common/widgets/LayoutHelpers.h"
#include "common/widgets/QtConvert.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace
{

// Serves both as a run type code and as the position of "Final" in typeType, the fourth item
// counted from 0. Only this type has the endurance settings enabled.
const int kFinal = 3;

// The object names matter beyond styling: connectSlotsByName finds "typeType" and "buttonBox" by
// them. Renaming either one without its slot still compiles, but the slot is no longer called.
template <typename T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The position of an item is the code stored in the run type, because getRunType saves
// currentIndex(). New items therefore belong at the end; inserting or reordering would change the
// meaning of run types already stored.
QComboBox* combo(QWidget* parent, const char* name, const QStringList& items)
{
    QComboBox* box = named(new QComboBox(parent), name);
    box->addItems(items);
    return box;
}

// QSpinBox clamps what setValue gives it to this range, so with a maximum of 99 a value of 120
// appears as 99.
QSpinBox* spin(QWidget* parent, const char* name, int max)
{
    QSpinBox* box = named(new QSpinBox(parent), name);
    box->setRange(0, max);
    return box;
}

QLabel* label(QWidget* parent, const char* name, const QString& text)
{
    return named(new QLabel(text, parent), name);
}

// The item of the code, else the first item.
void selectCode(QComboBox* box, int code)
{
    // With four items, code 3 selects the last one, while 7 or -1 selects item 0. Passing such a
    // code straight to Qt would leave the combo without a selection, and getRunType would then
    // store -1.
    box->setCurrentIndex(code >= 0 && code < box->count() ? code : 0);
}

} // namespace

// Works in a fixed order: build and name the widgets, connect the slots, load the run type, and
// only then, for a new run type, start following the race default. Loading before that last step
// keeps the widget changes made by setRunType from triggering followRaceDefault.
CRunTypeEditor::CRunTypeEditor(CRunType* runType, QWidget* parent, bool newRunType)
    : QDialog(parent), m_runType(runType), m_followRaceDefault(newRunType)
{
    setObjectName(QStringLiteral("CRunTypeEditor"));
    setWindowTitle(tr("Run Type Editor"));
    resize(773, 386);
    auto* outer = named(new QGridLayout(this), "gridLayout");

    auto* basics = named(new QGroupBox(tr("Run type basics"), this), "groupBox_25");
    auto* basicsGrid = named(new QGridLayout(basics), "gridLayout_basics");
    typeName = named(new QLineEdit(basics), "typeName");
    // The order must agree with the run type codes, in particular with kFinal, which is compared
    // with this combo's index.
    typeType = combo(basics, "typeType", {tr("Practise"), tr("Qualify"), tr("Heat"), tr("Final")});
    typeSorting = combo(basics, "typeSorting", {tr("Best lap time"), tr("Total time"), tr("Average lap time")});
    typeAcceptPreparedOnly = named(new QCheckBox(tr("Accept prepared competitors only"), basics),
                                   "typeAcceptPreparedOnly");
    typeDefaultValue = spin(basics, "typeDefaultValue", 9999);
    typeDurationType = combo(basics, "typeDurationType",
                             {tr("Minutes"), tr("Laps"), tr("Minutes plus one lap"), tr("Minutes plus two laps")});
    typeStopCountingAfterFinnish = named(new QCheckBox(tr("Stop counting laps after finish"), basics),
                                         "typeStopCountingAfterFinnish");
    typeCountUp = named(new QCheckBox(tr("Count remaining value up"), basics), "typeCountUp");
    basicsGrid->addWidget(label(basics, "label_34", tr("Name")), 0, 0);
    basicsGrid->addWidget(typeName, 0, 1, 1, 2);
    basicsGrid->addWidget(label(basics, "label_28", tr("Type of event")), 1, 0);
    basicsGrid->addWidget(typeType, 1, 1, 1, 2);
    basicsGrid->addWidget(label(basics, "label_32", tr("Sorting")), 2, 0);
    basicsGrid->addWidget(typeSorting, 2, 1, 1, 2);
    basicsGrid->addWidget(typeAcceptPreparedOnly, 3, 1, 1, 2);
    basicsGrid->addWidget(label(basics, "label_33", tr("Duration")), 4, 0);
    basicsGrid->addWidget(typeDefaultValue, 4, 1);
    basicsGrid->addWidget(typeDurationType, 4, 2);
    basicsGrid->addWidget(typeStopCountingAfterFinnish, 5, 1, 1, 2);
    basicsGrid->addWidget(typeCountUp, 6, 1, 1, 2);

    auto* start = named(new QGroupBox(tr("Start counting time method ..."), this), "groupBox_20");
    auto* startLayout = named(new QVBoxLayout(start), "verticalLayout_start");
    typeAutoStart = named(new QCheckBox(tr("Automatic start on first SF passing"), start), "typeAutoStart");
    typeAutoStop = named(new QCheckBox(tr("Automatic stop when day changes"), start), "typeAutoStop");
    typeTimingMethod = combo(start, "typeTimingMethod",
                             {tr("Lap start"), tr("Off Area start"), tr("Timeline lap start"), tr("Timeline restart")});
    startLayout->addWidget(typeAutoStart);
    startLayout->addWidget(typeAutoStop);
    startLayout->addWidget(typeTimingMethod);

    // Kept as a member because its enabled state follows the run type and decides in getRunType
    // whether automatic flagging is stored. Disabling the box disables the widgets inside it too,
    // but they keep their values.
    groupBoxEndurance = named(new QGroupBox(tr("Endurance settings"), this), "groupBoxEndurance");
    auto* enduranceGrid = named(new QGridLayout(groupBoxEndurance), "gridLayout_endurance");
    autoChangeFlagging = named(new QCheckBox(tr("Automatic 'change-driver' flagging"), groupBoxEndurance),
                               "autoChangeFlagging");
    auto* line = named(new QFrame(groupBoxEndurance), "line_4");
    line->setFrameShape(QFrame::HLine);
    autoChangeMinutes = spin(groupBoxEndurance, "autoChangeMinutes", 99);
    autoChangeBeforeSeconds = spin(groupBoxEndurance, "autoChangeBeforeSeconds", 99);
    autoChangeAfterSeconds = spin(groupBoxEndurance, "autoChangeAfterSeconds", 99);
    enduranceGrid->addWidget(autoChangeFlagging, 0, 0, 1, 3);
    enduranceGrid->addWidget(line, 1, 0, 1, 3);
    enduranceGrid->addWidget(label(groupBoxEndurance, "label_38", tr("Change driver every")), 2, 0);
    enduranceGrid->addWidget(autoChangeMinutes, 2, 1);
    enduranceGrid->addWidget(label(groupBoxEndurance, "label_5", tr("minutes")), 2, 2);
    enduranceGrid->addWidget(label(groupBoxEndurance, "label_39", tr("Start flagging")), 3, 0);
    enduranceGrid->addWidget(autoChangeBeforeSeconds, 3, 1);
    enduranceGrid->addWidget(label(groupBoxEndurance, "label_40", tr("seconds before")), 3, 2);
    enduranceGrid->addWidget(label(groupBoxEndurance, "label_42", tr("Stop flagging")), 4, 0);
    enduranceGrid->addWidget(autoChangeAfterSeconds, 4, 1);
    enduranceGrid->addWidget(label(groupBoxEndurance, "label_41", tr("seconds after")), 4, 2);

    auto* scoring = named(new QGroupBox(tr("Scoring model"), this), "groupHeatScoringModel");
    auto* scoringLayout = named(new QVBoxLayout(scoring), "verticalLayout_scoring");
    typeScoringMode = combo(scoring, "typeScoringMode",
                            {tr("Karting"), tr("MiniMoto"), tr("Boat racing"), tr("Formula 1"), tr("Rallycross"),
                             tr("Crosskart"), tr("IAME Series"), tr("User defined")});
    scoringLayout->addWidget(typeScoringMode);

    auto* buttons = named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this), "buttonBox");
    buttons->setOrientation(Qt::Horizontal);

    outer->addWidget(basics, 0, 0, 2, 1);
    outer->addWidget(start, 0, 1);
    outer->addWidget(groupBoxEndurance, 1, 1);
    outer->addWidget(scoring, 2, 0, 1, 2);
    outer->addWidget(buttons, 3, 0, 1, 2);

    // Must follow the creation of the named widgets and precede the accepted connection below. Qt
    // calls slots in the order they were connected, so on_buttonBox_accepted has copied the
    // widgets into the run type by the time accept() ends the dialog.
    QMetaObject::connectSlotsByName(this);
    // OK writes the run type first (the slot above), then closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    setRunType();
    // The following is ended by clicked and not by toggled, because setChecked emits toggled as
    // well. With toggled, the first automatic change of the tick would count as the operator's
    // choice and stop the following.
    if (m_followRaceDefault)
    {
        // The operator's own click on the box ends the following.
        connect(typeStopCountingAfterFinnish, &QCheckBox::clicked, this, [this] { m_followRaceDefault = false; });
        // The slot takes no argument, so the new index is dropped and followRaceDefault reads both
        // type and length from the widgets. That lets one slot serve this signal and the spin
        // box's.
        connect(typeType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &CRunTypeEditor::followRaceDefault);
        connect(typeDefaultValue, QOverload<int>::of(&QSpinBox::valueChanged), this,
                &CRunTypeEditor::followRaceDefault);
        // Sets the tick for the values already loaded, since neither signal fires until one of
        // them changes. For a new run type this replaces the value setRunType has just shown.
        followRaceDefault();
    }
    applyLayoutSettings(this, QStringList());
}

CRunTypeEditor::~CRunTypeEditor() = default;

void CRunTypeEditor::setRunType()
{
    CLogger log("setRunType");
    // Without a run type the widgets keep the state the constructor gave them: first items, zeros
    // and empty boxes.
    if (!m_runType)
        return;
    const CRunType& runType = *m_runType;
    typeName->setText(toQString(runType.name));
    selectCode(typeType, runType.type);
    selectCode(typeSorting, runType.sorting);
    typeAcceptPreparedOnly->setChecked(runType.acceptPreparedOnly);
    typeDefaultValue->setValue(static_cast<int>(runType.defaultValue));
    selectCode(typeDurationType, runType.durationType);
    // setChecked does not emit clicked, so loading a run type never ends the following of the race
    // default.
    typeStopCountingAfterFinnish->setChecked(runType.stopCountingAfterFinnish);
    typeCountUp->setChecked(runType.countRemainingUp);
    typeAutoStart->setChecked(runType.autoStart);
    typeAutoStop->setChecked(runType.autoStop);
    selectCode(typeTimingMethod, runType.timingMethod);
    autoChangeFlagging->setChecked(runType.autoChangeEnabled);
    autoChangeMinutes->setValue(static_cast<int>(runType.autoChangeMinutes));
    autoChangeBeforeSeconds->setValue(static_cast<int>(runType.autoChangeBeforeSeconds));
    autoChangeAfterSeconds->setValue(static_cast<int>(runType.autoChangeAfterSeconds));
    selectCode(typeScoringMode, runType.scoringMode);
    // Set directly because currentIndexChanged is silent when the index stays the same: loading
    // type 0 into a fresh form, which already shows item 0, would otherwise leave the box enabled.
    groupBoxEndurance->setEnabled(runType.type == kFinal);
}

// Copies every field on the form in one go and leaves the other fields of the run type alone. It
// does not close the dialog or check the input; the widgets' own ranges and item lists limit what
// can be stored.
void CRunTypeEditor::getRunType()
{
    CLogger log("getRunType");
    if (!m_runType)
        return;
    CRunType& runType = *m_runType;
    runType.name = toCString(typeName->text());
    runType.type = typeType->currentIndex();
    runType.sorting = typeSorting->currentIndex();
    runType.durationType = typeDurationType->currentIndex();
    runType.scoringMode = typeScoringMode->currentIndex();
    runType.timingMethod = typeTimingMethod->currentIndex();
    // Parsed from the displayed text, which in a QSpinBox includes any prefix or suffix. Adding
    // one, such as a unit, would make toUInt() fail and store 0.
    runType.defaultValue = typeDefaultValue->text().toUInt();
    runType.acceptPreparedOnly = typeAcceptPreparedOnly->isChecked();
    runType.stopCountingAfterFinnish = typeStopCountingAfterFinnish->isChecked();
    runType.countRemainingUp = typeCountUp->isChecked();
    runType.autoStart = typeAutoStart->isChecked();
    runType.autoStop = typeAutoStop->isChecked();
    // The tick counts only while the box is enabled. If it is ticked for a Final and the type is
    // then changed to Heat, false is stored although the tick remains, and switching back to Final
    // before OK brings it into effect again.
    runType.autoChangeEnabled = groupBoxEndurance->isEnabled() && autoChangeFlagging->isChecked();
    // The casts to unsigned cannot meet a negative number, because the spin boxes start at 0. The
    // three times are stored even when automatic flagging is off.
    runType.autoChangeMinutes = static_cast<unsigned>(autoChangeMinutes->value());
    runType.autoChangeBeforeSeconds = static_cast<unsigned>(autoChangeBeforeSeconds->value());
    runType.autoChangeAfterSeconds = static_cast<unsigned>(autoChangeAfterSeconds->value());
}

// Runs for changes made by the operator and for those made by setRunType, as both come through the
// same signal.
void CRunTypeEditor::on_typeType_currentIndexChanged(int index)
{
    groupBoxEndurance->setEnabled(index == kFinal);
}

void CRunTypeEditor::on_buttonBox_accepted()
{
    getRunType();
}

void CRunTypeEditor::followRaceDefault()
{
    // The connections stay in place after the operator clicks the box; this flag is what turns
    // later calls into no-ops.
    if (!m_followRaceDefault)
        return;
    // A temporary run type carries the two values on the form, so the race rule stays in CRunType
    // and the caller's run type is untouched before OK. Its other fields keep their defaults, so
    // the duration unit chosen on the form has no influence.
    CRunType shown;
    shown.type = typeType->currentIndex();
    shown.defaultValue = static_cast<unsigned>(typeDefaultValue->value());
    typeStopCountingAfterFinnish->setChecked(shown.IsLimitedRace());
}
