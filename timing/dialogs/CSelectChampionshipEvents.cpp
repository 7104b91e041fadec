/*
 * Fills two combo boxes with the saved qualifying runs and finals of a results table and hands the
 * chosen uids back through the caller's pointers. The constructor sorts rows by run type, reads
 * each matching run through loadRun to get its title, and stores the uid as item data. Titles
 * containing the class name decide which items are preselected. On Select the item data is written
 * before the dialog is accepted, so the caller can use it as soon as the modal call returns.
 */
#include "timing/dialogs/CSelectChampionshipEvents.h"

#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/race/CRaceState.h"
#include "common/race/CRunType.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/LayoutHelpers.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/WaitCursor.h"
#include "ui_CSelectChampionshipEvents.h"

CSelectChampionshipEvents::CSelectChampionshipEvents(QWidget* parent, CTableEditor* results_,
                                                     const CString& className, int* qualifyUid_, int* finalUid_)
    : QDialog(parent), results(results_), qualifyUid(qualifyUid_), finalUid(finalUid_),
      ui(new Ui::CSelectChampionshipEvents)
{
    CLogger log("CSelectChampionshipEvents");
    setWaitCursor();
    CWaitCursor cursor;
    ui->setupUi(this);

    const QString none = tr("Please select ...");
    // The placeholder carries -1 as its uid, so selecting without picking a run reports -1 for
    // that side.
    ui->qualify->addItem(none, -1);
    ui->finals->addItem(none, -1);
    int qualifyChoice = -1;
    int finalChoice = -1;
    if (results)
    {
        const int typeColumn = results->GetColumns().IndexOf(CString("runtype"));
        const unsigned n = results->GetRowCount();
        for (unsigned i = 0; i < n; ++i)
        {
            log.Log(CString("Handling row % ...").Arg(i));
            CVariant type;
            // The type is checked before the run is loaded, so rows of other types are never
            // deserialized. Without a "runtype" column both lists hold just the placeholder.
            if (typeColumn < 0 || !results->GetValue(i, typeColumn, type))
                continue;
            QComboBox* box = nullptr;
            int* choice = nullptr;
            if (type.toInt() == CRunType::Qualify)
            {
                box = ui->qualify;
                choice = &qualifyChoice;
            }
            else if (type.toInt() == CRunType::Final)
            {
                box = ui->finals;
                choice = &finalChoice;
            }
            else
                continue;
            CRaceState run;
            int uid = 0;
            if (!loadRun(int(i), run, uid))
                continue;
            const CString title = run.GetRaceTitle(true, true, true);
            // The count before the insertion is the index the new item will get: with the
            // placeholder and one run present, it is 2. A later match overwrites an earlier one,
            // so the last matching row is preselected.
            if (title.Find(className) >= 0)
                *choice = box->count();
            box->addItem(toQString(title), uid);
        }
    }
    applyLayoutSettings(this, QStringList());
    if (qualifyChoice >= 0)
        ui->qualify->setCurrentIndex(qualifyChoice);
    if (finalChoice >= 0)
        ui->finals->setCurrentIndex(finalChoice);
}

CSelectChampionshipEvents::~CSelectChampionshipEvents()
{
    delete ui;
}

// The uid is filled in before the run is read, so it is set even when the result is false; callers
// should rely on the run only after true.
bool CSelectChampionshipEvents::loadRun(int row, CRaceState& run, int& uid)
{
    CRow values = results ? results->GetRow(row) : CRow();
    uid = int(values["uid"].toUInt());
    CStream in(values["data"].toByteArray(), 0);
    return run.Read(in);
}

void CSelectChampionshipEvents::on_selectRuns_clicked()
{
    if (ui->qualify->currentIndex() >= 0 && qualifyUid)
        *qualifyUid = ui->qualify->currentData().toInt();
    if (ui->finals->currentIndex() >= 0 && finalUid)
        *finalUid = ui->finals->currentData().toInt();
    accept();
}

void CSelectChampionshipEvents::on_cancel_clicked()
{
    reject();
}
