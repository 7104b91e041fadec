// The table model bound to an SQLite table: what reaches the table (read back with the sqlite3
// CLI), what the view is told (Qt's model checker), the signals, and the warnings, which come
// only after the model's lock is free.

#include "common/database/CDataBaseHelper.h"
#include "common/database/CDataBaseSQLite3.h"
#include "tests/base/LogCapture.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/widgets/ModelTestKit.h"

#include <QComboBox>
#include <QSignalSpy>

namespace
{


CRows Drivers(std::initializer_list<CRow> list)
{
    CRows set;
    for (const CRow& row : list)
        set.AppendCopy(row);
    return set;
}

// Collects what the model's signals carry.
struct SSignals
{
    // The lambdas write through this, so the object must stay where it was built. Tests create it
    // after their preparations, so that it records just the operation under test.
    explicit SSignals(CTableEditorModel& model)
    {
        links[0] = QObject::connect(&model, &CTableEditorModel::RowInserted, [this](int i, CRow& row) {
            inserted.push_back(i);
            insertedNames.push_back(Std(row["name"].toString(CString())));
            insertedKeys.push_back(row["uid"].toInt());
        });
        links[1] = QObject::connect(&model, &CTableEditorModel::RowUpdated,
                                    [this](int i, CRow&) { updated.push_back(i); });
        links[2] = QObject::connect(&model, &CTableEditorModel::RowRemoved, [this](int i, CRow& row) {
            removed.push_back(i);
            removedNames.push_back(Std(row["name"].toString(CString())));
        });
    }
    // The connections have no receiver object whose end would cut them, and the model outlives a
    // collector that is local to a test or a loop pass. Left in place, they would write to a
    // destroyed object at the next signal.
    ~SSignals()
    {
        for (const QMetaObject::Connection& link : links)
            QObject::disconnect(link);
    }
    QMetaObject::Connection links[3];
    std::vector<int> inserted, updated, removed, insertedKeys;
    std::vector<std::string> insertedNames, removedNames;
};

class CBoundModelTest : public ::testing::Test
{
protected:
    // schema: SQL that the sqlite3 CLI runs on the file first (constraints the helper keeps).
    void Open(const std::string& schema = std::string())
    {
        // The schema runs before the connection is opened, so the helper finds the table there
        // with its constraints. A failed ASSERT leaves this function, not the test that called it.
        path = temp.File("event.db");
        if (!schema.empty())
            ASSERT_EQ("", Cli(path, schema));
        ASSERT_TRUE(db.Connect("event", path.c_str(), "", ""));
        table.reset(new CDataBaseHelper(&db, "drivers", KeyedDriverColumns()));
    }
    // Binding reads the rows that the table holds at that moment. What Put stores later is not
    // shown until the model reads again or is handed the rows.
    void Bind() { rig.Model().Bind(table.get(), true); }
    // Straight into the table, past the model.
    bool Put(CRow row) { return table->Insert(row); }
    // The CLI is a process of its own and sees committed data alone. A row reads as
    // uid|number|name, one to a line in key order, and an empty table gives an empty string.
    std::string Stored() { return Cli(path, "SELECT uid, number, name FROM drivers ORDER BY uid"); }
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (int i = 0; i < rig.Model().rowCount(); ++i)
            names.push_back(Std(rig.Model().GetRow(unsigned(i))["name"].toString(CString())));
        return names;
    }

    // The order of the members is the order of their lifetimes. They are destroyed from the bottom
    // up, so the model in rig goes before the helper it is bound to by raw pointer, the helper
    // before db, and the folder with the file last.
    CTempFolder temp;
    std::string path;
    CDataBaseSQLite3 db;
    std::unique_ptr<CDataBaseHelper> table;
    CModelRig rig;
    CRecordingDialogs dialogs{rig.model.get()};
};

const char* kUniqueNumbers =
    "CREATE TABLE drivers (uid INTEGER PRIMARY KEY AUTOINCREMENT, number INTEGER UNIQUE,"
    " name VARCHAR(255) NOT NULL, club VARCHAR(255));";

