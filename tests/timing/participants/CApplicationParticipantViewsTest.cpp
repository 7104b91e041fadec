// The participants page's views in the whole main window: the class and group filters, the
// search box with its tag codes, the shuffled view, the main page changes with their captions and
// saves, and rows moved by drag and drop. What was stored is read back with the sqlite3 CLI.

#include "common/widgets/CTableEditor.h"
#include "common/widgets/RowDrag.h"
#include "common/widgets/Settings.h"
#include "tests/timing/EventPumpTestKit.h"
#include "tests/web/Peers.h"

#include <QBrush>
#include <QCheckBox>
#include <QCursor>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Pairs of column name and text for one row. An initializer_list owns neither its array nor the
// characters, so a list built in a call, with the c_str() of temporaries in it, is valid until
// that call's full expression ends and must not be stored.
typedef std::initializer_list<std::pair<const char*, const char*>> CCells;

// Drives the window's tables through ui() and app() and checks two sides: the rows as the window
// shows them, by Shown and Text, and the rows as the database files hold them, by Cli. gtest
// builds a new fixture for each test, so rows, selections and recorded questions do not pass from
// one test to the next.
class CViewsTest : public eventpump::CPumpTest
{
public:
    std::string CompetitorDb() { return UserFile("competitors/Participants"); }

