/*
 * Turns the form's choices into options and lets a CRaceCombiner do the merging. The constructor
 * loads the runs into the combiner and fills the form from them; a failed read leaves readOk
 * false, which exec and the Ok handler check first. On Ok, applyOptions, processRacesToLapRecords
 * and Finish work in that order on the same combiner. The user script travels through the settings
 * rather than a member: the script editor writes it there and Ok reads it back.
 */
#include "timing/dialogs/CCombileRaces.h"

#include "common/base/CDateTime.h"
#include "common/base/CLogger.h"
#include "common/base/CStringArray.h"
#include "common/database/CRows.h"
#include "common/feeds/CRaceCombineScript.h"
#include "common/feeds/CRaceScript.h"
#include "common/widgets/CScriptDebugger.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/LayoutHelpers.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"

#include "ui_CCombileRaces.h"

#include <QGridLayout>

namespace
{
// One settings key shared by on_scriptEditor_clicked, which writes the text, and
// processRacesToLapRecords, which runs it.
const char* const kCombineCode = "combineCode";
}

CCombileRaces::CCombileRaces(QWidget* parent, CAppFolders* folders_, const CRows& selectedRows,
                             const CStringArray& classNames, const CRows& groupRows, CRow& outputRow)
    : QDialog(parent), folders(folders_), output(&outputRow), session(CString()), ui(new Ui::CCombileRaces)
{
    ui->setupUi(this);

    for (unsigned i = 0; i < groupRows.GetCount(); ++i)
    {
        CRow row = groupRows.data[i];
        ui->group->addItem(toQString(row["name"].toString()));
    }
    // The blank first entry gives an empty class filter, because applyOptions passes the box's
    // text on as it stands. With two class names the box has three entries.
    ui->classFilter->addItem(QString());
    for (unsigned i = 0; i < classNames.count; ++i)
        ui->classFilter->addItem(toQString(classNames.data[i]));
    combiner.SetGroups(groupRows);

    // A run that does not read ends the constructor early, so the name, the comparison and the
    // layout settings below are not applied.
    int failed = -1;
    if (!combiner.ReadRuns(selectedRows, failed))
    {
        readOk = false;
        CLogger log("CCombileRaces");
        log.LogError(CString("Selected row % holds no readable run").Arg(failed));
        showWarning(this, tr("Error"), tr("Invalid race data?"));
        return;
    }

    // The runs' own group is preselected, which needs both the filled box and the runs read above.
    // A group that is not in the list leaves the selection as it was.
    const int groupIndex = ui->group->findText(toQString(combiner.Combined().group));
    if (groupIndex >= 0)
        ui->group->setCurrentIndex(groupIndex);
    ui->name->setText(toQString(combiner.FirstRunName()));
    showComparison();
    applyLayoutSettings(this, QStringList() << QStringLiteral("comparisonLabel"));
    // Starts off and locked; on_position_toggled unlocks it.
    ui->useHeatPointsForRows->setChecked(false);
    ui->useHeatPointsForRows->setEnabled(false);
}

CCombileRaces::~CCombileRaces()
{
    delete ui;
}

int CCombileRaces::exec()
{
    if (!readOk)
        return QDialog::Rejected;
    return QDialog::exec();
}

// Shows how far the best laps lie apart, as the largest in percent of the smallest. Best laps of
// 30000 and 33000 ms give 33000 / 30000 * 100 = 110 percent; without a range the whole box is
// hidden.
void CCombileRaces::showComparison()
{
    unsigned long long smallest = 0, largest = 0;
    if (!combiner.BestLapRange(smallest, largest))
    {
        ui->lapTimeComparisonBox->hide();
        return;
    }
    const CString pattern("(mm:)ss:zzz");
    CDateTime small, large;
    small.SetMsTime(smallest);
    large.SetMsTime(largest);
    const double percent = static_cast<double>(largest) / static_cast<double>(smallest) * 100.0;
    // The second % of the last pattern is itself filled with a percent sign, since a bare % is a
    // placeholder to Arg.
    const CString text = CString("%...%").Arg(small.toString(pattern)).Arg(large.toString(pattern)) +
                         CString(": ") + CString("%%").Arg(percent, 2).Arg(CString("%"));
    ui->comparisonLabel->setText(toQString(text));
}

// The first checked button wins. Best lap time is the answer when none of the tested ones is
// checked, so that method needs no test.
CRaceCombiner::Method CCombileRaces::chosenMethod() const
{
    if (ui->bestTotalTime->isChecked())
        return CRaceCombiner::BestTotalTime;
    if (ui->bestAverageLapTime->isChecked())
        return CRaceCombiner::AverageLapTime;
    if (ui->position->isChecked())
        return CRaceCombiner::Position;
    if (ui->concatenate->isChecked())
        return CRaceCombiner::Concatenate;
    if (ui->removeCompetitors->isChecked())
        return CRaceCombiner::RemoveCompetitors;
    if (ui->runScript->isChecked())
        return CRaceCombiner::UserScript;
    return CRaceCombiner::BestLapTime;
}

