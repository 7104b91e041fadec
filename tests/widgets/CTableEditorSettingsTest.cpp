// The table editor's view settings: the header state stored under the object name (read and
// written by PyQt5's QDataStream as an independent peer), states that do not fit or are short or
// damaged, and binding to SQLite tables: one bind per database, settings only once the main
// window has published itself, and no relaxed durability. Offscreen.
#include "common/database/CDataBaseHelper.h"
#include "common/database/CDataBaseSQLite3.h"
#include "common/widgets/PublishedMainWindow.h"
#include "common/widgets/Settings.h"
#include "common/widgets/SettingsStore.h"
#include "tests/base/LogCapture.h"
#include "tests/base/TestBytes.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/widgets/EditorViewTestKit.h"

#include <QDataStream>
#include <QFile>
#include <QHeaderView>

#include <algorithm>
#include <memory>

namespace
{

// The editors' object name is also the key of their stored state. The expected log lines spell the
// same text out, so it has to change there too.
const char* const kName = "driversEditor";

// Shows the sections' hidden flags as a text ("+" shown, "-" hidden).
std::string SectionFlags(CTableEditor& editor)
{
    std::string flags;
    for (int i = 0; i < editor.GetHeader()->count(); ++i)
        flags += editor.GetHeader()->isSectionHidden(i) ? '-' : '+';
    return flags;
}

// Each test starts with a fresh editor of four driver columns and three rows. The settings store
// and the published window outlive a test, so the fixture clears them.
class EditorSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        settingsStore().remove(kName);
        editor = MakeEditor(DriverColumns());
    }
    void TearDown() override
    {
        settingsStore().remove(kName);
        // The window pointer is shared by the whole process. Left set, it would make Bind load
        // stored settings in a test that expects the unpublished case.
        setPublishedMainWindow(nullptr);
    }

    std::unique_ptr<CTableEditor> MakeEditor(const CRow& columns)
    {
        std::unique_ptr<CTableEditor> made(new CTableEditor());
        made->setObjectName(kName);
        made->SetColumns(columns);
        made->SetData(NumberedDrivers(3));
        return made;
    }

    // A state with section 1 hidden and font 17.
    QByteArray CustomState()
    {
        editor->GetHeader()->hideSection(1);
        editor->SetFontSize(17, false);
        const QByteArray state = editor->GetHeaderState();
        // The state is captured by now. Going back to the default view and font 12 means that a
        // hidden section 1 or font 17 seen later comes from applying it.
        editor->on_resetToDefaults_clicked();
        editor->SetFontSize(12, false);
        return state;
    }

    std::unique_ptr<CTableEditor> editor;
    CQuestionDialogs dialogs;
};

} // namespace

TEST_F(EditorSettingsTest, SavedStateComesBackUnderTheObjectName)
{
    editor->GetHeader()->hideSection(2);
    editor->GetHeader()->resizeSection(0, 77);
    editor->SetFontSize(17, false);
    {
        CLogCapture log;
        editor->SaveSettings();
        EXPECT_TRUE(CLogCapture::Contains("CTableEditor::SaveSettings(driversEditor)"));
    }
    EXPECT_EQ(editor->GetHeaderState(), getSetting(kName).toByteArray());

    std::unique_ptr<CTableEditor> other = MakeEditor(DriverColumns());
    EXPECT_EQ("++++", SectionFlags(*other));
    other->LoadSettings(false);
    EXPECT_TRUE(other->IsSettingsLoaded());
    EXPECT_EQ("++-+", SectionFlags(*other));
    EXPECT_EQ(77, other->GetHeader()->sectionSize(0));
    EXPECT_EQ(17, other->GetFontSize());
    EXPECT_EQ(editor->GetHeaderState(), other->GetHeaderState());
}

TEST_F(EditorSettingsTest, ColumnsChosenInSetupModeComeBack)
{
    // Section 1 shows the club column, section 2 is removed.
    editor->on_setup_clicked();
    editor->GetHeader()->GetCombo(1)->setCurrentIndex(2);
    QComboBox* removed = editor->GetHeader()->GetCombo(2);
    // The last entry of a section's combo is not a column but takes the section out of the view,
    // hence the index counted from the end.
    removed->setCurrentIndex(removed->count() - 1);
    editor->on_done_clicked();
    editor->SaveSettings();

    std::unique_ptr<CTableEditor> other = MakeEditor(DriverColumns());
    other->LoadSettings(false);
    EXPECT_EQ("++-+", SectionFlags(*other));
    // Section 1 now draws data column 2. The visible columns follow the sections: number, club,
    // pos, so club is at index 1 of three.
    EXPECT_EQ(2, other->GetDataColumn(1));
    const CRow shown = other->GetVisibleColumns();
    ASSERT_EQ(3u, shown.GetCount());
    EXPECT_EQ("club", Str(shown.GetColumn(1).GetName()));
}