    // Stores one row and returns the index of the table's last row, which is the new row as long
    // as rows are appended. The check is an EXPECT since ASSERT needs a void function, so a failed
    // store is reported and an index still comes back.
    int Add(CTableEditor* table, CCells cells)
    {
        EXPECT_TRUE(AddRow(table, cells));
        return static_cast<int>(table->GetRowCount()) - 1;
    }
    std::string Text(CTableEditor* table, int row, const char* column)
    {
        return table->GetRow(row)[column].toString().c_str();
    }
    // Replaces the selection by the given rows, and an empty list leaves nothing selected. It goes
    // through the selection model rather than the mouse, so the window need not be shown. Without
    // the Rows flag just the first cell of each row would be selected.
    void Select(CTableEditor* table, const std::vector<int>& rows)
    {
        QTableView* view = table->GetTableView();
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // The indexes of the rows shown.
    std::vector<int> Shown(CTableEditor* table)
    {
        std::vector<int> shown;
        for (unsigned i = 0; i < table->GetRowCount(); ++i)
            if (table->IsRowVisible(static_cast<int>(i)))
                shown.push_back(static_cast<int>(i));
        return shown;
    }
    // Alpha of the background of the cell in row 1, column 0, so the table needs two rows or more.
    // A cell without a brush gives a default QBrush, whose black is opaque (255), and so matches
    // neither of the values the filter test expects.
    int Alpha(CTableEditor* table)
    {
        const QVariant brush = table->GetModel().data(table->GetModel().index(1, 0), Qt::BackgroundRole);
        return brush.value<QBrush>().color().alpha();
    }
    // The statement is passed in double quotes, so it may hold single quotes but no double quotes,
    // dollar signs or backticks. With 2>&1 an error of sqlite3 becomes part of the text and shows
    // up in the failed comparison instead of passing as an empty result.
    std::string Cli(const std::string& db, const std::string& sql)
    {
        std::string out = RunCommand("sqlite3 -batch '" + db + "' \"" + sql + "\" 2>&1");
        // Taking off the closing line ends lets a one-line result be compared with a plain
        // literal. Empty last rows of a result vanish with them.
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    // The ASSERT returns from this helper alone, so after a wrong page name the test goes on with
    // the old page. Asking for the page that is already current emits no change signal in Qt, and
    // nothing tied to the change runs.
    void ShowPage(QTabWidget* tabs, const char* name)
    {
        QWidget* page = tabs->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_TRUE(page) << name;
        tabs->setCurrentWidget(page);
    }
    // Works the expected number out independently of the application: the CRC of all bytes but the
    // last two, begun at 0x1D0F, XORed with the last two read as a big-endian number. The result
    // fits 16 bits, and it is 0 exactly when the last two bytes equal the CRC. The text must be an
    // even number of hex digits.
    static unsigned long long PythonCrc(const std::string& hex)
    {
        const std::string out =
            peers::Python("import binascii, sys\n"
                          "m = bytes.fromhex(sys.argv[1])\n"
                          "print(binascii.crc_hqx(m[:-2], 0x1D0F) ^ int.from_bytes(m[-2:], 'big'))\n",
                          hex);
        return std::stoull(out);
    }

    // Competitors 0..3: classes "A", "a", "B", "B"; groups "G1", "G2", "G1", "".
    void FillCompetitors()
    {
        Add(ui().competitors, {{"firstname", "Anna"},
                               {"surname", "Berg"},
                               {"number", "11"},
                               {"class", "A"},
                               {"racinggroup", "G1"}});
        // Class "a" differs from Anna's "A" in letter case alone, which tells an exact comparison
        // of names from one that ignores case.
        Add(ui().competitors, {{"firstname", "Olli"},
                               {"surname", "Mäki"},
                               {"number", "12"},
                               {"class", "a"},
                               {"racinggroup", "G2"}});
        Add(ui().competitors, {{"firstname", "Bert"},
                               {"surname", "ÅSTRÖM"},
                               {"number", "207"},
                               {"class", "B"},
                               {"racinggroup", "G1"}});
        // The empty racing group makes this the row that no named group can show, and it is the
        // empty last field in the expected "G1|G2|G1|".
        Add(ui().competitors, {{"firstname", "Cleo"},
                               {"surname", "Nord"},
                               {"number", "31"},
                               {"class", "B"},
                               {"racinggroup", ""}});
        Add(ui().classes, {{"name", "A"}});
        Add(ui().classes, {{"name", "B"}});
        // Row 2 of the classes has an empty name. None of the four competitors has an empty class,
        // so choosing it shows no competitor.
        Add(ui().classes, {{"name", ""}});
        Add(ui().groups, {{"name", "G1"}});
        Add(ui().groups, {{"name", "G2"}});
        ShowPage(ui().tabDatabases, "tabCompetitors");
    }

    // Stands in for the user at message boxes: answer is the button given, and asked collects each
    // box as kind, title and text. The list keeps growing, so a test with several steps clears it
    // before the next one.
    settingswindow::CAnswers dialogs;
};

// ---- Filters and search ----

TEST_F(CViewsTest, ClassAndGroupFiltersShowTheRowsOfTheSelectedNamesExactly)
{
    FillCompetitors();
    // One state of the two check boxes with the rows selected in the classes and groups tables,
    // and what the competitors table must then show. A selection counts only while its own box is
    // checked, and with both boxes checked a row has to pass both: class B leaves rows 2 and 3,
    // group G1 leaves 0 and 2, together just row 2.
    struct SCase
    {
        const char* name;
        bool byClass, byGroup;
        std::vector<int> classes, groups;
        std::vector<int> shown;
        // The row background is nearly transparent (3) while a filter is on, even if it hides
        // nothing of interest, and 176 without one.
        int alpha;
    };
    const SCase cases[] = {
        {"no filter", false, false, {0}, {0}, {0, 1, 2, 3}, 176},
        {"class filter, nothing selected", true, false, {}, {}, {}, 3},
        {"class A, letter case counts", true, false, {0}, {}, {0}, 3},
        {"classes A and B", true, false, {0, 1}, {}, {0, 2, 3}, 3},
        {"group G1", false, true, {}, {0}, {0, 2}, 3},
        {"class B and group G1", true, true, {1}, {0}, {2}, 3},
        {"the empty class name", true, false, {2}, {}, {}, 3},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ui().filterClass->setChecked(c.byClass);
        ui().filterGroup->setChecked(c.byGroup);
        Select(ui().classes, c.classes);
        Select(ui().groups, c.groups);
        // Setting the boxes and selections from code is followed by an explicit call, because
        // setChecked does not emit the clicked signal a user's click would.
        app().setCompetitorFilters();
        EXPECT_EQ(c.shown, Shown(ui().competitors));
        EXPECT_EQ(c.alpha, Alpha(ui().competitors));
    }
    // A click on the check box applies it at once.
    Select(ui().classes, {1});
    // Both boxes are cleared first, as the last case left the class filter on and the click below
    // would otherwise switch it off.
    ui().filterGroup->setChecked(false);
    ui().filterClass->setChecked(false);
    // A check box reacts to clicks on its indicator and label only, so the click goes to the left
    // edge and not to the middle of a widget that may be stretched wider than its text.
    QTest::mouseClick(ui().filterClass, Qt::LeftButton, Qt::NoModifier,
                      QPoint(4, ui().filterClass->height() / 2));
    ASSERT_TRUE(ui().filterClass->isChecked());
    EXPECT_EQ((std::vector<int>{2, 3}), Shown(ui().competitors));
}

// The missing class or group of a transponder row compares as an empty name. So "A" or "G1" hides
// both rows, and the nameless class at row 1 shows both, whereas with the filters off the
// selection has no effect.
TEST_F(CViewsTest, TransponderRowsHaveNoClassSoOnlyAnEmptySelectedNameShowsThem)
{
    Add(ui().transponders, {{"transponder_1", "1001"}});
    Add(ui().transponders, {{"transponder_1", "1002"}});
    Add(ui().classes, {{"name", "A"}});
    Add(ui().classes, {{"name", ""}});
    Add(ui().groups, {{"name", "G1"}});
    struct SCase
    {
        const char* name;
        bool byClass, byGroup;
        std::vector<int> classes;
        std::vector<int> shown;
    };
    const SCase cases[] = {
        {"no filter", false, false, {0}, {0, 1}},
        {"class A", true, false, {0}, {}},
        {"group G1", false, true, {0}, {}},
        {"empty class name", true, false, {1}, {0, 1}},
    };
    ShowPage(ui().tabDatabases, "tabTransponders");
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ui().transponderClassFilter->setChecked(c.byClass);
        ui().transponderGroupFilter->setChecked(c.byGroup);
        Select(ui().classes, c.classes);
        Select(ui().groups, {0});
        // The page's filters, as a click on classes applies them.
        emit ui().classes->Clicked(0);
        EXPECT_EQ(c.shown, Shown(ui().transponders));
    }
}

// The typed text is sought as a part of a field, with letter case ignored in Latin, Cyrillic and
// Greek alike, but letters are never replaced by plain ones: "Lukasz" does not find "Łukasz", nor
// "Ivanov" the Cyrillic name. Setting the text is enough to run the search, as the rows are
// checked right after it.
TEST_F(CViewsTest, SearchFindsNamesOfEveryAlphabetAsWrittenAndInAnyCase)
{
    Add(ui().competitors, {{"firstname", "Łukasz"}, {"surname", "Żółć"}, {"number", "41"}});
    Add(ui().competitors, {{"firstname", "Jürgen"}, {"surname", "Müßiggang"}, {"number", "45"}});
    Add(ui().competitors, {{"firstname", "Пётр"}, {"surname", "Иванов"}, {"number", "47"}});
    Add(ui().competitors, {{"firstname", "Νίκος"}, {"surname", "Παπαδόπουλος"}, {"number", "48"}});
    Add(ui().competitors, {{"firstname", "ANNA"}, {"surname", "ÅSTRÖM"}, {"number", "49"}});
    struct SCase
    {
        const char* text;
        std::vector<int> shown;
    };
    // Two cases go beyond simple lower-casing. The capital ẞ has to match the ß of "Müßiggang",
    // and the capital Σ that ends the Greek surname has to match the final ς, although Σ on its
    // own lowers to σ. "4" is in all five numbers, so it shows that a hit in the number column
    // counts too.
    const SCase cases[] = {
        {"Łukasz", {0}},       {"ŁUKASZ", {0}}, {"łukasz", {0}}, {"ukasz", {0}},  {"Żółć", {0}},
        {"ŻÓŁĆ", {0}},         {"ółć", {0}},    {"Jürgen", {1}}, {"jürgen", {1}}, {"MÜẞIG", {1}},
        {"Иванов", {2}},       {"иванов", {2}}, {"ИВАН", {2}},   {"ПЁТР", {2}},   {"Παπα", {3}},
        {"ΠΑΠΑΔΌΠΟΥΛΟΣ", {3}}, {"νίκος", {3}},  {"anna", {4}},   {"åström", {4}}, {"4", {0, 1, 2, 3, 4}},
        {"Lukasz", {}},        {"Ivanov", {}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        ui().competitorsSearchFilter->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(c.shown, Shown(ui().competitors));
    }
}

// A search replaces the result of the class filter instead of narrowing it: with class A filtered,
// "mäk" still shows row 1 of class "a". The check box stays on all the while, so the filter comes
// back when setFilters next runs with an empty search box.
TEST_F(CViewsTest, SearchShowsMatchesInAnyCaseOverTheFiltersUntilTheNextSetFilters)
{
    FillCompetitors();
    ui().filterClass->setChecked(true);
    Select(ui().classes, {0});
    app().setFilters();
    ASSERT_EQ((std::vector<int>{0}), Shown(ui().competitors));
    struct SCase
    {
        const char* text;
        std::vector<int> shown;
    };
    const SCase cases[] = {
        {"ANNA", {0}},    // first name, the toolkit lowers the search text
        {"mäk", {1}},     // surname, a class the filter hides
        {"ÅSTR", {2}},    // upper-case letters of 0xC0-0xDF lowered in the rows
        {"20", {2}},      // number
        {"r", {0, 2, 3}}, // several rows
        {"zz", {}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        ui().competitorsSearchFilter->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(c.shown, Shown(ui().competitors));
    }
    // Cleared: every row, the class filter back only with the next setFilters.
    ui().competitorsSearchFilter->clear();
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), Shown(ui().competitors));
    app().setFilters();
    EXPECT_EQ((std::vector<int>{0}), Shown(ui().competitors));
    // setFilters with a search text runs the search.
    ui().competitorsSearchFilter->setText(QStringLiteral("nord"));
    // The class A filter is still checked here, yet row 3 of class B is shown, so a search text
    // takes precedence over the filters.
    app().setFilters();
    EXPECT_EQ((std::vector<int>{3}), Shown(ui().competitors));
}

// A text of 24 hex digits, that is twelve bytes, is taken as a tag code and not as a search. Its
// number goes to registrationTransponder and to the log, and the box is emptied for the next tag,
// which brings all rows back into view.
TEST_F(CViewsTest, TagCodeTypedIntoTheSearchRegistersItsCrcAndClearsTheBox)
{
    FillCompetitors();
    const std::string tag = "E28011606000020847A1C3F9";
    // Reset first, so that the value found afterwards can come only from the text typed below.
    app().registrationTransponder = 0;
    ui().competitorsSearchFilter->setText(QString::fromStdString(tag));
    EXPECT_EQ(PythonCrc(tag), app().registrationTransponder);
    EXPECT_TRUE(ui().competitorsSearchFilter->text().isEmpty());
    EXPECT_EQ(1, LinesHolding("Registration event: " + std::to_string(PythonCrc(tag))));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), Shown(ui().competitors));

    // A code whose CRC is 0: the last two bytes equal the CRC of the first ten.
    std::string zero = tag.substr(0, 20);
    // With 0000 as the last two bytes the XOR changes nothing, so this is the bare CRC of the
    // first ten bytes. Appending that very number makes the total 0.
    const unsigned long long head = PythonCrc(zero + "0000");
    char tail[8];
    // Four digits with leading zeros keep the code at 24 characters even for a small CRC, and the
    // buffer has room for them and the terminator.
    snprintf(tail, sizeof tail, "%04llX", head);
    zero += tail;
    ASSERT_EQ(0u, PythonCrc(zero));
    app().registrationTransponder = 0;
    ui().competitorsSearchFilter->setText(QString::fromStdString(zero));
    EXPECT_EQ(0u, app().registrationTransponder);
    // As the registered number is 0 both before and after, the emptied box is the sign that the
    // code was accepted as a tag.
    EXPECT_TRUE(ui().competitorsSearchFilter->text().isEmpty());

    // 24 characters with blanks spell fewer bytes: searched as text.
    const QString blanks = QStringLiteral("Anna Berg 11 xx yy zz qq");
    // Guards the point of the case: the text has the length of a tag code, so length alone must
    // not decide. It stays in the box and is searched for, and no row holds it.
    ASSERT_EQ(24, blanks.size());
    ui().competitorsSearchFilter->setText(blanks);
    EXPECT_EQ(0u, app().registrationTransponder);
    EXPECT_EQ(blanks, ui().competitorsSearchFilter->text());
    EXPECT_EQ(std::vector<int>{}, Shown(ui().competitors));
}

