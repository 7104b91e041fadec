// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "timing/dialogs/CSelectHeatDialog.h"

#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/LayoutHelpers.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/WaitCursor.h"

#include <QGridLayout>
#include <QListWidget>
#include <QPushButton>

// Builds the controls by hand, then lists the runs. Object names are set before
// connectSlotsByName(), which finds slots such as on_select_clicked through them; renaming a
// widget without its slot leaves a button without effect. With a null results the list stays empty
// and nothing can be selected.
CSelectHeatDialog::CSelectHeatDialog(QWidget* parent, const CString& group, int runType, CTableEditor* results_,
                                     int* uid_)
    : QDialog(parent), results(results_), uid(uid_)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CSelectHeatDialog"));
    resize(438, 475);
    setWindowTitle(tr("Select heat"));
    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    listWidget = new QListWidget(this);
    listWidget->setObjectName(QStringLiteral("listWidget"));
    cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    select = new QPushButton(tr("Select"), this);
    select->setObjectName(QStringLiteral("select"));
    gridLayout->addWidget(listWidget, 0, 0, 1, 2);
    gridLayout->addWidget(cancel, 1, 0);
    gridLayout->addWidget(select, 1, 1);
    QMetaObject::connectSlotsByName(this);
    fill(group, runType);
    applyLayoutSettings(this, QStringList());
}

CSelectHeatDialog::~CSelectHeatDialog() = default;

// Decodes the run stored in one table row and passes out the row's uid. It returns false when a
// column is missing or the bytes do not read; id may already be set by then, so it counts only on
// true. Needs a non-null results, which fill() checks first.
bool CSelectHeatDialog::readRunRow(unsigned row, CRaceState& run, unsigned& id)
{
    const CRow values = results->GetRow(static_cast<int>(row));
    const int uidIndex = values.IndexOf(CString("uid"));
    const int dataIndex = values.IndexOf(CString("data"));
    if (uidIndex < 0 || dataIndex < 0)
        return false;
    id = values.GetValue(uidIndex).toUInt();
    CVariant data = values.GetValue(dataIndex);
    data.Convert(CVariant::bytearray);
    const CByteArray bytes = data.toByteArray();
    CStream in(bytes, 0);
    return run.Read(in);
}

void CSelectHeatDialog::fill(const CString& group, int runType)
{
    if (!results)
        return;
    CWaitCursor wait;
    CLogger log("CSelectHeatDialog");
    const int typeIndex = results->GetColumns().IndexOf(CString("runtype"));
    if (typeIndex < 0)
        return;
    for (unsigned i = 0; i < results->GetRowCount(); ++i)
    {
        log.Log(CString("Handling row % ...").Arg(static_cast<int>(i)));
        CVariant cell;
        // The table cell is compared before the stored run is decoded, which spares the decoding
        // for other run types. The decoded run's own type must match as well.
        if (!results->GetValue(i, typeIndex, cell) || cell.toUInt() != static_cast<unsigned>(runType))
            continue;
        CRaceState run;
        unsigned id = 0;
        if (!readRunRow(i, run, id) || run.runType.type != runType || (!group.IsEmpty() && !(run.group == group)))
            continue;
        // List entry and uid are added together, so entry n belongs to uids.data[n]; sorting the
        // list alone would hand back another run's uid.
        listWidget->addItem(toQString(run.GetRaceTitle(true, true, true)));
        uids.Append(id, 1);
    }
}

void CSelectHeatDialog::on_select_clicked()
{
    // currentRow() is -1 while no entry is chosen; the dialog then stays open.
    const int row = listWidget->currentRow();
    if (row < 0 || static_cast<unsigned>(row) >= uids.count)
        return;
    if (uid)
        *uid = static_cast<int>(uids.data[row]);
    accept();
}

void CSelectHeatDialog::on_listWidget_doubleClicked(const QModelIndex&)
{
    on_select_clicked();
}

void CSelectHeatDialog::on_cancel_clicked()
{
    close();
}
