// The main window's whole start and end: the default databases of a first start, the state the
// constructor leaves, the table editors' set-up and connections, the hooks, the databases'
// opening slots, the second instance and the order of the shutdown. Each test has its own home,
// lock folder and settings store (SettingsWindowKit.h).

#include "common/base/CFile.h"
#include "common/base/CStream.h"
#include "common/database/CDataBaseContainer.h"
#include "common/database/CDataBaseHelper.h"
#include "common/database/ImageDownload.h"
#include "common/database/Nationality.h"
#include "common/decoders/CDecoder.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/feeds/CGuiCommandRing.h"
#include "common/race/CEvent.h"
#include "common/race/CScoringModel.h"
#include "common/script/CScript.h"
#include "common/script/ScriptMail.h"
#include "common/widgets/CCamera.h"
#include "common/widgets/CListEditor.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/PublishedMainWindow.h"
#include "tests/timing/MasterEventsKit.h"
#include "tests/timing/SettingsWindowKit.h"
#include "tests/widgets/WidgetTestKit.h"
#include "timing/dialogs/CLogView.h"
#include "timing/printing/CHeaderFooterEditor.h"
#include "timing/printing/CImageWidget.h"
#include "timing/printing/PrintJobs.h"
#include "timing/race/CEventWidget.h"
#include "timing/window/TimingEntry.h"

#include <QAbstractButton>
#include <QDataStream>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <sys/wait.h>

#include <algorithm>
#include <functional>

using namespace settingswindow;

namespace
{

struct SDatabaseFile
{
    // The folder below the user folder, one for each kind of database.
    const char* folder;
    const char* source; // the name's source text
    const char* name;   // its translation in these tests
    // Sorted by name with one space between them, the form in which the query of the first test
    // returns them.
    const char* tables; // its tables as the sqlite3 CLI lists them
};

// Used on both sides: Translate feeds the translator from it, and the first test looks for the
// files under the same names.
const SDatabaseFile kDefaults[] = {
    {"competitors", "Participants", "Osallistujat", "classes competitors fixed"},
    {"rental", "Rental", "Vuokra", "counters transponders"},
    {"events", "Event", "Tapahtuma",
     "bestlaptimes groups log results resultsettings schedule startingorders"},
    {"championships", "Championship", "Mestaruus", "championshipevents championships championshipsettings"},
};

// Builds the window with its own constructor and adds a translator that can be installed before
// the start.
class CStartTest : public CSettingsWindowTest
{
protected:
    void SetUp() override
    {
        CSettingsWindowTest::SetUp();
        // Global to the process and filled by a start, so it is emptied to show what the window of
        // this test puts in.
        g_eventTypeNames.Clear();
    }

    void TearDown() override
    {
        // The window goes first, while the translator and the folders of the base fixture still
        // exist, because its destructor still saves settings.
        window.reset();
        // Null unless the test called Translate. It is taken out of Qt before it is deleted, since
        // Qt keeps just a pointer to it.
        if (translator)
            QCoreApplication::removeTranslator(translator.get());
        translator.reset();
        CSettingsWindowTest::TearDown();
    }

    // The new window is built before the old one is released, so a test that starts twice resets
    // window in between. Otherwise two would exist for a moment.
    CApplication& Started()
    {
        window = std::make_unique<CApplication>();
        return *window;
    }

    // The four default names in their translation, and a few texts of the tests below.
    void Translate()
    {
        // Has to run before Started: the constructor makes the default databases and the menus,
        // and asks for their texts while doing so.
        translator = std::make_unique<CFixedTranslator>();
        for (const SDatabaseFile& file : kDefaults)
            translator->Add("CApplication", file.source, QString::fromUtf8(file.name));
        translator->Add("CApplication", "Import .xlsx ...", QStringLiteral("Tuo .xlsx ..."));
        // Another context than the lines above. It is the one TranslateDatabaseText looks in.
        translator->Add("CDatabases", "Minutes", QStringLiteral("Minuuttia"));
        QCoreApplication::installTranslator(translator.get());
    }

