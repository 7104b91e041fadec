// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "timing/dialogs/CQualifyGroupGenMethod.h"

#include "common/base/CStream.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/QtConvert.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

namespace
{

// Qt's connectSlotsByName pairs a slot such as on_practise_toggled with the child whose object
// name is "practise", so the names given here are part of the wiring. Returning the widget lets
// creation and naming stay in one expression.
template <typename T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Compared with the "runtype" cell of a results row; rows with another code are not offered.
const int kPractise = 0;

} // namespace

CQualifyGroupGenMethod::CQualifyGroupGenMethod(const CString& group, CTableEditor* results_, int* resultIndex_,
                                               QWidget* parent)
    : QDialog(parent), results(results_), resultIndex(resultIndex_)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CQualifyGroupGenMethod"));
    resize(362, 170);
    setWindowTitle(tr("Qualifying heat grouping"));
    gridLayout_2 = new QGridLayout(this);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    groupBox = named(new QGroupBox(tr("Select method"), this), "groupBox");
    gridLayout = new QGridLayout(groupBox);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    randomized = named(new QRadioButton(tr("Randomized"), groupBox), "randomized");
    randomized->setChecked(true);
    practise = named(new QRadioButton(tr("Based on practise results"), groupBox), "practise");
    practiseCombo = named(new QComboBox(groupBox), "practiseCombo");
    gridLayout->addWidget(randomized, 0, 0);
    gridLayout->addWidget(practise, 1, 0);
    gridLayout->addWidget(practiseCombo, 2, 0);
    gridLayout_2->addWidget(groupBox, 0, 0, 1, 2);
    cancel = named(new QPushButton(tr("Cancel"), this), "cancel");
    select = named(new QPushButton(tr("Select"), this), "select");
    gridLayout_2->addWidget(cancel, 1, 0);
    gridLayout_2->addWidget(select, 1, 1);
    // Has to come after the named widgets exist, because it searches the dialog's children by
    // object name. Called earlier, it would leave the buttons and the practise choice without
    // their slots.
    QMetaObject::connectSlotsByName(this);
    // The toggled signal fires on a change only, so the state that matches the initially checked
    // randomized button is set by hand.
    practiseCombo->setEnabled(false);
    fillPractiseRuns(group);
}

CQualifyGroupGenMethod::~CQualifyGroupGenMethod() = default;

// Adds an item for each row of this group's practice runs whose data can be read. The item data is
// the row number, since skipped rows make item positions differ from rows: if only rows 1 and 4
// qualify, the second item has index 1 but data 4. The number stays meaningful only while the
// results rows keep their order.
void CQualifyGroupGenMethod::fillPractiseRuns(const CString& group)
{
    if (!results)
        return;
    const CVariant name(group);
    for (unsigned i = 0; i < results->GetRowCount(); ++i)
    {
        const CRow row = results->GetRow(static_cast<int>(i));
        const int typeIndex = row.IndexOf(CString("runtype"));
        const int groupIndex = row.IndexOf(CString("racinggroup"));
        const int dataIndex = row.IndexOf(CString("data"));
        // A row lacking one of the three columns is passed over, not treated as an error.
        if (typeIndex < 0 || groupIndex < 0 || dataIndex < 0)
            continue;
        if (row.GetValue(typeIndex).toInt() != kPractise || !(row.GetValue(groupIndex) == name))
            continue;
        CVariant data = row.GetValue(dataIndex);
        data.Convert(CVariant::bytearray);
        const CByteArray bytes = data.toByteArray();
        if (bytes.count == 0)
            continue;
        CRaceState run;
        CStream in(bytes, 0);
        // A run that cannot be read has no title to show, so it gets no item.
        if (!run.Read(in))
            continue;
        practiseCombo->addItem(toQString(run.GetRaceTitle(true, true, true)), static_cast<int>(i));
    }
}

void CQualifyGroupGenMethod::on_practise_toggled(bool checked)
{
    // The enabled state also records the chosen method: on_select_clicked tests the combo, not the
    // radio buttons.
    practiseCombo->setEnabled(checked);
}

void CQualifyGroupGenMethod::on_cancel_clicked()
{
    // Closes without accepting, and the caller's integer keeps the value it had before.
    close();
}

void CQualifyGroupGenMethod::on_select_clicked()
{
    // The integer is written before accept() so that it is ready when the caller's modal call
    // returns. It stays -1 for the random method, and also when the practice method is chosen but
    // the combo is empty, as currentIndex() is then -1.
    if (resultIndex)
    {
        *resultIndex = -1;
        if (practiseCombo->isEnabled() && practiseCombo->currentIndex() >= 0)
            *resultIndex = practiseCombo->currentData().toInt();
    }
    accept();
}