// ---- Shuffle ----

TEST_F(CViewsTest, ShuffleReordersTheViewOnlyAndKeepsEveryRow)
{
    for (int i = 0; i < 30; ++i)
        Add(ui().competitors,
            {{"firstname", ("F" + std::to_string(i)).c_str()}, {"number", std::to_string(i).c_str()}});
    ShowPage(ui().tabDatabases, "tabCompetitors");
    const std::string before = Cli(CompetitorDb(), ".dump");
    std::vector<std::string> order;
    for (unsigned i = 0; i < ui().competitors->GetRowCount(); ++i)
        order.push_back(Text(ui().competitors, static_cast<int>(i), "number"));
    ui().randomizeCompetitorView->click();
    std::vector<std::string> shuffled;
    for (unsigned i = 0; i < ui().competitors->GetRowCount(); ++i)
        shuffled.push_back(Text(ui().competitors, static_cast<int>(i), "number"));
    EXPECT_NE(order, shuffled);
    // The numbers are unique, and the form with both end iterators also compares the lengths, so a
    // lost or doubled row fails here.
    EXPECT_TRUE(std::is_permutation(order.begin(), order.end(), shuffled.begin(), shuffled.end()));
    EXPECT_EQ(before, Cli(CompetitorDb(), ".dump"));
    EXPECT_EQ(30u, Shown(ui().competitors).size());
}