    // Every file below the user folder, sorted, with its sha256.
    std::vector<std::string> UserFiles()
    {
        std::vector<std::string> files;
        QDirIterator it(QString::fromStdString(home + "/lapwright"), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files.push_back(Sha256(it.next().toStdString()));
        // The directory iterator promises no order, so the list is sorted to make two of them
        // comparable.
        std::sort(files.begin(), files.end());
        return files;
    }

    // Looks in the current window and so needs Started to have run.
    template <class T> T* Widget(const char* name) { return mainwindow::Find<T>(*window, name); }

    // Owned here, as installing a translator does not hand it over to Qt.
    std::unique_ptr<CFixedTranslator> translator;
};

// A decoder that only says when it goes.
class CLoggingDecoder : public CDecoder
{
public:
    CLoggingDecoder() : CDecoder(&g_decoderEvents, CDecoderSettings(), false) {}
    // The line takes its place among the window's own log lines, which is how a test tells what
    // happened before the deletion.
    ~CLoggingDecoder() override { LogGlobalLine(CString("test decoder deleted")); }
};

// The first log line from start on that holds the text; -1 when none.
int LineIndex(const std::string& text, int start = 0)
{
    // start itself is searched too. To find a second occurrence, pass the first index plus one.
    const std::vector<std::string>& lines = LogLines();
    for (size_t i = static_cast<size_t>(start); i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

// The sizes asked for, as a splitter keeps them until it is laid out (its saved state): one that
// was never shown has no room of its own yet.
QList<int> AskedSizes(QSplitter* splitter)
{
    // QSplitter::sizes() would not do here, as the panes have no laid-out size before the window
    // is shown.
    QByteArray state = splitter->saveState();
    QDataStream in(&state, QIODevice::ReadOnly);
    // The saved state begins with a marker and a version, which have to be read past to get to the
    // list of sizes.
    qint32 marker = 0, version = 0;
    QList<int> sizes;
    in >> marker >> version >> sizes;
    return sizes;
}

// The least length a splitter gives a pane along its orientation: the pane's minimum when set,
// else what its size policy lets it shrink to.
int LeastLength(QSplitter* splitter, int index)
{
    // Width counts for a horizontal splitter and height for a vertical one, so each value below is
    // chosen by the orientation.
    QWidget* pane = splitter->widget(index);
    const bool across = splitter->orientation() == Qt::Horizontal;
    const int minimum = across ? pane->minimumWidth() : pane->minimumHeight();
    // A minimum set on the pane wins over its policy and hints; zero means none is set.
    if (minimum > 0)
        return minimum;
    const QSizePolicy::Policy policy =
        across ? pane->sizePolicy().horizontalPolicy() : pane->sizePolicy().verticalPolicy();
    const int hint = across ? pane->minimumSizeHint().width() : pane->minimumSizeHint().height();
    // Has to come before the shrink test: Ignored contains the shrink flag as well and would
    // otherwise return the hint instead of 0.
    if (policy == QSizePolicy::Ignored)
        return 0;
    if (policy & QSizePolicy::ShrinkFlag)
        return hint;
    // A pane that may not shrink keeps its preferred length, or the minimum hint if that is
    // longer.
    return std::max(across ? pane->sizeHint().width() : pane->sizeHint().height(), hint);
}

} // namespace

TEST_F(CStartTest, FirstStartCreatesTheFourDatabasesUnderTheirTranslatedNamesAndALaterStartNone)
{
    // Before the start, since the files get their names while the window is built.
    Translate();
    CApplication& app = Started();
    for (const SDatabaseFile& file : kDefaults)
    {
        SCOPED_TRACE(file.folder);
        const std::string path = UserFile(std::string(file.folder) + "/" + file.name);
        // The inner query sorts and leaves out SQLite's own tables; the outer one joins the names
        // with spaces, to match the text in kDefaults.
        EXPECT_EQ(file.tables,
                  Cli(path, "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master "
                            "WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name);"));
    }
    // The competitors have no list in the loop below, so the open database itself is asked for its
    // path.
    EXPECT_EQ(UserFile("competitors/Osallistujat"), Str(app.competitorDatabase.GetConnectionString()));
    // The three other kinds are chosen in lists: one entry, the first, and selected.
    for (const char* list : {"listRental", "listResults", "listChampionships"})
    {
        SCOPED_TRACE(list);
        CDirectoryList* shown = Widget<CDirectoryList>(list);
        ASSERT_TRUE(shown);
        EXPECT_EQ(1, shown->GetCount());
        EXPECT_EQ(0, shown->GetCurrentRow());
        EXPECT_FALSE(shown->GetSelectedText().isEmpty());
    }
    EXPECT_EQ(QStringLiteral("Vuokra"), Widget<CDirectoryList>("listRental")->GetSelectedText());
    EXPECT_EQ(QStringLiteral("Tapahtuma"), Widget<CDirectoryList>("listResults")->GetSelectedText());
    EXPECT_EQ(QStringLiteral("Mestaruus"), Widget<CDirectoryList>("listChampionships")->GetSelectedText());

    // Closed before the second start, so that the databases are opened anew.
    window.reset();

    // A later start, now in English: the databases are chosen, none is made.
    QCoreApplication::removeTranslator(translator.get());
    // The English names have no file now. A start that looked for its default by name, and not for
    // an empty folder, would add a second file to each.
    CApplication& again = Started();
    for (const char* folder : {"competitors", "rental", "events", "championships"})
        EXPECT_EQ(
            1u,
            ListFolder(CString((home + "/lapwright/" + folder).c_str()), CString("*"), false, false).count)
            << folder;
    EXPECT_EQ(QStringLiteral("Tapahtuma"), Widget<CDirectoryList>("listResults")->GetSelectedText());
    EXPECT_EQ(QStringLiteral("Vuokra"), Widget<CDirectoryList>("listRental")->GetSelectedText());
    EXPECT_EQ(UserFile("competitors/Osallistujat"), Str(again.competitorDatabase.GetConnectionString()));
}

TEST_F(CStartTest, OpeningTheDatabasesBindsEveryEditorToItsTable)
{
    CApplication& app = Started();
    // Widget name, then table name. They mostly agree, but fixedCounters shows "counters" and
    // resultSummary shows "results".
    const std::pair<const char*, const char*> bound[] = {
        {"competitors", "competitors"},
        {"classes", "classes"},
        {"fixed", "fixed"},
        {"transponders", "transponders"},
        {"fixedCounters", "counters"},
        {"resultSummary", "results"},
        {"groups", "groups"},
        {"bestLapTimes", "bestlaptimes"},
        {"schedule", "schedule"},
        {"championships", "championships"},
        {"championshipEvents", "championshipevents"},
    };
    for (const auto& pair : bound)
    {
        CTableEditor* editor = Widget<CTableEditor>(pair.first);
        ASSERT_TRUE(editor) << pair.first;
        EXPECT_EQ(pair.second, Str(editor->GetTableName())) << pair.first;
    }
    // The log views are not table editors themselves but hold one, so the table is asked of the
    // inner editor.
    for (const char* view : {"log", "selectedLog"})
        EXPECT_EQ("log", Str(Widget<CLogView>(view)->GetTableEditor()->GetTableName())) << view;

    const CTableEditor::CCrossReferences& references =
        Widget<CTableEditor>("competitors")->GetCrossReferences();
    // Column of the competitors, then the table it refers to. Club, team, chassis and engine point
    // back to the competitors' own table.
    const std::pair<const char*, const char*> competitorReferences[] = {
        {"class", "classes"},           {"racinggroup", "groups"},  {"club", "competitors"},
        {"team", "competitors"},        {"chassis", "competitors"}, {"engine", "competitors"},
        {"shortnumber", "transponders"}};
    for (const auto& pair : competitorReferences)
    {
        const CTableEditor::SCrossReference* found = references.Find(CString(pair.first));
        ASSERT_TRUE(found) << pair.first;
        // The entry may exist without a table behind it, so the pointer is checked before its name
        // is read.
        ASSERT_TRUE(found->table) << pair.first;
        EXPECT_EQ(pair.second, Str(found->table->GetTableName())) << pair.first;
    }
    EXPECT_EQ(QStringLiteral("Best laps"),
              Widget<CTableEditor>("bestLapTimes")->findChild<QLabel*>("title")->text());
    EXPECT_TRUE(Widget<CTableEditor>("bestLapTimes")->IsEditable());
    // The live timing table's title is the clock's: the run name, " / " and the run type.
    app.clockUpdate();
    // Built from the widgets, so it holds whatever they start with: a run name "Cup" and the type
    // "Heat" give "Cup / Heat", an empty run name just "Heat".
    QString title = Widget<QLineEdit>("runName")->text();
    if (!title.isEmpty())
        title += QStringLiteral(" / ");
    title += Widget<QComboBox>("selectedType")->currentText();
    EXPECT_EQ(title, Widget<CTableEditor>("timer")->findChild<QLabel*>("title")->text());
}

TEST_F(CStartTest, ConstructorLeavesEachStepsMark)
{
    CApplication& app = Started();
    EXPECT_EQ(QStringLiteral("3.6.5"), Widget<QLabel>("version")->text());
    // isHidden, not isVisible: in a window that was not shown, children are invisible anyway,
    // while isHidden tells which were hidden on purpose.
    EXPECT_TRUE(Widget<QWidget>("raceInfoWidget")->isHidden());
    EXPECT_EQ(0, Widget<QStackedWidget>("stackedWidgetQuickButtons")->currentIndex());
    EXPECT_TRUE(Widget<QToolButton>("scriptDebugger")->isHidden());
    EXPECT_TRUE(Widget<QPushButton>("transmitResultsToMaster")->isHidden());
    QTabWidget* centre = Widget<QTabWidget>("tabWidget");
    // The main tabs start on their last page, wherever that is; the loop below expects the first
    // page of the other tab widgets.
    EXPECT_EQ(centre->count() - 1, centre->currentIndex());
    // Tab widgets that InsideOwnWidget reports are left out along with the main one.
    for (QTabWidget* tabs : app.findChildren<QTabWidget*>())
        if (tabs != centre && !mainwindow::InsideOwnWidget(app, tabs))
            EXPECT_EQ(0, tabs->currentIndex()) << tabs->objectName().toStdString();

    QComboBox* nationality = Widget<QComboBox>("defaultNationality");
    const CStringArray codes = GetNationalityCodes();
    // One more than there are codes, because an empty entry for "none" stands first. Code i is
    // therefore item i + 1.
    ASSERT_EQ(static_cast<int>(codes.count) + 1, nationality->count());
    EXPECT_EQ(QString(), nationality->itemText(0));
    for (unsigned i = 0; i < codes.count; ++i)
        ASSERT_EQ(toQString(codes.data[i]), nationality->itemText(static_cast<int>(i) + 1));
    EXPECT_EQ(QStringLiteral("Not selected"), Widget<QComboBox>("printerDefault")->itemText(0));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(Widget<QComboBox>("sortingMethod")->itemIcon(i).isNull()) << i;

    QComboBox* models = Widget<QComboBox>("constrScoringModel");
    // Compared with the end of the list, so that entries the form itself may have placed before
    // them do not matter.
    const QStringList names = {"Karting",    "Minimoto",  "Boat racing", "Formula 1",
                               "Rallycross", "Crosskart", "IAME Series", "User defined"};
    // Keeps the index below from going negative: with fewer than eight entries, count minus eight
    // would be less than zero.
    ASSERT_GE(models->count(), names.size());
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], models->itemText(models->count() - names.size() + i));
    ASSERT_EQ(8u, app.scoringModels.count);
    // Name, bar and number. The number is the place in the list, from 0 for the first to 7 for the
    // last of the eight.
    EXPECT_EQ("Karting|0", Str(app.scoringModels.data[0]));
    EXPECT_EQ("User defined|7", Str(app.scoringModels.data[7]));
    QComboBox* column = Widget<QComboBox>("constrColumn");
    ASSERT_GE(column->count(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(QStringList({"Chassis", "Engine", "Team"})[i], column->itemText(column->count() - 3 + i));
        // Besides the text, the entry carries its number 0, 1 or 2, which stays the same even if
        // other entries stand before it.
        EXPECT_EQ(i, column->itemData(column->count() - 3 + i).toInt());
    }

    // Set by the constructor and taken back by the destructor, as the last check of this test
    // shows.
    EXPECT_EQ(&app, publishedMainWindow());
    EXPECT_TRUE(app.settingsLoaded);
    // An empty picture name gives the folder itself, with its closing slash.
    EXPECT_EQ(UserFile("photos/"), Str(CVariant::GetImagePath(CString(""))));
    // The display is fitted about half a second after the loop starts; recovery later.
    EXPECT_TRUE(app.isStartingUp());
    // Waiting runs the event loop, without which the delayed steps of the start would not happen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app.isStartingUp(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([] { return LineIndex("recoverRaceState - IN") >= 0; }, 10000));
    // Leaves time for a second recovery to show up in the log before the check that there is none.
    QTest::qWait(200);
    const int first = LineIndex("recoverRaceState - IN");
    EXPECT_EQ(-1, LineIndex("recoverRaceState - IN", first + 1)); // once
    window.reset();
    EXPECT_EQ(nullptr, publishedMainWindow());
}

TEST_F(CStartTest, PrinterPageEditorsAreTheHeaderAndTheFooterEditorOnTheLiveRun)
{
    CApplication& app = Started();
    auto* header = Widget<CHeaderFooterEditor>("documentHeader");
    auto* footer = Widget<CHeaderFooterEditor>("documentFooter");
    ASSERT_NE(nullptr, header);
    ASSERT_NE(nullptr, footer);
    // The mode tells the two editors of the same class apart: 1 for the header, 2 for the footer,
    // each with a layout file of its own.
    EXPECT_EQ(1, header->editorMode());
    EXPECT_EQ(QStringLiteral("settings/header.lay"), header->layoutFile());
    EXPECT_EQ(2, footer->editorMode());
    EXPECT_EQ(QStringLiteral("settings/footer.lay"), footer->layoutFile());
    for (CHeaderFooterEditor* editor : {header, footer})
    {
        // Compares addresses: the editors have to point at the window's live run, not at a copy or
        // at the shown stored run.
        EXPECT_EQ(&app.raceState, editor->race());
        EXPECT_EQ(&app, editor->ownerWidget());
    }
}

TEST_F(CStartTest, SplittersShareTheFormsWidthByTheirFactors)
{
    CApplication& app = Started();
    // The lengths below are worked out for this width. If the form is resized, they have to be
    // worked out again.
    ASSERT_EQ(1136, app.width());
    // Tenths of 1136 with the fraction cut off: three tenths are 340.8 and give 340, five give
    // 568, two are 227.2 and give 227.
    const std::pair<const char*, QList<int>> expected[] = {
        {"splitter", {340, 568, 227}},
        {"participants_splitter", {227, 908}},
        {"fixedSplitter", {454, 681}},
        {"timerSplitter", {113, 795, 227}},
    };
    // Each pane gets its share of the width, or its least length where that is more.
    for (const auto& pair : expected)
    {
        QSplitter* splitter = Widget<QSplitter>(pair.first);
        QList<int> kept = pair.second;
        // Raised pane by pane without taking the excess from the others, so the sum may be more
        // than the width.
        for (int i = 0; i < kept.size(); ++i)
            kept[i] = std::max(kept[i], LeastLength(splitter, i));
        EXPECT_EQ(kept, AskedSizes(splitter)) << pair.first;
    }
}

TEST_F(CStartTest, EventTypeNamesAreExactlyTheCodesWithAText)
{
    Started();
    // Goes on past 999 to show that nothing is stored there, even for a code that has a text.
    for (int code = 0; code < 1200; ++code)
    {
        const CString text = CEventWidget::typeText(code);
        const CString* stored = g_eventTypeNames.Find(static_cast<CEvent::Type>(code));
        // ASSERT, so that one systematic error stops at the first code and does not fill the
        // output with a thousand lines.
        if (text.IsEmpty() || code > 999)
            ASSERT_EQ(nullptr, stored) << code;
        else
        {
            ASSERT_TRUE(stored) << code;
            EXPECT_EQ(Str(text), Str(*stored)) << code;
        }
    }
    // Without it the test would also pass if no code had a text and the table were empty.
    EXPECT_GT(g_eventTypeNames.GetCount(), 10u);
}

TEST_F(CStartTest, HooksAreFilledForTheLibrariesBelowTheWindow)
{
    Translate();
    Started();
    // The hooks are checked for being set and not called, so nothing is sent or fetched here.
    EXPECT_TRUE(GetScriptMailHook());
    EXPECT_TRUE(GetImageDownloadHook());
    // The picture fields' camera button shows.
    EXPECT_EQ(&runCameraDialog, CImageWidget::GetCameraDialog());
    // The closing slash belongs to the expected path, as names are simply put behind it.
    EXPECT_EQ(home + "/lapwright/", Str(CScript::GetUserFolder()));
    // Qt's translator in the databases' context, which the race script's translate() reads too.
    EXPECT_EQ("Minuuttia", Str(TranslateDatabaseText("Minutes")));
    // The databases' warnings through the dialog seam.
    answers.asked.clear();
    // The folder does not exist, so opening has to fail. The warning is caught in answers.asked
    // and no dialog opens.
    CDataBaseSQLite3 db;
    EXPECT_FALSE(
        CDatabases::OpenDatabase(CString("results"), CString((root + "/no/such/folder/x").c_str()), db));
    ASSERT_EQ(1u, answers.asked.size());
    // Position 0 means the text starts with this; what follows may vary.
    EXPECT_EQ(0u, answers.asked[0].find("warning Error: Failed to open database results"))
        << answers.asked[0];
    // The documents are the program's resources.
    CByteArray conf;
    // A path that begins with ":/" is read from the resources built into the program, so it does
    // not depend on the folders of this test.
    EXPECT_TRUE(ReadResource(CString(":/config/decoders.conf"), conf));
    EXPECT_GT(conf.count, 0u);
    CByteArray page;
    EXPECT_TRUE(ReadResource(CString(":/web/monitor.script"), page));
    EXPECT_GT(page.count, 0u);
}

TEST_F(CStartTest, CompetitorMenuHoldsItsSixEntriesAndTheImportReachesTheHandlerTranslated)
{
    Translate();
    Started();
    CTableEditor* competitors = Widget<CTableEditor>("competitors");
    // The menu maps an icon's path to a text. Its order is not the order of the menu, so the loop
    // below asks just whether a text is contained.
    const QStringList entries = competitors->GetCustomMenus().values();
    const QStringList expected = {"Prepare selected competitors to race...",
                                  "Move selected to qualify group ...",
                                  "Clear transponders from selected competitors ...",
                                  "Copy to running event ...",
                                  "Tuo .xlsx ...",
                                  "Import competitors from Racekernel..."};
    // Together with the loop it proves the exact set: six entries, and the six expected texts are
    // among them.
    EXPECT_EQ(6, entries.size());
    for (const QString& text : expected)
        EXPECT_TRUE(entries.contains(text)) << text.toStdString();
    EXPECT_EQ(QStringLiteral("Tuo .xlsx ..."),
              competitors->GetCustomMenus().value(":/pictures/excel_icon.gif"));

    // The choice is arranged before the slot is called, since the slot is what opens the menu.
    const auto choose = [](CTableEditor* editor, const QString& text)
    {
        ChooseMenuEntryWhenOpen(text);
        editor->on_tableView_customContextMenuRequested(QPoint(3, 3));
    };
    // Listens on the signal itself, so a failure can be placed: the menu did not send the text, or
    // the handler did not know it.
    QSignalSpy chosen(competitors, &CTableEditor::customMenu);
    LogLines().clear();
    choose(competitors, QStringLiteral("Tuo .xlsx ..."));
    ASSERT_EQ(1, chosen.count());
    EXPECT_EQ(QStringLiteral("Tuo .xlsx ..."), chosen.at(0).at(0).toString());
    // The translated entry reaches the import (its file dialog, answered with none here).
    EXPECT_LE(0, LineIndex("importCompetitorExcel - IN"));

    // The transponders' one entry is the find-competitor action, not the menu handler: with no
    // transponder row selected it asks for one.
    answers.asked.clear();
    LogLines().clear();
    choose(Widget<CTableEditor>("transponders"), QStringLiteral("Copy from competitor database ..."));
    EXPECT_EQ(std::vector<std::string>{"warning Information: Please select one row"}, answers.asked);
    // -1 means that the general menu handler did not run for this entry.
    EXPECT_EQ(-1, LineIndex("handleCustomMenu - IN"));
}

// A stored heat of three competitors with uids, as a results row: choosing it shows its records.
CRow StoredHeatRow()
{
    CRaceState run;
    run.name = "Stored run";
    // This name returns in the tests below as the end of the settings key "defaults_Heat".
    run.runType.name = "Heat";
    run.runType.type = CRunType::Heat;
    run.runType.durationType = CRunType::Laps;
    run.firstStartTime = 1714816800000ull;
    run.startTime = run.firstStartTime;
    run.stopTime = run.firstStartTime + 600000;
    CArray<CLapRecord> records;
    // Counts from 1, so the records get the numbers and places 1, 2, 3 and the uids 11, 12, 13.
    // The different numbers let ShownOrder tell the rows apart.
    for (unsigned i = 1; i <= 3; ++i)
    {
        CLapRecord record;
        record.competitor.uid = CString::fromUInt(10 + i);
        record.competitor.number = CString::fromUInt(i);
        record.lap = 2;
        record.pos = i;
        records.Append(record, 1);
    }
    run.SetLapRecords(records);
    // Turns the run into a row of the results table. Its "data" column holds the whole run, which
    // StoredName reads back.
    return run.toSummaryRow();
}

// The numbers of the shown run's records in their order.
std::string ShownOrder(CApplication& app)
{
    // Gives "1 2 3 " for the heat of StoredHeatRow. The space at the end does no harm, as such
    // texts are just compared with each other.
    CArray<CLapRecord> records;
    app.shownRaceState.GetLapRecords(records);
    std::string order;
    for (unsigned i = 0; i < records.count; ++i)
        order += std::string(records.data[i].competitor.number.c_str()) + " ";
    return order;
}

// The run stored in the results row.
std::string StoredName(CTableEditor* summary)
{
    // Reads the first row, the only one the test inserts. The bytes are kept in a variable,
    // because the stream reads from them.
    const CByteArray bytes = summary->GetRow(0)["data"].toByteArray();
    CStream in(bytes, 0);
    CRaceState run;
    // The fallback is a text that no run here has as its name, so a failed read cannot pass for
    // the expected one.
    return run.Read(in) ? std::string(run.name.c_str()) : std::string("(unreadable)");
}

// Sends the signals by hand, one table row at a time, and asks for a trace of the slot: a changed
// flag, file, row or setting, or a new log line.
TEST_F(CStartTest, EveryRowOfTheConnectionTableReachesItsSlot)
{
    CApplication& app = Started();
    CString title;
    CRows rows;
    CRow a, b;
    // Several signals pass a bool by reference, which the slot sets or clears. Before the signal
    // it gets the opposite value, so a slot that did not run is noticed.
    bool flag = false;
    const auto editor = [this](const char* name) { return Widget<CTableEditor>(name); };
    const auto list = [this](const char* name) { return Widget<CListEditor>(name); };
    struct SRow
    {
        // Used just in the failure message, to tell which connection is missing.
        const char* sender;
        std::function<void()> emitIt;
        // Whether the signal reached its slot, by what the slot does.
        std::function<bool()> reached;
    };
    // A competitor row reaches the slaves' ring; a championship's event row goes with it.
    CRow competitor;
    competitor["uid"] = CVariant(CString("77"));
    CRow championshipEvent = editor("championshipEvents")->GetColumns();
    // The same 77 as the competitor's uid above. That row later stands in for a removed
    // championship, and this one has to vanish with it.
    championshipEvent["championship_uid"] = CVariant(77);
    unsigned sent = 0;
    // Counts what was put into the ring, so a slot that sent its row moves it on by one.
    const auto Sent = [&app] { return masterevents::Position(app.raceState); };
    // The result row to edit needs a selected summary row; its editor's flag tells the edit ran.
    CTableEditor* summary = editor("resultSummary");
    CTableEditor* shown = editor("selectedResult");
    CLogView* shownLog = Widget<CLogView>("selectedLog");
    QLineEdit* logFilter = shownLog->findChild<QLineEdit*>("logFilter");
    QLineEdit* summaryFilter = Widget<QLineEdit>("resultSummaryFilter");
    ASSERT_TRUE(summary->Insert(StoredHeatRow()));
    // The stored heat has to be selected and shown first: many of the slots below act on the
    // selected summary row and its three records.
    summary->SelectRow(0, false);
    emit summary->SelectionChanged(0, -1);
    ASSERT_EQ(3u, shown->GetRowCount());
    // What the built slots do, each seen from an empty start.
    const auto loads = [&](std::function<void()> emitIt)
    {
        // Captured by value, because the returned function is called long after this helper and
        // its argument are gone.
        return [=]
        {
            // Starts from an empty table, so that the three rows can come just from the slot.
            shown->Clear();
            emitIt();
        };
    };
    const auto filters = [&](std::function<void()> emitIt)
    {
        return [=]
        {
            // A filter that fits no run. The row is made visible after it is set, in case setting
            // the text has already hidden it, and is hidden again if the slot applies the filter.
            summaryFilter->setText(QStringLiteral("no such run"));
            summary->SetRowVisible(0, true);
            emitIt();
        };
    };
    const auto loaded = [&] { return shown->GetRowCount() == 3u; };
    const auto filtered = [&]
    {
        // The answer is kept before the filter is emptied and the row shown again, which leaves
        // the next table row a clean start.
        const bool hidden = !summary->IsRowVisible(0);
        summaryFilter->setText(QString());
        summary->SetRowVisible(0, true);
        return hidden;
    };
    std::string order;
    const auto reorders = [&](std::function<void()> emitIt)
    {
        CApplication* window = &app;
        // order is the exception to the capture by value: it is written here and read by reordered
        // afterwards, so both have to mean the same string.
        return [=, &order]
        {
            order = ShownOrder(*window);
            emitIt();
        };
    };
    const auto reordered = [&] { return ShownOrder(app) != order; };
    bool formFlag = false;
    // Files of the databases' folders for the list signals.
    const auto touch = [](const char* name)
    {
        // Opening for writing is enough to make an empty file. The slots rename, copy or delete it
        // by name.
        QFile file(toQString(userFolderPath(CString(name))));
        file.open(QIODevice::WriteOnly);
    };
    const auto exists = [](const char* name) { return FileExists(userFolderPath(CString(name))); };
    // A built slot of the participants page: reached when it logged its entry once more.
    int entries = 0;
    const auto entered = [](const std::string& name)
    {
        int n = 0;
        // The comparison counts as 0 or 1, so n is the number of times the slot was entered so
        // far.
        for (const std::string& line : LogLines())
            n += line.find(name + " - IN") != std::string::npos;
        return n;
    };
    // Takes the count before the signal; enters then wants a higher one. Both halves of a table
    // row have to name the same slot.
    const auto counts = [&](const char* name, std::function<void()> emitIt)
    { return [=, &entries] { entries = entered(name); emitIt(); }; };
    const auto enters = [&](const char* name) { return [=, &entries] { return entered(name) > entries; }; };
    // clang-format off
    const std::vector<SRow> table = {
        {"listRental Removed", [&] { touch("rental/x"); emit list("listRental")->Removed(0, "x"); }, [&] { return !exists("rental/x"); }},
        {"listRental Changed", [&] { touch("rental/x"); emit list("listRental")->Changed(0, "x", "y"); }, [&] { return exists("rental/y") && !exists("rental/x"); }},
        {"listRental Copied", [&] { emit list("listRental")->Copied(0, "y", "z"); }, [&] { return exists("rental/z"); }},
        {"listResults DoubleClicked", [&] { flag = true; emit list("listResults")->DoubleClicked(0, flag); }, [&] { return !flag; }},
        {"listChampionships Removed", [&] { touch("championships/x"); emit list("listChampionships")->Removed(0, "x"); }, [&] { return !exists("championships/x"); }},
        {"listChampionships Changed", [&] { touch("championships/x"); emit list("listChampionships")->Changed(0, "x", "y"); }, [&] { return exists("championships/y") && !exists("championships/x"); }},
        {"listChampionships Copied", [&] { emit list("listChampionships")->Copied(0, "y", "d"); }, [&] { return exists("championships/d"); }},
        {"classes DroppedRows", counts("droppedToClasses", [&] { emit editor("classes")->DroppedRows(title, 0, rows); }), enters("droppedToClasses")},
        {"classes AfterRowEditor", [&] { flag = false; emit editor("classes")->AfterRowEditor(0, a, b, flag); }, [&] { return flag; }},
        {"classes customMenu", counts("handleCustomMenu", [&] { emit editor("classes")->customMenu("x"); }), enters("handleCustomMenu")},
        {"classes Clicked", counts("setFilters", [&] { emit editor("classes")->Clicked(0); }), enters("setFilters")},
        {"competitors DroppedRows", counts("droppedToCompetitors", [&] { emit editor("competitors")->DroppedRows(title, 0, rows); }), enters("droppedToCompetitors")},
        {"competitors customMenu", counts("handleCustomMenu", [&] { emit editor("competitors")->customMenu("x"); }), enters("handleCustomMenu")},
        {"competitors AfterRowEditor", [&] { flag = false; emit editor("competitors")->AfterRowEditor(0, a, b, flag); }, [&] { return flag; }},
        {"competitors RowRemoved", [&] { sent = Sent(); emit editor("competitors")->RowRemoved(0, competitor); }, [&] { return Sent() == sent + 1; }},
        {"competitors RowUpdated", [&] { sent = Sent(); emit editor("competitors")->RowUpdated(0, competitor); }, [&] { return Sent() == sent + 1; }},
        {"competitors RowInserted", [&] { sent = Sent(); emit editor("competitors")->RowInserted(0, competitor); }, [&] { return Sent() == sent + 1; }},
        {"competitors AfterSorting", counts("setCompetitorFilters", [&] { emit editor("competitors")->AfterSorting(); }), enters("setCompetitorFilters")},
        {"transponders AfterSorting", counts("setTransponderFilters", [&] { emit editor("transponders")->AfterSorting(); }), enters("setTransponderFilters")},
        {"transponders customMenu", [&] { answers.asked.clear(); emit editor("transponders")->customMenu("x"); }, [&] { return answers.asked == std::vector<std::string>{"warning Information: Please select one row"}; }},
        {"transponders DroppedRows", counts("droppedToTransponders", [&] { emit editor("transponders")->DroppedRows(title, 0, rows); }), enters("droppedToTransponders")},
        {"fixed AfterSorting", counts("setFixedFilters", [&] { emit editor("fixed")->AfterSorting(); }), enters("setFixedFilters")},
        {"fixed DroppedRows", counts("droppedToFixed", [&] { emit editor("fixed")->DroppedRows(title, 0, rows); }), enters("droppedToFixed")},
        {"fixed DoubleClicked", [&] { flag = false; emit editor("fixed")->DoubleClicked(0, flag); }, [&] { return flag; }},
        {"fixed customMenu", counts("handleCustomMenu", [&] { emit editor("fixed")->customMenu("x"); }), enters("handleCustomMenu")},
        {"fixed AddRow", [&] { b = CRow(); emit editor("fixed")->AddRow(a, b, flag, flag); }, [&] { return b.IndexOf(CString("groupcolor")) >= 0; }},
        // Without rental cars no rental participant is edited.
        {"fixed BeforeRowEditor", [&] { flag = true; emit editor("fixed")->BeforeRowEditor(0, flag); }, [&] { return !flag; }},
        {"fixed AfterRowEditor", [&] { flag = true; emit editor("fixed")->AfterRowEditor(0, a, b, flag); }, [&] { return !flag; }},
        {"fixedCounters AfterModify", [&] { editor("fixed")->SetComboItems(CComboItems()); emit editor("fixedCounters")->AfterModify(0); }, [&] { return editor("fixed")->GetComboItems().Find(CString("fixed_uid")) != nullptr; }},
        {"fixedCounters DroppedRows", counts("droppedToFixedCounters", [&] { emit editor("fixedCounters")->DroppedRows(title, 0, rows); }), enters("droppedToFixedCounters")},
        {"groups DroppedRows", counts("droppedToGroups", [&] { emit editor("groups")->DroppedRows(title, 0, rows); }), enters("droppedToGroups")},
        {"groups Clicked", counts("setFilters", [&] { emit editor("groups")->Clicked(0); }), enters("setFilters")},
        {"groups AfterRowEditor", [&] { flag = false; emit editor("groups")->AfterRowEditor(0, a, b, flag); }, [&] { return flag; }},
        {"schedule customMenu", counts("handleCustomMenu", [&] { emit editor("schedule")->customMenu("x"); }), enters("handleCustomMenu")},
        {"schedule Clicked", counts("scheduleClicked", [&] { emit editor("schedule")->Clicked(0); }), enters("scheduleClicked")},
        {"schedule DoubleClicked", [&] { flag = true; emit editor("schedule")->DoubleClicked(0, flag); }, [&] { return !flag; }},
        {"schedule BeforeRowEditor", [&] { flag = true; emit editor("schedule")->BeforeRowEditor(0, flag); }, [&] { return !flag; }},
        {"schedule RowsDeleted", counts("scheduleUpdate", [&] { emit editor("schedule")->RowsDeleted(); }), enters("scheduleUpdate")},
        {"schedule AddRow", [&] { flag = false; emit editor("schedule")->AddRow(a, b, flag, flag); }, [&] { return flag; }},
        {"schedule RowAdded", counts("scheduleUpdate", [&] { emit editor("schedule")->RowAdded(); }), enters("scheduleUpdate")},
        {"schedule MoveUp", counts("scheduleMoveUp", [&] { emit editor("schedule")->MoveUp(0); }), enters("scheduleMoveUp")},
        {"schedule MoveDown", counts("scheduleMoveDown", [&] { emit editor("schedule")->MoveDown(0); }), enters("scheduleMoveDown")},
        {"timerSchedule Selected", counts("timerSchedule_currentRowChanged", [&] { emit list("timerSchedule")->Selected(0, "x"); }), enters("timerSchedule_currentRowChanged")},
        {"timerSchedule DoubleClicked", [&] { flag = true; emit list("timerSchedule")->DoubleClicked(0, flag); }, [&] { return !flag; }},
        {"timerSchedule MoveUp", counts("scheduleMoveUp", [&] { emit list("timerSchedule")->MoveUp(0); }), enters("scheduleMoveUp")},
        {"timerSchedule MoveDown", counts("scheduleMoveDown", [&] { emit list("timerSchedule")->MoveDown(0); }), enters("scheduleMoveDown")},
        {"timerSchedule DroppedRows", counts("scheduleDroppedRows", [&] { emit list("timerSchedule")->DroppedRows(title, rows); }), enters("scheduleDroppedRows")},
        {"championships SelectionChanged", counts("championshipClicked", [&] { emit editor("championships")->SelectionChanged(0, -1); }), enters("championshipClicked")},
        {"championships AfterModify", counts("updateChampionship", [&] { emit editor("championships")->AfterModify(0); }), enters("updateChampionship")},
        {"championships RowRemoved", [&] { ASSERT_TRUE(editor("championshipEvents")->Insert(championshipEvent)); emit editor("championships")->RowRemoved(0, competitor); }, [&] { return editor("championshipEvents")->IsEmpty(); }},
        {"championshipEvents AddRow", counts("championshipEventAdd", [&] { emit editor("championshipEvents")->AddRow(a, b, flag, flag); }), enters("championshipEventAdd")},
        {"championshipEvents AfterModify", counts("updateChampionship", [&] { emit editor("championshipEvents")->AfterModify(0); }), enters("updateChampionship")},
        {"soQualifyCompetitors customMenu", counts("handleCustomMenu", [&] { emit editor("soQualifyCompetitors")->customMenu("x"); }), enters("handleCustomMenu")},
        {"soHeatCompetitors customMenu", counts("handleCustomMenu", [&] { emit editor("soHeatCompetitors")->customMenu("x"); }), enters("handleCustomMenu")},
        {"soHeatPoints customMenu", counts("handleCustomMenu", [&] { emit editor("soHeatPoints")->customMenu("x"); }), enters("handleCustomMenu")},
        {"fixedSoTable MoveUp", counts("fixedSoTableMoveUp", [&] { emit editor("fixedSoTable")->MoveUp(0); }), enters("fixedSoTableMoveUp")},
        {"fixedSoTable MoveDown", counts("fixedSoTableMoveDown", [&] { emit editor("fixedSoTable")->MoveDown(0); }), enters("fixedSoTableMoveDown")},
        {"timer BeforeRowEditor", counts("editTimerRow", [&] { emit editor("timer")->BeforeRowEditor(0, flag); }), enters("editTimerRow")},
        {"timer Clicked", counts("timerClicked", [&] { emit editor("timer")->Clicked(0); }), enters("timerClicked")},
        {"timer customMenu", counts("handleCustomMenu", [&] { emit editor("timer")->customMenu("x"); }), enters("handleCustomMenu")},
        {"resultSummary SelectionChanged", loads([&] { emit summary->SelectionChanged(0, -1); }), loaded},
        {"resultSummary customMenu", counts("handleCustomMenu", [&] { emit editor("resultSummary")->customMenu("x"); }), enters("handleCustomMenu")},
        {"resultSummary AfterRowEditor", [&] { CRow x, y; formFlag = false; emit summary->AfterRowEditor(0, x, y, formFlag); }, [&] { return formFlag; }},
        {"resultSummary BeforeRowEditor", [&] { CRow x, y; formFlag = false; emit summary->BeforeRowEditor(0, x, y, formFlag); }, [&] { return formFlag; }},
        {"resultSummary AfterModify", loads([&] { emit summary->AfterModify(0); }), loaded},
        {"resultSummary AfterSorting", filters([&] { emit summary->AfterSorting(); }), filtered},
        {"resultSummary RowInserted", filters([&] { emit summary->RowInserted(0, a); }), filtered},
        {"resultSummary RowRemoved", filters([&] { emit summary->RowRemoved(0, a); }), filtered},
        {"selectedResult customMenu", counts("handleCustomMenu", [&] { emit editor("selectedResult")->customMenu("x"); }), enters("handleCustomMenu")},
        {"selectedResult HeaderSettingsChanged", [&] { setSetting("defaults_Heat", QVariant()); emit shown->HeaderSettingsChanged(); }, [&] { return getSetting("defaults_Heat").isValid(); }},
        {"selectedResult BeforeRowEditor", counts("editResultRow", [&] { emit editor("selectedResult")->BeforeRowEditor(0, flag); }), enters("editResultRow")},
        {"selectedResult AfterRowEditor", [&] { flag = false; emit editor("selectedResult")->AfterRowEditor(5, a, b, flag); }, [&] { return flag; }},
        {"selectedResult MoveUp", reorders([&] { emit shown->MoveUp(1); }), reordered},
        {"selectedResult MoveDown", reorders([&] { emit shown->MoveDown(0); }), reordered},
        {"selectedResult Clicked", [&] { QMetaObject::invokeMethod(shownLog, "on_logFilter_textEdited", Q_ARG(QString, QString())); logFilter->clear(); shown->SelectRow(0, false); emit shown->Clicked(0); }, [&] { return logFilter->text() == QStringLiteral("-"); }},
        {"selectedLog raceStatePrepareUpdate", [&] { app.shownRaceState.runType.defaultValue = 12345; emit shownLog->raceStatePrepareUpdate(); }, [&] { return app.shownRaceState.runType.defaultValue != 12345; }},
        {"selectedLog raceStateChanged", [&] { app.shownRaceState.name = "replayed"; emit shownLog->raceStateChanged(); }, [&] { return StoredName(summary) == "replayed"; }},
        {"log setScrollToBottom", [&] { Widget<QAbstractButton>("scrollLogToBottom")->setChecked(false); emit Widget<CLogView>("log")->setScrollToBottom(true); }, [&] { return Widget<QAbstractButton>("scrollLogToBottom")->isChecked(); }},
    };
    // clang-format on
    for (const SRow& row : table)
    {
        // The order of the table matters, since rows build on earlier ones: "listRental Copied"
        // copies the file y that "listRental Changed" made out of x.
        row.emitIt();
        EXPECT_TRUE(row.reached()) << row.sender;
    }

    // Only the live log follows the window's scroll switch.
    QAbstractButton* scroll = Widget<QAbstractButton>("scrollLogToBottom");
    // The last table row has switched it on through the live log, so it is switched off before the
    // other log gets its turn.
    scroll->setChecked(false);
    emit Widget<CLogView>("selectedLog")->setScrollToBottom(true);
    EXPECT_FALSE(scroll->isChecked());

    // Every table editor below the window prints through the quick print, the log views' too.
    const QList<CTableEditor*> editors = app.findChildren<CTableEditor*>();
    {
        // Collects the print jobs while it exists. One job per editor shows that none is left out
        // or connected twice.
        CPrintJobRecorder recorder;
        for (CTableEditor* each : editors)
            emit each->Print("title", "<p>");
        EXPECT_EQ(size_t(editors.size()), recorder.jobs.size());
    }
    // Guards the comparison above, which would also hold for an empty list of editors.
    EXPECT_GE(editors.size(), 22);

    // The lists' selections open their databases.
    emit list("listRental")->Selected(0, "Second rental");
    // The connection string is the path of the open file, so it shows which database the slot
    // opened.
    EXPECT_EQ(UserFile("rental/Second rental"), Str(app.rentalDatabase.GetConnectionString()));
    emit list("listChampionships")->Selected(0, "Second cup");
    EXPECT_EQ(UserFile("championships/Second cup"), Str(app.championshipDatabase.GetConnectionString()));
    emit list("listResults")->Selected(0, "Second event");
    EXPECT_EQ(UserFile("events/Second event"), Str(app.eventDatabase.GetConnectionString()));

    // The two timers tick once the loop runs.
    // The pump's tick shows in what it does: a queued remote command reaches its slot.
    g_guiCommands.Push(CGuiCommand(CGuiCommand::CopyGroupToRun));
    // No row of the table above drives this slot, so a first entry in the log comes from the
    // queued command.
    EXPECT_TRUE(QTest::qWaitFor([&] { return entered("on_copyGroupToRun_clicked") >= 1; }, 10000));
    // The clock's tick shows in the simple-mode buttons it sets by the run state.
    QWidget* simpleStop = Widget<QWidget>("simpleStop");
    // Set against the run state by hand, so that the clock has something to put right.
    simpleStop->setVisible(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return simpleStop->isHidden(); }, 10000));
}