TEST_F(CBoundModelTest, InsertStoresTheRowAndCarriesTheKeyReadBack)
{
    Open();
    Bind();
    SSignals seen(rig.Model());
    CRow stored;
    int index = -1;
    // This form hands back the stored row with the key that the table gave it, and its index in
    // the model. The next insert passes no outputs, so index is still 0 below.
    ASSERT_TRUE(rig.Model().Insert(KeyedDriverRow(7, "Ann"), stored, &index));
    ASSERT_TRUE(rig.Model().Insert(KeyedDriverRow(9, "Bob")));
    EXPECT_EQ(0, index);
    EXPECT_EQ(1, stored["uid"].toInt());
    EXPECT_EQ("1|7|Ann\n2|9|Bob", Stored());
    EXPECT_EQ((std::vector<int>{0, 1}), seen.inserted);
    // The key is in the row by the time RowInserted goes out, so a slot can use uid at once.
    EXPECT_EQ((std::vector<int>{1, 2}), seen.insertedKeys);
    EXPECT_EQ(2, rig.Model().GetRow(1)["uid"].toInt());
    EXPECT_TRUE(dialogs.warnings.empty());
}

TEST_F(CBoundModelTest, RefusedInsertLeavesTheModelAsItWasAndWarnsAfterwards)
{
    Open(kUniqueNumbers);
    Bind();
    ASSERT_TRUE(rig.Model().Insert(KeyedDriverRow(7, "Ann")));
    CLogCapture log;
    SSignals seen(rig.Model());
    EXPECT_FALSE(rig.Model().Insert(KeyedDriverRow(7, "Bob")));
    // A single Insert that is refused adds nothing to the view and emits nothing, whereas
    // InsertRows appends the row that failed.
    EXPECT_EQ(1, rig.Model().rowCount());
    EXPECT_TRUE(seen.inserted.empty());
    EXPECT_EQ("1|7|Ann", Stored());
    ASSERT_EQ(1u, dialogs.warnings.size());
    EXPECT_TRUE(StartsWith(dialogs.warnings[0], "Insert row failed? Error = ")) << dialogs.warnings[0];
    EXPECT_NE(std::string::npos, dialogs.warnings[0].find("UNIQUE"));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Insert failed, error = "));
}

TEST_F(CBoundModelTest, UpdateAndDeleteReachTheTableForAUniqueRow)
{
    Open();
    ASSERT_TRUE(Put(KeyedDriverRow(7, "Ann")));
    ASSERT_TRUE(Put(KeyedDriverRow(9, "Bob")));
    Bind();
    ASSERT_EQ(2, rig.Model().rowCount());
    SSignals seen(rig.Model());
    // Update wants the former values beside the new ones. They have to fit one stored row, as two
    // matches would cancel the operation.
    const CRow old = rig.Model().GetRow(0);
    CRow changed(old);
    changed["name"] = CVariant(CString("Anna"));
    ASSERT_TRUE(rig.Model().Update(0, old, changed, false));
    EXPECT_EQ("1|7|Anna\n2|9|Bob", Stored());
    EXPECT_EQ((std::vector<int>{0}), seen.updated);
    EXPECT_EQ("Anna", Names()[0]);

    ASSERT_TRUE(rig.Model().removeRows(0, 1));
    EXPECT_EQ("2|9|Bob", Stored());
    EXPECT_EQ((std::vector<int>{0}), seen.removed);
    EXPECT_EQ((std::vector<std::string>{"Bob"}), Names());
    EXPECT_TRUE(dialogs.warnings.empty());
}

