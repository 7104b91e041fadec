// The schedule's views: the list on the log panel's schedule page (a line and an icon a row), the
// switch between the list and the details table, and what a double click on a line brings up: the
// stored results of a scheduled run, or its starting order on the starting-order pages. GUI
// thread only.

#include "timing/window/CApplication.h"

#include "common/base/CLogger.h"
#include "common/race/CRunType.h"
#include "common/widgets/CListEditor.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/QtConvert.h"
#include "ui_CApplication.h"

#include <QIcon>
#include <QListWidgetItem>

// Set while the list is rebuilt. timerSchedule_currentRowChanged returns at once when it sees
// this, so refilling the list and restoring its selection do not choose a run.
bool g_scheduleListFilling = false;

namespace
{

CString cellText(const CRow& row, const char* column)
{
    const int index = row.IndexOf(CString(column));
    return index < 0 ? CString() : row.GetValue(index).toString();
}

QString cellQText(const CRow& row, const char* column)
{
    return toQString(cellText(row, column));
}

// The heat matters only for a final: an empty heat or "A" gets the gold trophy, "B" the silver one
// that a semi-final also has.
const char* runIcon(const CRunType& runType, const QString& heat)
{
    switch (runType.type)
    {
    case CRunType::Practise:
        return ":/pictures/practise.png";
    case CRunType::Qualify:
        return ":/pictures/timer-icon.png";
    case CRunType::Heat:
        return ":/pictures/flag_checker.png";
    case CRunType::Final:
        return heat.isEmpty() || heat == QLatin1String("A") ? ":/pictures/trophy.png"
                                                            : ":/pictures/silvertrophy.png";
    case CRunType::SemiFinal:
        return ":/pictures/silvertrophy.png";
    default:
        return ":/pictures/arrowUnchanged.png";
    }
}

// The tab widget's page of that object name made current; the first page when it has none.
void showPage(QTabWidget* tabs, const char* name)
{
    tabs->setCurrentIndex(
        CApplication::getTabIndex(tabs, tabs->findChild<QWidget*>(QString::fromLatin1(name))));
}

} // namespace

// Serves both as the page-change handler and as the way to refresh the list: scheduleUpdate, the
// two print options and the details switch call it with 3. Pages 0 and 1 only bring up the
// matching tab.
void CApplication::on_logPanel_currentChanged(int index)
{
    if (index == 0)
        showPage(ui->tabWidget, "tabTimer");
    else if (index == 1)
        showPage(ui->tabWidget, "tabResults");
    if (index != 3)
        return;

    CLogger log("on_logPanel_currentChanged");
    // Has to be set before the list is cleared and reset after its row is selected, as both can
    // change the current row. A return added in between would leave the list deaf to clicks.
    g_scheduleListFilling = true;
    CListEditor* list = ui->timerSchedule;
    CTableEditor* schedule = ui->schedule;
    list->SetIconSize(QSize(16, 16));
    list->Clear();
    const bool labels = !ui->doNotPrintRunLabels->isChecked();
    const bool duration = !ui->doNotPrintDuration->isChecked();
    // One item goes in per table row, pauses included, in table order. Other methods use a list
    // index directly as a table index, so leaving out a row here would make them act on the wrong
    // run.
    for (unsigned i = 0; i < schedule->GetRowCount(); ++i)
    {
        const CRow row = schedule->GetRow(static_cast<int>(i));
        QString line = cellQText(row, "start") + QLatin1Char(' ');
        const char* icon = ":/pictures/arrowRight.png";
        const QString pause = cellQText(row, "pause");
        if (!pause.isEmpty())
            line += pause;
        else
        {
            const CRunType runType = findRunType(cellText(row, "type"));
            const QString heat = cellQText(row, "heat");
            // The number is padded to two places, so 3 becomes " 3" and lines up with 12. Number
            // and group stay in the line whatever the options say; labels adds type, details and
            // heat, duration adds the quantity with its unit.
            line += QStringLiteral("%1").arg(cellQText(row, "no"), 2) + QLatin1String(", ") +
                    cellQText(row, "racinggroup");
            if (labels)
            {
                line += QLatin1String(", ") + cellQText(row, "type");
                const QString details = cellQText(row, "details");
                if (!details.isEmpty())
                    line += QLatin1Char(' ') + details;
                if (!heat.isEmpty())
                    line += QLatin1Char(' ') + heat;
            }
            if (duration)
                line += QLatin1String(", ") + cellQText(row, "quantity") + QLatin1Char(' ') +
                        getDurationTypeText(runType.durationType);
            icon = runIcon(runType, heat);
        }
        list->AddItem(new QListWidgetItem(QIcon(QString::fromLatin1(icon)), line));
    }
    // The table keeps the selection while the list is rebuilt, so the list takes it from there; -1
    // means no row is selected.
    const int selected = schedule->GetSelectedRow();
    if (selected >= 0)
        list->SelectRow(selected, true);
    g_scheduleListFilling = false;
}