// Connecting twice has to act like connecting once, and disconnecting has to stop the slots until
// the next connect.
TEST_F(CStartTest, SelectedResultSignalsAreConnectedAtMostOnce)
{
    CApplication& app = Started();
    CTableEditor* selected = Widget<CTableEditor>("selectedResult");
    CRow a, b;
    bool flag = false;
    // The row edit is built: with a summary row selected, each run sets the editor's flag.
    CTableEditor* summary = Widget<CTableEditor>("resultSummary");
    ASSERT_TRUE(summary->Insert(StoredHeatRow()));
    summary->SelectRow(0, false);
    emit summary->SelectionChanged(0, -1);
    ASSERT_EQ(3u, selected->GetRowCount());
    CLogView* shownLog = Widget<CLogView>("selectedLog");
    QLineEdit* logFilter = shownLog->findChild<QLineEdit*>("logFilter");
    // Grows by one whenever the editor's flag comes back set; the entry below uses the difference
    // made by its own signal.
    int rowEdits = 0;
    std::string order;
    // Each signal, and whether its slot ran (by what the slot does).
    struct SSignal
    {
        const char* name;
        std::function<void()> emitIt;
        std::function<bool()> reached;
    };
    // Shared by two entries with different contents: "editResultRow" keeps the number of log
    // entries before the signal in it, "rowEdits" the number of edits its signal made.
    int placeholderCalls = 0;
    // The row actions slot's scope entries in the log.
    const auto OpenedRowActions = []
    {
        int n = 0;
        for (const std::string& line : LogLines())
            n += line.find("editResultRow - IN") != std::string::npos;
        return n;
    };
    // Each entry first brings its trace back to the state of a slot that did not run. Without
    // that, the round after disconnecting would see the traces of the round before.
    const std::vector<SSignal> signals_ = {
        {"selectedResultHeaderChanged",
         [&]
         {
             // An invalid value stands for "not stored", so a valid one afterwards was written by
             // the slot.
             setSetting("defaults_Heat", QVariant());
             emit selected->HeaderSettingsChanged();
         },
         [&] { return getSetting("defaults_Heat").isValid(); }},
        {"editResultRow",
         [&]
         {
             placeholderCalls = OpenedRowActions();
             emit selected->BeforeRowEditor(0, flag);
         },
         [&] { return OpenedRowActions() == placeholderCalls + 1; }},
        {"rowEdits",
         [&]
         {
             const int before = rowEdits;
             // Cleared before the signal, so that a flag left over from an earlier round does not
             // count as an edit.
             flag = false;
             // A row past the records: the editor inserts it, the shown run stays.
             emit selected->AfterRowEditor(5, a, b, flag);
             rowEdits += flag;
             placeholderCalls = rowEdits - before;
         },
         [&] { return placeholderCalls == 1; }},
        {"resultMoveUp",
         [&]
         {
             // The order is taken anew for each signal, because the moves of earlier rounds stay
             // in the shown run.
             order = ShownOrder(app);
             emit selected->MoveUp(1);
         },
         [&] { return ShownOrder(app) != order; }},
        {"resultMoveDown",
         [&]
         {
             order = ShownOrder(app);
             emit selected->MoveDown(0);
         },
         [&] { return ShownOrder(app) != order; }},
        {"selectedResultClicked",
         [&]
         {
             // The log view's slot is called by name with an empty text before the field is
             // cleared, so that the "-" can come just from the click.
             QMetaObject::invokeMethod(shownLog, "on_logFilter_textEdited", Q_ARG(QString, QString()));
             logFilter->clear();
             selected->SelectRow(0, false);
             emit selected->Clicked(0);
         },
         [&] { return logFilter->text() == QStringLiteral("-"); }},
    };
    const auto calls = [&](int expected)
    {
        for (const SSignal& signal : signals_)
        {
            signal.emitIt();
            // Turns the number into yes or no: calls(1) wants every trace present, calls(0) wants
            // every one missing.
            EXPECT_EQ(expected == 1, signal.reached()) << signal.name;
        }
    };
    // Two calls in a row, and they must not add up. The exact count of "editResultRow" would show
    // a doubled connection.
    app.connectSelectedResult();
    app.connectSelectedResult();
    calls(1);
    app.disconnectSelectedResult();
    // A slot that still runs here has a connection that disconnectSelectedResult does not know.
    calls(0);
    app.connectSelectedResult();
    calls(1);
}