TEST_F(CBoundModelTest, IdenticalRowsRefuseUpdateAndDeleteWithTheirCount)
{
    // Without a key column two rows can hold the same values.
    path = temp.File("event.db");
    ASSERT_TRUE(db.Connect("event", path.c_str(), "", ""));
    // Takes the key column out. Open is not used here because it would build the table with that
    // key.
    CRow columns = KeyedDriverColumns().WithoutColumns(0, 1);
    table.reset(new CDataBaseHelper(&db, "drivers", columns));
    ASSERT_TRUE(Put(KeyedDriverRow(7, "Ann")));
    ASSERT_TRUE(Put(KeyedDriverRow(7, "Ann")));
    Bind();
    ASSERT_EQ(2, rig.Model().rowCount());
    CLogCapture log;
    SSignals seen(rig.Model());
    const CRow old = rig.Model().GetRow(1);
    CRow changed(old);
    changed["name"] = CVariant(CString("Anna"));
    EXPECT_FALSE(rig.Model().Update(1, old, changed, false));
    // The result is true although nothing was deleted: the range was valid, and the refusal shows
    // in the warning. Update and removal are cancelled one after the other, hence two equal
    // warnings.
    EXPECT_TRUE(rig.Model().removeRows(0, 1));
    EXPECT_EQ("2", Cli(path, "SELECT count(*) FROM drivers WHERE name = 'Ann'"));
    EXPECT_EQ((std::vector<std::string>{"Ann", "Ann"}), Names());
    EXPECT_TRUE(seen.updated.empty());
    EXPECT_TRUE(seen.removed.empty());
    EXPECT_EQ((std::vector<std::string>{"Operation cancelled; Selection count = 2",
                                        "Operation cancelled; Selection count = 2"}),
              dialogs.warnings);
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Operation cancelled; Selection count = 2"));
    EXPECT_TRUE(CLogCapture::Contains("Delete failed, duplicates:"));
}

struct SFailingRow
{
    // The constraint that the row breaks when it stands second in a batch, after a row that is
    // stored and before one that is not tried.
    const char* what;
    CRow second;
};

// The parameter is an index into the cases of the test body, so the values given to the suite must
// stay within that array: 0 and 1 for two entries.
class CInsertRowsFailure : public CBoundModelTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(CInsertRowsFailure, StoresTheRowsBeforeAndAppendsTheFailedOneOnly)
{
    const SFailingRow cases[] = {
        {"UNIQUE", KeyedDriverRow(7, "Bob")},
        {"NOT NULL or CHECK", KeyedDriverRow(8, "")},
    };
    const SFailingRow& c = cases[GetParam()];
    // An empty name breaks CHECK if it arrives as empty text and NOT NULL if it arrives as null,
    // so the second case is refused either way.
    Open("CREATE TABLE drivers (uid INTEGER PRIMARY KEY AUTOINCREMENT, number INTEGER UNIQUE,"
         " name VARCHAR(255) NOT NULL CHECK (name <> ''), club VARCHAR(255));");
    ASSERT_TRUE(Put(KeyedDriverRow(1, "Old")));
    Bind();
    CLogCapture log;
    SSignals seen(rig.Model());
    // Ann is stored with key 2 and stays stored. The second row is refused, yet it is appended to
    // the view and signalled, and Cid is not tried. So the table ends with 2 rows and the model
    // with 3.
    CRows batch = Drivers({KeyedDriverRow(7, "Ann"), c.second, KeyedDriverRow(9, "Cid")});
    EXPECT_FALSE(rig.Model().InsertRows(batch)) << c.what;
    EXPECT_EQ("1|1|Old\n2|7|Ann", Stored()) << c.what;
    EXPECT_EQ(3, rig.Model().rowCount());
    EXPECT_EQ((std::vector<int>{1, 2}), seen.inserted);
    EXPECT_EQ(Std(CRow(c.second)["name"].toString(CString())), Names()[2]);
    ASSERT_EQ(1u, dialogs.warnings.size());
    EXPECT_TRUE(StartsWith(dialogs.warnings[0], "Insert rows failed? Error = ")) << dialogs.warnings[0];
    // Some database text must follow the prefix; its wording depends on the constraint and is left
    // open.
    EXPECT_GT(dialogs.warnings[0].size(), std::string("Insert rows failed? Error = ").size());
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Insert failed, error = "));
}

INSTANTIATE_TEST_SUITE_P(Constraints, CInsertRowsFailure, ::testing::Values(0, 1));