// ---- Main page changes ----

TEST_F(CViewsTest, PageChangesSetTheCaptionsAndOnlyLeavingTheSetupPageSaves)
{
    const std::string file = UserFile("settings/translator.bin");
    struct SCase
    {
        const char* page;
        bool saves;
        const char* prepare;
        const char* start;
        const char* stop;
    };
    const SCase cases[] = {
        {"tabSetupWiget", false, "Prepare", "Start", "Stop"},
        {"tabTimer", true, "Prepare (F6)", "Start (F1)", "Stop (ESC)"},
        {"tabParticipants", false, "Prepare", "Start", "Stop"},
        {"tabResults", false, "Prepare", "Start", "Stop"},
        {"selectDatabases", false, "Prepare", "Start", "Stop"},
        {"tabGrids", true, "Prepare", "Start", "Stop"},
        {"tabTimer", false, "Prepare (F6)", "Start (F1)", "Stop (ESC)"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.page);
        // Removed before each change, so a file found afterwards was written by that very step.
        unlink(file.c_str());
        ShowPage(ui().tabWidget, c.page);
        EXPECT_EQ(c.saves, !settingswindow::Sha256(file).empty());
        EXPECT_EQ(c.prepare, ui().copyGroupToRun->text().toStdString());
        EXPECT_EQ(c.start, ui().quickStart->text().toStdString());
        EXPECT_EQ(c.stop, ui().quickStop->text().toStdString());
        if (std::string(c.page) == "tabTimer")
            EXPECT_EQ(0, ui().logPanel->currentIndex());
    }
}