TEST_F(CStartTest, WidgetStylesPaintASlaveRedAndAMasterWithTheGradient)
{
    CApplication& app = Started();
    QWidget* central = Widget<QWidget>("centralwidget");
    const QString red = QStringLiteral("#centralwidget { background-color: rgb(255, 0, 0); }");
    const QString gradient = QStringLiteral("#centralwidget { background-color: qlineargradient(spread:pad, "
                                            "x1:0, y1:0, x2:1, y2:0, stop:0 rgba(40, 60, "
                                            "80, 255), stop:1 rgba(255, 255, 255, 255)); }");
    // Just the end is compared, because other rules may stand before it. In a style sheet the
    // later of two equal rules wins.
    EXPECT_TRUE(central->styleSheet().endsWith(gradient));
    app.setupWidgetStyles(true);
    EXPECT_TRUE(central->styleSheet().endsWith(red));
    // The colour has to replace the gradient. Rules that were merely appended would pile up with
    // each change of the role.
    EXPECT_FALSE(central->styleSheet().contains(QStringLiteral("qlineargradient")));
    app.setupWidgetStyles(false);
    EXPECT_TRUE(central->styleSheet().endsWith(gradient));
    EXPECT_FALSE(central->styleSheet().contains(red));
}

TEST_F(CStartTest, OpeningSlotsRefuseNamesThatLeaveTheirFolder)
{
    CApplication& app = Started();
    // The paths of the four open databases, which have to be the same after all the refused names.
    const std::string competitors = Str(app.competitorDatabase.GetConnectionString());
    const std::string rental = Str(app.rentalDatabase.GetConnectionString());
    const std::string event = Str(app.eventDatabase.GetConnectionString());
    const std::string championship = Str(app.championshipDatabase.GetConnectionString());
    struct SCase
    {
        const char* slot;
        // Gives the four slots one shape, since three of them take a row index before the name and
        // the competitors' slot does not.
        std::function<void(const QString&)> open;
    };
    const SCase slots_[] = {
        {"dbCompetitorsSelected", [&](const QString& name) { app.dbCompetitorsSelected(name); }},
        {"dbRentalSelected", [&](const QString& name) { app.dbRentalSelected(0, name); }},
        {"dbResultsSelected", [&](const QString& name) { app.dbResultsSelected(0, name); }},
        {"dbChampionshipSelected", [&](const QString& name) { app.dbChampionshipSelected(0, name); }},
    };
    for (const SCase& slot : slots_)
        for (const char* name : {"../outside", "/tmp/outside", "a/../../outside", "..\\outside", "C:outside"})
        {
            SCOPED_TRACE(std::string(slot.slot) + " " + name);
            // Emptied for each name, so that the refusal of the name before is not found again.
            LogLines().clear();
            slot.open(QString::fromUtf8(name));
            bool refused = false;
            for (const std::string& line : LogLines())
                refused = refused || (line.find("ERROR") != std::string::npos &&
                                      line.find("outside") != std::string::npos);
            EXPECT_TRUE(refused);
        }
    // A refused name must also leave the database open that was open before, and not close it
    // first.
    EXPECT_EQ(competitors, Str(app.competitorDatabase.GetConnectionString()));
    EXPECT_EQ(rental, Str(app.rentalDatabase.GetConnectionString()));
    EXPECT_EQ(championship, Str(app.championshipDatabase.GetConnectionString()));
    EXPECT_EQ(event, Str(app.eventDatabase.GetConnectionString()));
    EXPECT_FALSE(FileExists(CString((home + "/outside").c_str())));
    EXPECT_FALSE(FileExists(CString("/tmp/outside")));
    // A name inside a folder of its own kind is a file there.
    app.dbRentalSelected(0, QStringLiteral("sub/inner"));
    // A subfolder is allowed as long as the path stays inside the folder of its kind.
    EXPECT_EQ(UserFile("rental/sub/inner"), Str(app.rentalDatabase.GetConnectionString()));

    answers.asked.clear();
    // An empty name is answered with a warning to the user, unlike the names above, for which the
    // log is checked.
    app.dbCompetitorsSelected(QString());
    ASSERT_EQ(1u, answers.asked.size());
    EXPECT_EQ("warning Error: Competitor database not defined?", answers.asked[0]);
}