void CCombileRaces::applyOptions()
{
    CRaceCombiner::SOptions options;
    options.method = chosenMethod();
    options.classFilter = toCString(ui->classFilter->currentText());
    options.removeDuplicates = ui->removeDuplicates->isChecked();
    options.useHeatPoints = ui->useHeatPointsForRows->isChecked();
    options.group = toCString(ui->group->currentText());
    options.name = toCString(ui->name->text());
    // The labels are translated here and handed over as finished text, so a new method needs a
    // case here as well as a test in chosenMethod.
    switch (options.method)
    {
    case CRaceCombiner::BestLapTime:
        options.label = toCString(tr("Best lap time"));
        break;
    case CRaceCombiner::BestTotalTime:
        options.label = toCString(tr("Best total time"));
        break;
    case CRaceCombiner::AverageLapTime:
        options.label = toCString(tr("Average lap time"));
        break;
    case CRaceCombiner::Position:
        options.label = toCString(tr("Position"));
        break;
    case CRaceCombiner::Concatenate:
        options.label = toCString(tr("Concatenate"));
        break;
    case CRaceCombiner::RemoveCompetitors:
        options.label = toCString(tr("Removed"));
        break;
    case CRaceCombiner::UserScript:
        options.label = toCString(tr("Script"));
        break;
    }
    options.classPattern = toCString(tr("Class %1, sorting %2"));
    options.processedPattern = toCString(tr("Processed: %1"));
    options.combinedPattern = toCString(tr("Combined: %1"));
    combiner.ApplyOptions(options);
}

void CCombileRaces::processRacesToLapRecords()
{
    CLogger log("processRacesToLapRecords");
    // The method comes from the options held by the combiner, not from the form, so applyOptions
    // has to run first.
    if (combiner.Options().method != CRaceCombiner::UserScript)
    {
        combiner.MergeRecords();
        return;
    }
    const CString text = toCString(getSetting(QString::fromLatin1(kCombineCode)).toString());
    const CRaceCombineScript::SResult result = CRaceCombineScript::Run(
        combiner, session, text, scriptTimeLimitMs, &emailServer, &authenticationServer);
    if (!result.ok)
    {
        // Collects at most ten script errors, one per line. A run stopped at the default limit of
        // 60000 ms puts "Stopped after 60 s" in front of them.
        QString details;
        if (result.stopped)
            details = tr("Stopped after %1 s").arg(scriptTimeLimitMs / 1000.0);
        for (unsigned k = 0; k < result.errors.count && k < 10; ++k)
        {
            if (!details.isEmpty())
                details += QLatin1Char('\n');
            details += toQString(result.errors.data[k]);
        }
        QString message = tr("Script execution failed?");
        if (!details.isEmpty())
            message += QStringLiteral("\n\n") + details;
        showWarning(this, tr("Error"), message);
        return;
    }
    showWarning(this, tr("Information"), toQString(result.output));
}

CRaceScript* CCombileRaces::createScript()
{
    return CRaceCombineScript::Create(combiner, session, &emailServer, &authenticationServer);
}

bool CCombileRaces::loadHeatPoints(const CString& group, CRows& out) const
{
    return combiner.LoadHeatPoints(group, out);
}

int CCombileRaces::getHeatPoints(const CLapRecord& record) const
{
    return combiner.GetHeatPoints(record);
}

bool CCombileRaces::findCompetitorRecord(const CArray<CLapRecord>& list, const CLapRecord& record,
                                         unsigned& index)
{
    return CRaceCombiner::FindCompetitorRecord(list, record, index);
}

CRaceState CCombileRaces::getCombinedRaceState()
{
    return combiner.Combined();
}

QString CCombileRaces::exampleScript()
{
    return toQString(CRaceCombineScript::ExampleScript());
}

// applyOptions reads the heat points box whatever the method, so leaving position sorting has to
// clear the box as well as lock it.
void CCombileRaces::on_position_toggled(bool checked)
{
    ui->useHeatPointsForRows->setEnabled(checked);
    if (!checked)
        ui->useHeatPointsForRows->setChecked(false);
}

void CCombileRaces::on_useHeatPointsForRows_clicked(bool checked)
{
    ui->removeDuplicates->setEnabled(!checked);
    ui->classFilter->setEnabled(!checked);
}

void CCombileRaces::on_scriptEditor_clicked()
{
    CRaceScript* script = createScript();
    QString text = getSetting(QString::fromLatin1(kCombineCode)).toString();
    if (text.isEmpty())
        text = exampleScript();
    QDialog* editor = new QDialog(this);
    editor->setWindowTitle(QString());
    editor->setWindowFlags(editor->windowFlags() | Qt::WindowStaysOnTopHint);
    QGridLayout* grid = new QGridLayout(editor);
    CScriptDebugger* debugger = new CScriptDebugger(editor);
    grid->addWidget(debugger, 0, 0);
    editor->show();
    debugger->setScript(script);
    debugger->setText(text);
    execDialog(editor);
    // Kept whatever way the editor closed, parsed or not.
    setSetting(QString::fromLatin1(kCombineCode), debugger->text());
    // Comes after the text is saved: the debugger is a child of the editor and is destroyed with
    // it.
    delete editor;
}

void CCombileRaces::on_buttonBox_accepted()
{
    // Without readable runs the caller's row is left as it was.
    if (!readOk)
        return;
    applyOptions();
    processRacesToLapRecords();
    *output = combiner.Finish(static_cast<unsigned long long>(CurrentDateTime().ToEpochMs()));
}