TEST_F(CBoundModelTest, InsertRowsStoresEveryRowAndRefillsTheLinkedCombos)
{
    Open();
    Bind();
    QComboBox names;
    // The combo takes its items from the name column. InsertRows has to refill it by itself, as no
    // Refresh follows.
    rig.Model().AddLinkedCombo(&names, QStringLiteral("name"));
    SSignals seen(rig.Model());
    CRows batch = Drivers({KeyedDriverRow(7, "Ann"), KeyedDriverRow(8, "Bob"), KeyedDriverRow(9, "Cid")});
    ASSERT_TRUE(rig.Model().InsertRows(batch));
    EXPECT_EQ("1|7|Ann\n2|8|Bob\n3|9|Cid", Stored());
    EXPECT_EQ((std::vector<int>{1, 2, 3}), seen.insertedKeys);
    EXPECT_EQ(3, names.count());
    EXPECT_EQ(QStringLiteral("Cid"), names.itemText(2));
    EXPECT_EQ(3, rig.Model().GetRow(2)["uid"].toInt());
    // An empty set is done at once, the view told nothing.
    QSignalSpy inserting(rig.model.get(), &QAbstractItemModel::rowsAboutToBeInserted);
    CRows none;
    EXPECT_TRUE(rig.Model().InsertRows(none));
    EXPECT_EQ(0, inserting.count());
}

TEST_F(CBoundModelTest, AppendStoredRowsShowsRowsTheCallerStoredWithoutWritingThemAgain)
{
    Open();
    Bind();
    // Stored after Bind, so the table has both rows while the model still shows none.
    ASSERT_TRUE(Put(KeyedDriverRow(7, "Ann")));
    ASSERT_TRUE(Put(KeyedDriverRow(8, "Bob")));
    SSignals seen(rig.Model());
    QSignalSpy inserting(rig.model.get(), &QAbstractItemModel::rowsInserted);
    CRows stored = Drivers({KeyedDriverRow(7, "Ann"), KeyedDriverRow(8, "Bob")});
    // The caller supplies the keys that the table gave, 1 and 2, and the signals carry them on.
    stored.data[0]["uid"] = CVariant(1);
    stored.data[1]["uid"] = CVariant(2);
    rig.Model().AppendStoredRows(stored);
    EXPECT_EQ("1|7|Ann\n2|8|Bob", Stored());
    EXPECT_EQ((std::vector<std::string>{"Ann", "Bob"}), Names());
    EXPECT_EQ((std::vector<int>{0, 1}), seen.inserted);
    EXPECT_EQ((std::vector<int>{1, 2}), seen.insertedKeys);
    // One rowsInserted covers the whole set; its arguments are parent, first and last row, here 0
    // and 1. RowInserted still goes out once per row. The empty set below adds no signal, so the
    // count stays at 1.
    ASSERT_EQ(1, inserting.count());
    EXPECT_EQ(0, inserting.at(0).at(1).toInt());
    EXPECT_EQ(1, inserting.at(0).at(2).toInt());
    CRows none;
    rig.Model().AppendStoredRows(none);
    EXPECT_EQ(1, inserting.count());
    EXPECT_TRUE(dialogs.warnings.empty());
}

TEST_F(CBoundModelTest, InsertRowsJoinsTheCallersTransaction)
{
    Open();
    Bind();
    struct SCase
    {
        bool commit;
        const char* stored;
    };
    // The rollback first: it gives the keys back, so the commit stores keys 1 and 2.
    for (const SCase& c : {SCase{false, ""}, SCase{true, "1|7|Ann\n2|8|Bob"}})
    {
        // The pass before leaves its two rows in the view although they were rolled back. Reading
        // the empty table again lets both passes start without rows.
        rig.Model().Refresh();
        {
            // The transaction is open on the same db before InsertRows starts, so a success there
            // must not commit: the CLI still finds no row until the caller decides.
            CDataBaseTransaction batch(&db);
            ASSERT_TRUE(batch.IsActive());
            CRows rows = Drivers({KeyedDriverRow(7, "Ann"), KeyedDriverRow(8, "Bob")});
            ASSERT_TRUE(rig.Model().InsertRows(rows));
            // Nothing is on the disk before the outermost commit.
            EXPECT_EQ("", Stored());
            if (c.commit)
                EXPECT_TRUE(batch.Commit());
            else
                EXPECT_TRUE(batch.Rollback());
        }
        EXPECT_EQ(c.stored, Stored()) << c.commit;
        // What a failed batch leaves in the view is its caller's business.
        EXPECT_EQ(2, rig.Model().rowCount());
    }
}