TEST_F(CStartTest, ChampionshipOpeningReadsTheUserScoringModel)
{
    CApplication& app = Started();
    const std::string path = UserFile("championships/Club cup");
    // Opens the cup through the window's own database object, so that FindTable below finds this
    // file's settings table.
    ASSERT_TRUE(
        CDatabases::OpenDatabase(CString("championships"), CString(path.c_str()), app.championshipDatabase));
    CScoringModel model;
    model.name = CString("Club points");
    // Appended behind whatever points a new model starts with, so the check at the end looks at
    // the last element and not at the first.
    model.finalPoints.Append(25u, 1);
    model.dnsPenalty = 3;
    CByteArray bytes;
    {
        // The stream ends with this block, before the bytes it wrote go into the row.
        CStream out(&bytes, 0);
        ASSERT_TRUE(model.Write(out));
    }
    CRow row;
    // The row is recognised by this type; its value is the model as written by
    // CScoringModel::Write.
    row["type"] = CVariant(CString("userscoringmodel"));
    row["value"] = CVariant(bytes);
    ASSERT_TRUE(CDataBaseContainer::FindTable(CString("championshipsettings"))->Insert(row));
    // Emptied, so that the name and points checked below must have been read from the database.
    g_userScoringModel = CScoringModel();
    // Back to the default, then the cup again: its rows are read on opening.
    app.dbChampionshipSelected(0, Widget<CDirectoryList>("listChampionships")->GetSelectedText());
    app.dbChampionshipSelected(0, QStringLiteral("Club cup"));
    EXPECT_EQ("Club points", Str(g_userScoringModel.name));
    ASSERT_EQ(model.finalPoints.count, g_userScoringModel.finalPoints.count);
    // The last element is the 25 appended above.
    EXPECT_EQ(25u, g_userScoringModel.finalPoints.data[model.finalPoints.count - 1]);
    EXPECT_EQ(3, g_userScoringModel.dnsPenalty);
    EXPECT_EQ("championshipevents", Str(Widget<CTableEditor>("championshipEvents")->GetTableName()));
    // Put back to a new model, since the global outlives this test and would reach the following
    // ones.
    g_userScoringModel = CScoringModel();
}