TEST_F(EditorSettingsTest, HeaderStateBytesAreWhatPyQtReads)
{
    editor->GetHeader()->hideSection(3);
    // Section 2 repeats column 1, so the choices 0 1 1 3 differ from plain section numbers. The
    // hidden section 3 still has its entry.
    editor->GetHeader()->GetCombo(2)->setCurrentIndex(1);
    editor->SetFontSize(23, false);
    const QByteArray state = editor->GetHeaderState();
    CTempFolder temp;
    const std::string file = temp.File("state.bin");
    {
        // The block ends the file object's life, which closes the file, so the bytes are written
        // out before Python reads them.
        QFile out(QString::fromStdString(file));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(state);
    }
    // The fields are read in stored order: the header state as a length-prefixed byte array, the
    // font as a signed 32-bit number, an unsigned count and that many signed choices. atEnd shows
    // that nothing follows.
    const std::string script =
        "import sys\n"
        "from PyQt5.QtCore import QByteArray, QDataStream, QIODevice\n"
        "data = QByteArray(open(sys.argv[1], 'rb').read())\n"
        "s = QDataStream(data, QIODevice.ReadOnly)\n"
        "h = QByteArray(); s >> h\n"
        "font = s.readInt32(); n = s.readUInt32()\n"
        "choices = [s.readInt32() for _ in range(n)]\n"
        "print(h.size(), font, n, ' '.join(map(str, choices)), s.atEnd(), s.status() == QDataStream.Ok,\n"
        "      s.byteOrder() == QDataStream.BigEndian)\n";
    const std::string out = CommandOutput("/usr/bin/python3 -c " + ShellQuote(script) + " " + ShellQuote(file));
    const int headerSize = editor->GetHeader()->saveState().size();
    EXPECT_EQ(std::to_string(headerSize) + " 23 4 0 1 1 3 True True True\n", out);
}

TEST_F(EditorSettingsTest, StateWrittenByPyQtIsApplied)
{
    // Our header's own state bytes, the font and the choices framed by the peer.
    editor->GetHeader()->hideSection(0);
    const QByteArray header = editor->GetHeader()->saveState();
    editor->on_resetToDefaults_clicked();
    CTempFolder temp;
    const std::string in = temp.File("header.bin"), out = temp.File("state.bin");
    {
        QFile file(QString::fromStdString(in));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(header);
    }
    const std::string script =
        "import sys\n"
        "from PyQt5.QtCore import QByteArray, QDataStream, QIODevice\n"
        "buf = QByteArray()\n"
        "s = QDataStream(buf, QIODevice.WriteOnly)\n"
        "s << QByteArray(open(sys.argv[1], 'rb').read())\n"
        "s.writeInt32(31); s.writeUInt32(4)\n"
        "for c in (0, 1, 2, 3): s.writeInt32(c)\n"
        "open(sys.argv[2], 'wb').write(bytes(buf))\n";
    // Standard error is merged into the output, so a Python traceback breaks the comparison with
    // the empty text and shows up in the failure message.
    ASSERT_EQ("", CommandOutput("/usr/bin/python3 -c " + ShellQuote(script) + " " + ShellQuote(in) +
                                " " + ShellQuote(out) + " 2>&1"));
    QFile file(QString::fromStdString(out));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(editor->SetSettings(file.readAll(), false));
    EXPECT_EQ("-+++", SectionFlags(*editor));
    EXPECT_EQ(31, editor->GetFontSize());
}