TEST_F(CBoundModelTest, AFailedCommitTakesTheAppendedRowsOutAgain)
{
    // A deferred foreign key fails only when the transaction commits.
    Open("CREATE TABLE teams (name VARCHAR(255) PRIMARY KEY); INSERT INTO teams VALUES ('Kart');"
         "CREATE TABLE drivers (uid INTEGER PRIMARY KEY AUTOINCREMENT, number INTEGER,"
         " name VARCHAR(255), club VARCHAR(255) REFERENCES teams(name) DEFERRABLE INITIALLY DEFERRED);");
    ASSERT_TRUE(table->execSql("PRAGMA foreign_keys = ON"));
    ASSERT_TRUE(Put(KeyedDriverRow(1, "Old")));
    Bind();
    QComboBox names;
    rig.Model().AddLinkedCombo(&names, QStringLiteral("name"));
    rig.Model().Refresh();
    SSignals seen(rig.Model());
    // Nobody is not in teams, where Kart is the single entry. The check waits for the commit, so
    // both inserts go through and are signalled first.
    CRows batch = Drivers({KeyedDriverRow(7, "Ann"), KeyedDriverRow(8, "Bob", "Nobody")});
    EXPECT_FALSE(rig.Model().InsertRows(batch));
    EXPECT_EQ("1|1|Old", Stored());
    EXPECT_EQ((std::vector<std::string>{"Old"}), Names());
    // Both rows were announced before the commit and are taken back after it failed, under the
    // same positions. A row refused midway is different: there the rows before it stay stored.
    EXPECT_EQ((std::vector<int>{1, 2}), seen.inserted);
    EXPECT_EQ((std::vector<int>{1, 2}), seen.removed);
    EXPECT_EQ(1, names.count());
    ASSERT_EQ(1u, dialogs.warnings.size());
    EXPECT_TRUE(StartsWith(dialogs.warnings[0], "Insert rows failed? Error = ")) << dialogs.warnings[0];
    EXPECT_NE(std::string::npos, dialogs.warnings[0].find("FOREIGN KEY")) << dialogs.warnings[0];
}

TEST_F(CBoundModelTest, RemoveRowsStopsAtTheFirstRowTheTableRefuses)
{
    Open("CREATE TABLE drivers (uid INTEGER PRIMARY KEY AUTOINCREMENT, number INTEGER,"
         " name VARCHAR(255), club VARCHAR(255));"
         "CREATE TRIGGER keep BEFORE DELETE ON drivers WHEN old.name = 'Keep'"
         " BEGIN SELECT RAISE(ABORT, 'kept by trigger'); END;");
    struct SCase
    {
        const char* name;
        // With a fixed count of 3 the range is rows 2 to 4. When Keep is at row 3, C at 2 is
        // deleted, the refusal ends the run, and E at 4 stays although the trigger would let it
        // go.
        int start;
        std::vector<const char*> names; // rows 0 .. 4
        std::vector<int> removed;
        std::vector<std::string> left;
    };
    const SCase cases[] = {
        {"second of the range refused", 2, {"A", "B", "C", "Keep", "E"}, {2}, {"A", "B", "Keep", "E"}},
        {"first of the range refused", 2, {"A", "B", "Keep", "D", "E"}, {}, {"A", "B", "Keep", "D", "E"}},
        {"whole range", 2, {"A", "B", "C", "D", "E"}, {2, 3, 4}, {"A", "B"}},
    };
    for (const SCase& c : cases)
    {
        // The trigger has to go first, or it would refuse to delete the Keep row that the pass
        // before left. It is created again before the new rows are stored.
        ASSERT_TRUE(table->execSql("DROP TRIGGER keep"));
        ASSERT_TRUE(table->execSql("DELETE FROM drivers"));
        ASSERT_TRUE(table->execSql("CREATE TRIGGER keep BEFORE DELETE ON drivers WHEN old.name = 'Keep'"
                                   " BEGIN SELECT RAISE(ABORT, 'kept by trigger'); END;"));
        for (size_t i = 0; i < c.names.size(); ++i)
            ASSERT_TRUE(Put(KeyedDriverRow(int(i), c.names[i])));
        // Binding again replaces the rows of the last case with the five new ones.
        Bind();
        dialogs.warnings.clear();
        SSignals seen(rig.Model());
        QSignalSpy removing(rig.model.get(), &QAbstractItemModel::rowsRemoved);
        EXPECT_TRUE(rig.Model().removeRows(c.start, 3)) << c.name;
        EXPECT_EQ(c.removed, seen.removed) << c.name;
        EXPECT_EQ(c.left, Names()) << c.name;
        EXPECT_EQ(std::to_string(c.left.size()), Cli(path, "SELECT count(*) FROM drivers")) << c.name;
        // The deleted rows lie next to each other, so the view gets one rowsRemoved for them, and
        // none if the first row is refused already.
        EXPECT_EQ(c.removed.empty() ? 0 : 1, removing.count()) << c.name;
        // Two rows left means that the whole range went, which is the one case without a refusal.
        if (c.left.size() == 2)
        {
            EXPECT_TRUE(dialogs.warnings.empty());
        }
        else
        {
            ASSERT_EQ(1u, dialogs.warnings.size()) << c.name;
            EXPECT_EQ("Delete row failed? Error = kept by trigger", dialogs.warnings[0]) << c.name;
        }
    }
    // A range past the end changes nothing.
    EXPECT_FALSE(rig.Model().removeRows(1, 5));
    // Relies on the whole range being the last case: it leaves A and B, and five rows from row 1
    // reach past them.
    EXPECT_EQ(2, rig.Model().rowCount());
}