TEST_F(CStartTest, SettingsAreSavedBeforeAnyDecoderIsDeleted)
{
    Started();
    // Goes into the global list, and the window's destructor deletes it from there, as the log
    // line and the empty list show.
    decoderList.Append(new CLoggingDecoder, 1);
    window.reset();
    // The search for the other lines starts here, because settings may have been saved earlier in
    // the window's life as well.
    const int end = LineIndex("~CApplication - IN");
    ASSERT_GE(end, 0);
    const int saved = LineIndex("SaveSettings - OUT", end);
    const int deleted = LineIndex("test decoder deleted", end);
    // Also catches -1, the answer for a line that is missing.
    ASSERT_GT(saved, end);
    ASSERT_GE(deleted, 0);
    EXPECT_LT(saved, deleted);
    // The end of the destructor comes after the deletion, so the decoder goes within it and not at
    // some later point.
    EXPECT_GT(LineIndex("~CApplication - OUT", end), deleted);
    EXPECT_EQ(0u, decoderList.count);
    EXPECT_TRUE(FileExists(CString(UserFile("settings/translator.bin").c_str())));
    // Nothing of the registry outlives the window.
    EXPECT_EQ(0u, CDataBaseContainer::GetTableNames().count);
}

TEST_F(CStartTest, SavingFirstPutsBackTheSplitterAndLogPagesOfTheScheduleView)
{
    CApplication& app = Started();
    // Sets the static members by hand to what the schedule view leaves behind, without opening
    // that view.
    CApplication::splitterStateSaved = true;
    CApplication::savedSplitterSizes = {200, 600, 300};
    // Two entries for three pages, to show what happens to a page without one.
    CApplication::savedLogPagesEnabled = {true, false};
    QTabWidget* log = Widget<QTabWidget>("logPanel");
    // The first two pages get the opposite of their saved state, so the save has to change both.
    for (int page = 0; page < 3; ++page)
        log->setTabEnabled(page, page != 0);
    app.SaveSettings();
    EXPECT_FALSE(CApplication::splitterStateSaved);
    EXPECT_TRUE(log->isTabEnabled(0));
    EXPECT_FALSE(log->isTabEnabled(1));
    // Page 2 has no saved entry. It was enabled before the save and ends disabled, and the saved
    // list has grown to three entries.
    EXPECT_FALSE(log->isTabEnabled(2));
    EXPECT_EQ(3, CApplication::savedLogPagesEnabled.size());
    QSplitter* splitter = Widget<QSplitter>("splitter");
    const QList<int> asked = {200, 600, 300};
    // A pane whose least length is more than the saved one gets the least length, as at the start.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::max(asked[i], LeastLength(splitter, i)), AskedSizes(splitter)[i]) << i;
    // Static, so they would still be there for the next window.
    CApplication::savedSplitterSizes.clear();
    CApplication::savedLogPagesEnabled.clear();
}