TEST_F(EditorSettingsTest, StatesThatDoNotFitGiveTheDefaultView)
{
    std::unique_ptr<CTableEditor> narrow = MakeEditor(DriverColumns());
    CRow three;
    for (int i = 0; i < 3; ++i)
        three.Append(DriverColumns().GetColumn(i));
    narrow->SetColumns(three);
    narrow->GetHeader()->hideSection(1);
    const QByteArray otherCount = narrow->GetHeaderState();
    const QByteArray good = CustomState();

    struct SCase
    {
        const char* name;
        QByteArray state;
    };
    // The good state ends in 24 bytes after the header bytes: font 4, count 4, four choices of 4
    // each. Cutting 21 leaves 3 bytes of the font, cutting 17 leaves 3 bytes of the count, cutting
    // 9 ends inside the second choice, and cutting 1 leaves the last choice a byte short.
    std::vector<SCase> cases{{"ChoiceCountDiffers", otherCount}};
    // Cut anywhere: inside the header bytes, the font, the count or the choices.
    for (int n : {1, 3, 4, 10, good.size() / 2, good.size() - 21, good.size() - 17, good.size() - 9,
                  good.size() - 1})
        cases.push_back({"Short", good.left(n)});
    // A header state that Qt's header does not take.
    QByteArray damaged = good;
    // Bytes 0 to 3 are the length prefix, so 5 and 6 lie inside the header state and the framing
    // still reads correctly. An XOR with a nonzero value is sure to change the byte, whatever it
    // was.
    damaged[5] = char(damaged[5] ^ 0x5A);
    damaged[6] = char(damaged[6] ^ 0x5A);
    cases.push_back({"DamagedHeaderBytes", damaged});
    // A choice count far past the end.
    QByteArray huge = good;
    // The count starts 20 bytes before the end, ahead of four 4-byte choices, with its high byte
    // first. The change turns 4 into 0x7F000004, over two billion choices.
    huge[good.size() - 20] = char(0x7F);
    cases.push_back({"CountPastTheEnd", huge});

    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name + std::string(" ") + std::to_string(c.state.size()));
        setSetting(kName, c.state);
        // Hidden before each try, so that "++++" afterwards proves a reset and not an untouched
        // view.
        editor->GetHeader()->hideSection(2);
        CLogCapture log;
        EXPECT_FALSE(editor->SetSettings(c.state, false));
        EXPECT_EQ(12, editor->GetFontSize());
        editor->LoadSettings(false);
        // One line comes from the direct SetSettings call, the other from LoadSettings, which
        // reads the same bytes from the store.
        EXPECT_EQ(2, CLogCapture::Count("ERROR: Settings changed: Table=driversEditor"));
        EXPECT_EQ("++++", SectionFlags(*editor));
        EXPECT_EQ(12, editor->GetFontSize());
        EXPECT_FALSE(editor->IsSettingsLoaded());
        // The stored value stays until the next save.
        EXPECT_EQ(c.state, getSetting(kName).toByteArray());
    }
    // With force a count that differs is applied.
    EXPECT_TRUE(editor->SetSettings(otherCount, true));
    // The forced state knows three sections and hides section 1; the fourth section stays shown.
    EXPECT_EQ("+-++", SectionFlags(*editor));
}

TEST_F(EditorSettingsTest, EmptyStateGivesTheDefaultViewAndCounts)
{
    editor->GetHeader()->hideSection(2);
    CLogCapture log;
    // An empty state is logged as an error yet returns true, unlike a damaged one, which returns
    // false.
    EXPECT_TRUE(editor->SetSettings(QByteArray(), false));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Settings empty: Table=driversEditor"));
    EXPECT_EQ("++++", SectionFlags(*editor));
}

TEST_F(EditorSettingsTest, StoredHeaderThatHidesEverySectionIsReset)
{
    for (int i = 0; i < 4; ++i)
        editor->GetHeader()->hideSection(i);
    const QByteArray state = editor->GetHeaderState();
    editor->on_resetToDefaults_clicked();
    // The state is well formed, so the call returns true, but its view is not kept: the table
    // would show no column.
    EXPECT_TRUE(editor->SetSettings(state, false));
    EXPECT_EQ("++++", SectionFlags(*editor));
}