void CApplication::on_doNotPrintRunLabels_toggled(bool)
{
    on_logPanel_currentChanged(3);
}

void CApplication::on_doNotPrintDuration_toggled(bool)
{
    on_logPanel_currentChanged(3);
}

// Page 0 of the stack is the list and page 1 the details table; the button text names the other
// one. The splitter and tabs are saved on the way to the details and restored on the way back only
// if a saved state exists.
void CApplication::on_scheduleDetails_clicked()
{
    CLogger log("on_scheduleDetails_clicked");
    QStackedWidget* stack = ui->stackedScheduleWidget;
    stack->setCurrentIndex(stack->currentIndex() == 0 ? 1 : 0);
    if (stack->currentIndex() == 1)
    {
        ui->scheduleDetails->setText(tr("View schedule ..."));
        saveSplitterAndTabs();
        return;
    }
    on_logPanel_currentChanged(3);
    ui->scheduleDetails->setText(tr("Edit schedule ..."));
    if (splitterStateSaved)
        restoreSplitterAndTabs();
}

// On the starting-order page a double click edits the scheduled row. On other pages it goes to the
// stored results of that run, or to its starting order when there are none. The list's own editor
// is refused in both cases.
void CApplication::timerSchedule_doubleClicked(int rowIndex, bool& allowEditor)
{
    CLogger log("timerSchedule_doubleClicked");
    allowEditor = false;
    QTabWidget* tabs = ui->tabWidget;
    QWidget* grids = tabs->findChild<QWidget*>(QStringLiteral("tabGrids"));
    if (grids && tabs->currentWidget() == grids)
    {
        timerSchedule_showSelectedSO();
        bool allow = false;
        scheduleEdit(rowIndex, allow);
        // scheduleEdit has rebuilt the list by now, so the row is selected anew.
        ui->timerSchedule->SelectRow(rowIndex, true);
        return;
    }
    const CRow row = ui->schedule->GetRow(rowIndex);
    const CString group = cellText(row, "racinggroup");
    const CString type = cellText(row, "type");
    const CString heat = cellText(row, "heat");
    CTableEditor* results = ui->resultSummary;
    int found = -1;
    // Searched from the end, so of several stored results for the same run the last one in the
    // table is taken: with matches in rows 4 and 9, row 9 is shown.
    for (int i = static_cast<int>(results->GetRowCount()) - 1; i >= 0 && found < 0; --i)
    {
        const CRow stored = results->GetRow(i);
        // Compared as text, so a run without a heat matches a stored result whose heat is empty.
        if (cellText(stored, "racinggroup") == group && cellText(stored, "type") == type &&
            cellText(stored, "heat") == heat)
            found = i;
    }
    QWidget* resultsPage = tabs->findChild<QWidget*>(QStringLiteral("tabResults"));
    if (found >= 0 && resultsPage)
    {
        tabs->setCurrentIndex(getTabIndex(tabs, resultsPage));
        results->SelectRow(found, false);
        return;
    }
    if (grids)
    {
        tabs->setCurrentIndex(getTabIndex(tabs, grids));
        timerSchedule_showSelectedSO();
    }
}

// The row comes from the table's selection, the first one if several are selected; the list is
// only asked whether it has a current row. A row without a group leaves the selectors as they are.
void CApplication::timerSchedule_showSelectedSO()
{
    CLogger log("timerSchedule_showSelectedSO");
    if (ui->timerSchedule->GetCurrentRow() < 0)
        return;
    const CArray<unsigned> selected = ui->schedule->GetSelectedRowIndexes();
    if (selected.count == 0)
        return;
    const CRow row = ui->schedule->GetRow(static_cast<int>(selected.data[0]));
    const QString group = cellQText(row, "racinggroup");
    const QString heat = cellQText(row, "heat");
    if (group.isEmpty())
        return;
    ui->soGroup->setCurrentText(group);
    const CRunType runType = findRunType(cellText(row, "type"));
    ui->fixedSoRunType->setCurrentText(toQString(runType.name));
    ui->fixedSoHeat->setCurrentText(heat);
    switch (runType.type)
    {
    case CRunType::Practise:
    case CRunType::Qualify:
        ui->tabWidgetSO->setCurrentIndex(0);
        ui->soQualifyGroup->setCurrentText(heat);
        break;
    case CRunType::Heat:
        ui->tabWidgetSO->setCurrentIndex(1);
        ui->soHeatGroup->setCurrentText(heat);
        break;
    case CRunType::Final:
        ui->tabWidgetSO->setCurrentIndex(3);
        ui->soSelectedFinal->setCurrentText(heat);
        // Called directly because the combo box sends no change signal when this final was already
        // selected, and its order would then not be loaded again.
        on_soSelectedFinal_currentIndexChanged(ui->soSelectedFinal->currentIndex());
        break;
    // A semi-final keeps the page that is open; the case is listed so that it is not logged as
    // unsupported.
    case CRunType::SemiFinal:
        break;
    default:
        LogGlobalError(CString("Unsupported run type: %").Arg(runType.type));
        break;
    }
}