TEST_F(CStartTest, ASecondInstanceWarnsAfterTheLockWaitClosesAndWritesNothing)
{
    Started();
    // Writes the settings files first, so that the list taken next is complete. The window stays
    // open, and with it the lock that the second instance runs into.
    window->SaveSettings();
    const std::vector<std::string> before = UserFiles();
    ASSERT_GE(before.size(), 7u);

    // A value that does not come from a finished process, in case RunCommand leaves it unset.
    int status = -1;
    // Runs the second instance as a process of its own, with a time limit in case it hangs. Its
    // error output is dropped, so just its own report lines are searched.
    const std::string output =
        RunCommand("QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 timeout 60 '" +
                       std::string(LW_SECOND_INSTANCE) + "' 2>/dev/null",
                   &status);
    // Ends with a code of its own, so that a script can tell.
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(kExitAlreadyRunning, WEXITSTATUS(status)) << output;
    // The report line has the form "warning", the time waited, then the text. The search minds the
    // case, so "Warning:" in the text itself is not taken for a second report.
    const size_t warning = output.find("warning ");
    ASSERT_NE(std::string::npos, warning) << output;
    // 8 is the length of "warning " with its space. Reading stops at the first character after the
    // digits.
    const long long waited = std::atoll(output.c_str() + warning + 8);
    // The lower bound shows that the instance waited for the lock before it gave up, the upper one
    // that it did not wait without end.
    EXPECT_GE(waited, 900) << output;
    EXPECT_LT(waited, 10000) << output;
    EXPECT_NE(std::string::npos, output.find(" Warning: Application is already running!\n")) << output;
    EXPECT_NE(std::string::npos, output.find("closed ")) << output;
    // The second instance has closed without loading its settings.
    EXPECT_NE(std::string::npos, output.find("settingsLoaded=0")) << output;
    // Only the one warning.
    EXPECT_EQ(std::string::npos, output.find("warning ", warning + 1)) << output;
    // Equal lists mean that no file was added, removed or changed in the user folder, the first
    // instance's databases included.
    EXPECT_EQ(before, UserFiles());
}