namespace
{

// Adds two databases, event and other, each with the tables drivers and clubs of equal columns.
// Only drivers gets a row, so the row count tells the tables apart. The filled editor is replaced
// by a bare one that takes its columns and rows from Bind.
class EditorBindTest : public EditorSettingsTest
{
protected:
    void SetUp() override
    {
        EditorSettingsTest::SetUp();
        for (int k = 0; k < 2; ++k)
        {
            paths[k] = temp.File(k ? "other.db" : "event.db");
            ASSERT_EQ("", Cli(paths[k], "CREATE TABLE drivers (number INTEGER, name VARCHAR(255),"
                                        " club VARCHAR(255), pos INTEGER);"
                                        "CREATE TABLE clubs (number INTEGER, name VARCHAR(255),"
                                        " club VARCHAR(255), pos INTEGER);"
                                        "INSERT INTO drivers VALUES (7, 'Ann', 'Kart', 1);"));
            ASSERT_TRUE(db[k].Connect(k ? "other" : "event", paths[k].c_str(), "", ""));
            drivers[k].reset(new CDataBaseHelper(&db[k], "drivers", DriverColumns()));
            clubs[k].reset(new CDataBaseHelper(&db[k], "clubs", DriverColumns()));
        }
        editor.reset(new CTableEditor());
        editor->setObjectName(kName);
    }
    void TearDown() override
    {
        // The editor is a member of the base fixture and would be destroyed after the helpers and
        // databases declared in this class. Releasing it here makes sure that it never outlives
        // the table it is bound to.
        editor.reset();
        EditorSettingsTest::TearDown();
    }

    std::string Pragma(int k, const char* name)
    {
        CRows result;
        // The synchronous setting belongs to a connection, not to the file, so it is asked through
        // the helper's own connection.
        drivers[k]->execSql(CString("PRAGMA %").Arg(CString(name)), result);
        return result.GetCount() ? Text(result[0].GetValue(0)) : std::string("?");
    }

    // Members are destroyed in reverse order: helpers before the databases they point to, and the
    // folder last, after the connections to its files.
    CTempFolder temp;
    std::string paths[2];
    CDataBaseSQLite3 db[2];
    std::unique_ptr<CDataBaseHelper> drivers[2], clubs[2];
    // This initializer runs before SetUp, so the comma expression has to create the application
    // object ahead of the widget.
    std::unique_ptr<QWidget> mainWindow{(TestApp(), new QWidget())};
};

} // namespace

TEST_F(EditorBindTest, SecondTableOfTheSameDatabaseIsRefused)
{
    CLogCapture log;
    editor->Bind(drivers[0].get(), true);
    const std::string connection = Str(drivers[0]->GetConnectionString());
    EXPECT_TRUE(CLogCapture::Contains("CTableEditor::Bind: " + connection + ": event.drivers"));
    // clubs[0] shares its connection string with the bound drivers[0], so it is refused and the
    // editor keeps its table and rows.
    editor->Bind(clubs[0].get(), true);
    EXPECT_TRUE(CLogCapture::Contains("Do not re-bind: " + connection + ": event.clubs"));
    EXPECT_EQ("drivers", Str(editor->GetTableName()));
    EXPECT_EQ((std::vector<std::string>{"Ann"}), ColumnTexts(*editor, "name"));
    // Another database is bound.
    editor->Bind(clubs[1].get(), true);
    EXPECT_EQ("clubs", Str(editor->GetTableName()));
    EXPECT_EQ(0u, editor->GetRowCount());
    // A null table changes nothing.
    editor->Bind(nullptr, true);
    EXPECT_EQ("clubs", Str(editor->GetTableName()));
}

TEST_F(EditorBindTest, BindLeavesTheDatabasesDurabilityAlone)
{
    const std::string synchronous = Pragma(0, "synchronous");
    const std::string journal = Pragma(0, "journal_mode");
    CLogCapture log;
    editor->Bind(drivers[0].get(), true);
    EXPECT_EQ(synchronous, Pragma(0, "synchronous"));
    EXPECT_EQ(journal, Pragma(0, "journal_mode"));
    EXPECT_NE("memory", journal);
    // Comparing values before and after would miss a setting that is changed and put back, so the
    // logged statements are checked as well.
    EXPECT_FALSE(CLogCapture::Contains("PRAGMA synchronous = OFF"));
    EXPECT_FALSE(CLogCapture::Contains("PRAGMA journal_mode = MEMORY"));
}