TEST_F(CViewsTest, ResultsPageShowsTheUploadButtonExactlyWithAScoritKey)
{
    // The empty key comes again after the filled one, so the button has to disappear as well as
    // appear.
    for (const char* key : {"", "k-123", ""})
    {
        SCOPED_TRACE(key);
        setSecretSetting(QStringLiteral("scoritKey"), QString::fromLatin1(key));
        // Leaving for another page first makes the next call a real page change in each round, and
        // the button is brought up to date on that change.
        ShowPage(ui().tabWidget, "tabTimer");
        ShowPage(ui().tabWidget, "tabResults");
        EXPECT_EQ(1, ui().logPanel->currentIndex());
        // isHidden reads the button's own state. isVisible would be false for any child while the
        // window itself has not been shown.
        EXPECT_EQ(std::string(key) != "", !ui().uploadScorit->isHidden());
    }
}

// ---- Moves ----

TEST_F(CViewsTest, CompetitorsDraggedOnAClassMoveThereAfterTheQuestion)
{
    // This test sends real drag events, for which the window must be on screen and laid out, since
    // the target row is found from the pointer's position.
    FillCompetitors();
    window->resize(1600, 1000);
    window->show();
    ShowPage(ui().tabWidget, "tabParticipants");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTableView* target = ui().classes->GetTableView();
    int column = 0;
    // A hidden column has an empty visualRect and offers no point to drop on, so the first visible
    // one is used.
    while (column < target->model()->columnCount() && target->isColumnHidden(column))
        ++column;
    const QModelIndex cell = target->model()->index(1, column);
    // Laid out: the class row has its place.
    for (int waited = 0; waited < 10000 && target->visualRect(cell).isEmpty(); waited += 20)
        QTest::qWait(20);
    ASSERT_FALSE(target->visualRect(cell).isEmpty());
    Select(ui().competitors, {0, 1});
    // mimeData hands its object over to the caller, and the drag events merely point to it. It is
    // kept here so that both drops can use it.
    std::unique_ptr<QMimeData> mime(ui().competitors->GetModel().mimeData(
        ui().competitors->GetTableView()->selectionModel()->selectedIndexes()));
    ASSERT_TRUE(mime);
    const QPoint at = target->visualRect(cell).center();
    auto drop = [&]
    {
        QWidget* port = target->viewport();
        // The editor reads the row under the pointer.
        QCursor::setPos(port->mapToGlobal(at));
        // Enter, move and drop follow in the order of a real drag, and go to the viewport because
        // visualRect gives viewport coordinates.
        QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &move);
        QDropEvent dropped(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(port, &dropped);
    };
    // Starts at -2 so that a drop never reported differs both from a row and from -1, which other
    // drops here pass for no row.
    int droppedAt = -2;
    QObject::connect(ui().classes, &CTableEditor::DroppedRows,
                     [&](CString&, int row, CRows&) { droppedAt = row; });
    dialogs.answer = QMessageBox::No;
    drop();
    EXPECT_EQ(1, droppedAt);
    EXPECT_EQ(std::vector<std::string>{"question Question: Move competitors to CLASS 'B' ?"}, dialogs.asked);
    EXPECT_EQ(1, ui().classes->GetSelectedRow());
    EXPECT_EQ("A|a|B|B",
              Cli(CompetitorDb(),
                  "SELECT group_concat(class, '|') FROM (SELECT class FROM competitors ORDER BY uid)"));

    dialogs.asked.clear();
    dialogs.answer = QMessageBox::Yes;
    // The move works on the rows selected when the drop arrives, so they are selected anew. Rows 2
    // and 3 are in class B already, hence four times B.
    Select(ui().competitors, {0, 1});
    drop();
    EXPECT_EQ(1u, dialogs.asked.size());
    EXPECT_EQ("B|B|B|B",
              Cli(CompetitorDb(),
                  "SELECT group_concat(class, '|') FROM (SELECT class FROM competitors ORDER BY uid)"));
}