TEST_F(CBoundModelTest, ClearDeletesEveryRowOfTheTable)
{
    Open();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(Put(KeyedDriverRow(i, "Ann")));
    Bind();
    rig.Model().HilightRow(1, Qt::red);
    SSignals seen(rig.Model());
    // On a bound model this empties the table as well as the view. The signals name the rows by
    // their positions before the removal, 0 to 3.
    rig.Model().Clear();
    EXPECT_EQ(0, rig.Model().rowCount());
    EXPECT_EQ(-1, rig.Model().GetHighlightedRow());
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), seen.removed);
    EXPECT_EQ("0", Cli(path, "SELECT count(*) FROM drivers"));
}

TEST_F(CBoundModelTest, SetSqlFilterSelectsByTheGivenCondition)
{
    Open();
    // Names run from A for 1 to D for 4. The temporary string lives until the end of the full
    // expression, so its c_str is valid throughout Put.
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(Put(KeyedDriverRow(i, std::string(1, char('A' + i - 1)).c_str())));
    Bind();
    struct SCase
    {
        const char* where;
        std::vector<std::string> names;
        bool fails;
    };
    // The condition follows WHERE as it stands, so it may bring its own ORDER BY: numbers above 2
    // in descending order give D, then C. An empty one leaves WHERE out. No match is a valid
    // result without a warning; the broken condition empties the model too, but warns.
    const SCase cases[] = {
        {"", {"A", "B", "C", "D"}, false},
        {"number > 2 ORDER BY number DESC", {"D", "C"}, false},
        {"number > 9", {}, false},
        {"number >", {}, true},
    };
    for (const SCase& c : cases)
    {
        CLogCapture log;
        // The warnings belong to the fixture and would add up over the cases.
        dialogs.warnings.clear();
        rig.Model().SetSqlFilter(CString(c.where));
        EXPECT_EQ(c.names, Names()) << c.where;
        std::string statement = "SELECT * FROM drivers";
        if (*c.where)
            statement += std::string(" WHERE ") + c.where;
        EXPECT_TRUE(CLogCapture::Contains(statement)) << c.where;
        ASSERT_EQ(c.fails ? 1u : 0u, dialogs.warnings.size()) << c.where;
        if (c.fails)
            EXPECT_TRUE(StartsWith(dialogs.warnings[0], "SetSqlFilter failed? Error = ")) << dialogs.warnings[0];
    }
}

TEST_F(CBoundModelTest, AFailedSelectWarnsAndLeavesTheModelEmpty)
{
    Open();
    ASSERT_TRUE(Put(KeyedDriverRow(7, "Ann")));
    Bind();
    ASSERT_EQ(1, rig.Model().rowCount());
    // The table goes through another process while the model still shows Ann. The next Refresh
    // finds nothing to select from, and the model drops its row instead of keeping old data.
    ASSERT_EQ("", Cli(path, "DROP TABLE drivers"));
    rig.Model().Refresh();
    EXPECT_EQ(0, rig.Model().rowCount());
    ASSERT_EQ(1u, dialogs.warnings.size());
    EXPECT_EQ("Select failed? Error = no such table: drivers", dialogs.warnings[0]);
}