TEST_F(EditorBindTest, SettingsAreLoadedAndSavedOnlyOnceTheMainWindowIsPublished)
{
    // A stored state that hides section 1.
    {
        std::unique_ptr<CTableEditor> maker = MakeEditor(DriverColumns());
        maker->GetHeader()->hideSection(1);
        setSetting(kName, maker->GetHeaderState());
    }
    const QByteArray stored = getSetting(kName).toByteArray();

    // Not published: the default view, nothing stored back on the next bind.
    editor->Bind(drivers[0].get(), true);
    EXPECT_EQ("++++", SectionFlags(*editor));
    EXPECT_FALSE(editor->IsSettingsLoaded());
    // The font makes the current view differ from the stored state. Had the next bind saved it,
    // the stored bytes would no longer be equal.
    editor->SetFontSize(19, false);
    editor->Bind(drivers[1].get(), true);
    EXPECT_EQ(stored, getSetting(kName).toByteArray());
    EXPECT_EQ("++++", SectionFlags(*editor));

    // Published: the stored state is applied, and the next bind stores the current one first.
    std::unique_ptr<CTableEditor> later(new CTableEditor());
    later->setObjectName(kName);
    setPublishedMainWindow(mainWindow.get());
    later->Bind(drivers[0].get(), true);
    EXPECT_TRUE(later->IsSettingsLoaded());
    EXPECT_EQ("+-++", SectionFlags(*later));
    later->SetFontSize(21, false);
    const QByteArray before = later->GetHeaderState();
    later->Bind(drivers[1].get(), true);
    // Bind saves before it loads: font 21 reaches the store first and is then read back for the
    // new table, along with the hidden section 1.
    EXPECT_EQ(before, getSetting(kName).toByteArray());
    EXPECT_EQ(21, later->GetFontSize());
    EXPECT_EQ("+-++", SectionFlags(*later));
}

TEST(PublishedMainWindowTest, GoneWindowReadsAsNotPublished)
{
    TestApp();
    // This holds after other tests in the same process because their fixture's TearDown sets the
    // pointer back to null.
    EXPECT_EQ(nullptr, publishedMainWindow());
    std::unique_ptr<QWidget> window(new QWidget());
    setPublishedMainWindow(window.get());
    EXPECT_EQ(window.get(), publishedMainWindow());
    window.reset();
    EXPECT_EQ(nullptr, publishedMainWindow());
}

TEST_F(EditorBindTest, CrossReferenceResolvesTheOtherTablesColumns)
{
    editor->SetCrossReference("club", clubs[0].get(), "number", "name");
    editor->SetCrossReference("pos", clubs[0].get(), "pos", "");
    // A column name that the other table lacks gives index -1, as an empty name does. The
    // reference is stored all the same and no warning is shown.
    editor->SetCrossReference("name", clubs[0].get(), "missing", "club");
    const CTableEditor::CCrossReferences& refs = editor->GetCrossReferences();
    ASSERT_EQ(3u, refs.GetCount());
    const std::pair<const char*, std::pair<int, int>> expected[] = {
        {"club", {0, 1}}, {"pos", {3, -1}}, {"name", {-1, 2}}};
    for (const auto& e : expected)
    {
        const CTableEditor::SCrossReference* ref = refs.Find(CString(e.first));
        ASSERT_NE(nullptr, ref) << e.first;
        EXPECT_EQ(clubs[0].get(), ref->table);
        EXPECT_EQ(e.second.first, ref->keyIndex) << e.first;
        EXPECT_EQ(e.second.second, ref->displayIndex) << e.first;
    }
    EXPECT_TRUE(dialogs.warnings.empty());
}

// The model's own statement lines, whole.
int Statements(const std::string& sql)
{
    // Whole lines are compared because the plain SELECT is also the beginning of the filtered one,
    // and a search for part of a line would count both.
    const std::vector<std::string> texts = CLogCapture::Texts();
    return int(std::count(texts.begin(), texts.end(), sql));
}

TEST_F(EditorBindTest, EmptyFilterSelectsOnlyAfterAFilterWasSet)
{
    ASSERT_EQ("", Cli(paths[0], "INSERT INTO drivers VALUES (8, 'Bob', 'Kart', 2);"));
    editor->Bind(drivers[0].get(), true);
    CLogCapture log;
    editor->SetSqlFilter(CString());
    editor->RefreshFilter();
    EXPECT_EQ(0, CLogCapture::Count("SELECT"));
    editor->SetSqlFilter("number = 8");
    EXPECT_EQ((std::vector<std::string>{"Bob"}), ColumnTexts(*editor, "name"));
    EXPECT_EQ("number = 8", Str(editor->GetSqlFilter()));
    editor->RefreshFilter();
    // SetSqlFilter ran the statement once and RefreshFilter ran it again, although the filter had
    // not changed.
    EXPECT_EQ(2, Statements("SELECT * FROM drivers WHERE number = 8"));
    editor->SetSqlFilter(CString());
    EXPECT_EQ(1, Statements("SELECT * FROM drivers"));
    EXPECT_EQ(2u, editor->GetRowCount());
}