// The drop signal is emitted directly, without a pointer. The cases run on the same rows, so what
// one case moves is the start of the next: "one group" begins with the classes already at B|B|B|B.
TEST_F(CViewsTest, DropsOfClassesAndGroupsOnParticipantTables)
{
    FillCompetitors();
    CRows one;
    // The dropped row is class A, but the moves expected below go to B and G2: the name comes from
    // the row selected in the source table, and of the dropped rows it matters that there is
    // exactly one.
    one.Append(ui().classes->GetRow(0));
    CRows two(one);
    two.Append(ui().classes->GetRow(1));
    struct SCase
    {
        const char* name;
        const char* source;
        std::vector<int> selectedNames;
        CRows* rows;
        const char* asked;
        const char* classes;
        const char* groups;
    };
    const SCase cases[] = {
        {"two classes selected",
         "classes",
         {0, 1},
         &one,
         "warning Warning: Please select one class",
         "A|a|B|B",
         "G1|G2|G1|"},
        {"no group selected",
         "groups",
         {},
         &one,
         "warning Warning: Please select one group",
         "A|a|B|B",
         "G1|G2|G1|"},
        {"two rows dropped", "classes", {1}, &two, "", "A|a|B|B", "G1|G2|G1|"},
        {"another source", "timer", {1}, &one, "", "A|a|B|B", "G1|G2|G1|"},
        {"one class",
         "classes",
         {1},
         &one,
         "question Question: Move competitors to CLASS 'B' ?",
         "B|B|B|B",
         "G1|G2|G1|"},
        {"one group",
         "groups",
         {1},
         &one,
         "question Question: Move competitors to GROUP 'G2' ?",
         "B|B|B|B",
         "G2|G2|G1|G2"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        dialogs.asked.clear();
        // Row 2 is left out, and so keeps G1 when the others go to G2.
        Select(ui().competitors, {0, 1, 3});
        Select(std::string(c.source) == "groups" ? ui().groups : ui().classes, c.selectedNames);
        CString title(c.source);
        emit ui().competitors->DroppedRows(title, 0, *c.rows);
        EXPECT_EQ(std::string(c.asked), dialogs.asked.empty() ? std::string() : dialogs.asked[0]);
        EXPECT_EQ(c.classes,
                  Cli(CompetitorDb(),
                      "SELECT group_concat(class, '|') FROM (SELECT class FROM competitors ORDER BY uid)"));
        // group_concat skips NULL values, so without ifnull an empty group stored as NULL would
        // lose its place in the list.
        EXPECT_EQ(c.groups, Cli(CompetitorDb(), "SELECT group_concat(ifnull(racinggroup, ''), '|') FROM "
                                                "(SELECT racinggroup FROM competitors ORDER BY uid)"));
    }
}

// A binding copies the car's uid, number and transponder into the participant's row, and a car has
// one driver at a time. It works in both directions: a car dropped on a participant, or a
// participant dropped on a car. The row number in the signal belongs to the table dropped on.
TEST_F(CViewsTest, CarsAndRentalParticipantsBindByDrops)
{
    Add(ui().fixedCounters, {{"number", "7"}, {"description", "Seven"}, {"transponder_1", "7001"}});
    Add(ui().fixedCounters, {{"number", "8"}, {"description", "Eight"}, {"transponder_1", "8001"}});
    const std::string car7 = Text(ui().fixedCounters, 0, "uid");
    const std::string car8 = Text(ui().fixedCounters, 1, "uid");
    Add(ui().fixed,
        {{"firstname", "Pia"}, {"fixed_uid", car7.c_str()}, {"number", "7"}, {"transponder_1", "7001"}});
    Add(ui().fixed,
        {{"firstname", "Ville"}, {"fixed_uid", car8.c_str()}, {"number", "8"}, {"transponder_1", "8001"}});
    auto bindings = [&]
    {
        // Joining text with NULL gives NULL in SQL, and group_concat would then leave the
        // participant out, so each field that can be empty is wrapped. An unbound one reads
        // "Ville:::".
        return Cli(
            CompetitorDb(),
            "SELECT group_concat(firstname || ':' || ifnull(number,'') || ':' || ifnull(fixed_uid,'') || "
            "':' || ifnull(transponder_1,''), ' ') FROM (SELECT * FROM fixed ORDER BY uid)");
    };
    const std::string start = bindings();
    ASSERT_EQ("Pia:7:" + car7 + ":7001 Ville:8:" + car8 + ":8001", start);

    // Car 8 dropped on Pia: Pia drives it, Ville is unbound.
    CRows car;
    car.Append(ui().fixedCounters->GetRow(1));
    CString counters("fixedCounters");
    emit ui().fixed->DroppedRows(counters, 0, car);
    EXPECT_EQ("Pia:8:" + car8 + ":8001 Ville:::", bindings());

    // Ville dropped on the free car 7: he drives it.
    Select(ui().fixed, {1});
    CRows ville;
    ville.Append(ui().fixed->GetRow(1));
    CString fixed("fixed");
    emit ui().fixedCounters->DroppedRows(fixed, 0, ville);
    EXPECT_EQ("Pia:8:" + car8 + ":8001 Ville:7:" + car7 + ":7001", bindings());

    // Two participants at once, or no row under the drop: nothing.
    const std::string now = bindings();
    CRows both(ville);
    both.Append(ui().fixed->GetRow(0));
    Select(ui().fixed, {0, 1});
    emit ui().fixedCounters->DroppedRows(fixed, 1, both);
    Select(ui().fixed, {0});
    CRows pia;
    pia.Append(ui().fixed->GetRow(0));
    emit ui().fixedCounters->DroppedRows(fixed, -1, pia);
    EXPECT_EQ(now, bindings());
}

// The dropped rows carry number 99 and class X as well, and neither may reach the new
// participants: two rows appear in the order dropped, with their names alone.
TEST_F(CViewsTest, BestLapRowsDroppedOnRentalParticipantsCreateNameOnlyRows)
{
    CRows best;
    for (const auto& name : {std::make_pair("Eva", "Lind"), std::make_pair("Juho", "Aho")})
    {
        CRow row;
        row["firstname"] = CVariant(CString(name.first));
        row["surname"] = CVariant(CString(name.second));
        row["number"] = CVariant(CString("99"));
        row["class"] = CVariant(CString("X"));
        best.Append(row);
    }
    CString title("bestLapTimes");
    emit ui().fixed->DroppedRows(title, 0, best);
    EXPECT_EQ(
        "Eva|Lind|||,Juho|Aho|||",
        Cli(CompetitorDb(),
            "SELECT group_concat(firstname || '|' || surname || '|' || ifnull(number,'') || '|' || "
            "ifnull(class,'') || '|' || ifnull(fixed_uid,''), ',') FROM (SELECT * FROM fixed ORDER BY uid)"));
}

TEST_F(CViewsTest, ClassAndGroupDropsOnRentalTablesMoveTheirSelectedRows)
{
    FillCompetitors();
    Add(ui().fixed, {{"firstname", "Pia"}, {"class", "A"}, {"racinggroup", "G1"}});
    Add(ui().fixed, {{"firstname", "Ville"}, {"class", "A"}, {"racinggroup", "G1"}});
    Add(ui().fixed, {{"firstname", "Eino"}, {"class", "A"}, {"racinggroup", "G1"}});
    auto fixedRows = [&]
    {
        return Cli(CompetitorDb(), "SELECT group_concat(firstname || ':' || ifnull(class,'') || ':' || "
                                   "ifnull(racinggroup,''), ' ') FROM (SELECT * FROM fixed ORDER BY uid)");
    };
    CRows one;
    one.Append(ui().classes->GetRow(0));
    CRows two(one);
    two.Append(ui().classes->GetRow(1));
    struct SCase
    {
        const char* name;
        const char* source;
        CRows* rows;
        const char* asked;
        const char* after;
    };
    const SCase cases[] = {
        {"two rows dropped", "classes", &two, "", "Pia:A:G1 Ville:A:G1 Eino:A:G1"},
        {"one class", "classes", &one, "question Question: Move competitors to CLASS 'B' ?",
         "Pia:B:G1 Ville:A:G1 Eino:B:G1"},
        {"one group", "groups", &one, "question Question: Move competitors to GROUP 'G2' ?",
         "Pia:B:G2 Ville:A:G1 Eino:B:G2"},
    };
    dialogs.answer = QMessageBox::Yes;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        dialogs.asked.clear();
        // The drop lands on row 1, but rows 0 and 2 are the ones selected and moved. Ville at row
        // 1 staying in A and G1 shows that the row under the drop plays no part.
        Select(ui().fixed, {0, 2});
        // A class and a group are selected in every case, so the name of the source table alone
        // decides which column is written.
        Select(ui().classes, {1});
        Select(ui().groups, {1});
        CString title(c.source);
        emit ui().fixed->DroppedRows(title, 1, *c.rows);
        EXPECT_EQ(std::string(c.asked), dialogs.asked.empty() ? std::string() : dialogs.asked[0]);
        EXPECT_EQ(c.after, fixedRows());
    }

    // The transponders table has neither column: the move is asked for and writes nothing.
    Add(ui().transponders, {{"transponder_1", "5001"}, {"description", "Spare"}});
    const std::string before = Cli(UserFile("rental/Rental"), "SELECT * FROM transponders");
    for (const char* source : {"classes", "groups"})
    {
        SCOPED_TRACE(source);
        Select(ui().transponders, {0});
        CString title(source);
        emit ui().transponders->DroppedRows(title, 0, one);
        EXPECT_EQ(before, Cli(UserFile("rental/Rental"), "SELECT * FROM transponders"));
        EXPECT_EQ("Pia:B:G2 Ville:A:G1 Eino:B:G2", fixedRows());
    }
}

} // namespace