TEST_F(CBoundModelTest, HandlersRunWhileTheModelIsFreeAndMayChangeIt)
{
    Open("CREATE TABLE drivers (uid INTEGER PRIMARY KEY AUTOINCREMENT, number INTEGER UNIQUE,"
         " name VARCHAR(255), club VARCHAR(255));");
    Bind();
    // A slot of the signal runs inside the operation and sees the row in place.
    std::vector<std::string> seenInside;
    QObject::connect(rig.model.get(), &CTableEditorModel::RowInserted, [&](int i, CRow&) {
        // The signal goes out with the model's lock held and the row in place, so GetRow must work
        // from a slot in spite of that lock.
        EXPECT_TRUE(rig.Model().IsLocked());
        seenInside.push_back(Std(rig.Model().GetRow(unsigned(i))["name"].toString(CString())));
    });
    // The warning's own handlers re-read the table, as the pump would in a modal loop.
    int refreshed = 0;
    // InsertRows has to give up its lock before it warns, as this handler changes the model from
    // inside the warning. The table holds Ann alone, so the re-read removes Bob, who was refused
    // but appended and signalled.
    dialogs.onWarning = [&] {
        rig.Model().Refresh();
        ++refreshed;
    };
    CRows batch = Drivers({KeyedDriverRow(7, "Ann"), KeyedDriverRow(7, "Bob"), KeyedDriverRow(9, "Cid")});
    EXPECT_FALSE(rig.Model().InsertRows(batch));
    EXPECT_EQ((std::vector<std::string>{"Ann", "Bob"}), seenInside);
    EXPECT_EQ(1, refreshed);
    EXPECT_EQ((std::vector<std::string>{"Ann"}), Names());
    EXPECT_FALSE(rig.Model().IsLocked());
}

TEST_F(CBoundModelTest, LinkedCombosFollowTheRows)
{
    Open();
    ASSERT_TRUE(Put(KeyedDriverRow(7, "Ann")));
    ASSERT_TRUE(Put(KeyedDriverRow(8, "Bob")));
    QComboBox names;
    // Not a name in the table: Bind must replace the items of the combo, not add to them.
    names.addItem(QStringLiteral("stale"));
    rig.Model().AddLinkedCombo(&names, QStringLiteral("name"));
    auto items = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < names.count(); ++i)
            out.push_back(Std(names.itemText(i)));
        return out;
    };
    Bind();
    EXPECT_EQ((std::vector<std::string>{"Ann", "Bob"}), items());
    ASSERT_TRUE(rig.Model().Insert(KeyedDriverRow(9, "Cid")));
    EXPECT_EQ((std::vector<std::string>{"Ann", "Bob", "Cid"}), items());
    // The keyed form changes the row whose number is 8, so Bob becomes Bo and the combo follows
    // without a Refresh.
    ASSERT_TRUE(rig.Model().Update(CString("number"), CVariant(8), CString("name"), CVariant(CString("Bo")), false));
    EXPECT_EQ((std::vector<std::string>{"Ann", "Bo", "Cid"}), items());
    ASSERT_TRUE(rig.Model().removeRows(0, 1));
    EXPECT_EQ((std::vector<std::string>{"Bo", "Cid"}), items());
    // The combo does not follow a filter or a sort: Bo stays on offer though the filter leaves him
    // out, and the items keep their order.
    rig.Model().SetSqlFilter(CString("number = 9"));
    EXPECT_EQ((std::vector<std::string>{"Bo", "Cid"}), items());
    rig.Model().sort(1, Qt::DescendingOrder);
    EXPECT_EQ((std::vector<std::string>{"Bo", "Cid"}), items());
    // Neither the filter nor the sort wrote to the table; it holds the two rows that the removal
    // left.
    EXPECT_EQ("2|8|Bo\n3|9|Cid", Stored());
}

} // namespace
