// The table model's transfers: the bytes of a row drag (against the row forms' own golden
// bytes), what a drop does with equal and with other column definitions, and the CSV export
// and import read and written by Python's csv module.

#include "common/base/CFile.h"
#include "common/database/CDataBaseHelper.h"
#include "common/database/CDataBaseSQLite3.h"
#include "common/widgets/RowDrag.h"
#include "tests/widgets/EditorTestKit.h"
#include "tests/widgets/ModelTestKit.h"

#include <QMimeData>

namespace
{

// The one-column definitions "Card ID" / "idcard" whose full stream form the row tests pin.
CRow CardColumns()
{
    CRow columns;
    columns.Append(CString("Card ID"), CString("idcard"), CVariant::string);
    return columns;
}

// Written out by hand and not produced by the stream code, so that a change in the format shows up
// as a difference. Drags pass between programs in this form, and the order of the fields is part
// of it.
const std::vector<unsigned char> kCardColumnsBytes = {
    0x00, 0x01,                              // one column
    0x02, 0x00, 0x00, 0x00, 0x00, 0x00,      // empty string value
    0x00, 0x00,                              // alignment, emphasis
    'C', 'a', 'r', 'd', ' ', 'I', 'D', '\n', // caption
    'i', 'd', 'c', 'a', 'r', 'd', '\n',      // name
    '\n', '\n',                              // format, display text
    0x00, 0x00, 0x00, 0x00,                  // no extra texts
    0x00, 0x01, 0x00,                        // hidden, editable, required
    0x01};                                   // colour white


// Rows keep the order of the list and equal rows both stay, which the drop tests count on. The
// columns become the header even if the list is empty.
CRows Set(const CRow& columns, std::initializer_list<CRow> list)
{
    CRows set(columns);
    for (const CRow& row : list)
        set.Append(row);
    return set;
}

// Converted to unsigned char, so that bytes from 0x80 up compare equal to the unsigned literals
// where char is signed.
std::vector<unsigned char> Bytes(const QByteArray& bytes)
{
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// The caller owns the result; the tests put it in a unique_ptr. The type has to be the one that
// the model's mimeTypes names, or the drop is refused unread.
QMimeData* DragData(const CByteArray& bytes)
{
    QMimeData* mime = new QMimeData();
    mime->setData(QStringLiteral("application/octet-stream"), toQByteArray(bytes));
    return mime;
}

// What DroppedRows carried.
struct SDrops
{
    explicit SDrops(CTableEditorModel& model)
    {
        // The lambda runs while the signal is being emitted, so the lists are filled when
        // dropMimeData returns. The rows come by reference and what is needed of them is copied
        // here.
        link = QObject::connect(&model, &CTableEditorModel::DroppedRows, [this](CString& title, CRows& rows) {
            titles.push_back(Std(title));
            counts.push_back(int(rows.GetCount()));
            // An empty set has no data[0] to read.
            if (rows.GetCount() > 0)
                firstNames.push_back(Std(rows.data[0]["name"].toString(CString())));
        });
    }
    // The lambda holds a pointer to this object and has no context object that would end the
    // connection. The model outlives the recorder, so without this line a later drop would write
    // into a dead object.
    ~SDrops() { QObject::disconnect(link); }
    QMetaObject::Connection link;
    std::vector<std::string> titles, firstNames;
    std::vector<int> counts;
};

class CModelDragTest : public ::testing::Test
{
protected:
    CModelDragTest()
    {
        owner.setObjectName(QStringLiteral("drivers"));
        // The name of the model's parent is what a drag carries as its source, hence the "drivers"
        // line in the expected bytes.
        rig.model->setParent(&owner);
    }
    // Reads through GetRow in the model's order, so it shows where rows were added as well as
    // which.
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (int i = 0; i < rig.Model().rowCount(); ++i)
            names.push_back(Std(rig.Model().GetRow(unsigned(i))["name"].toString(CString())));
        return names;
    }

    QObject owner; // outlives the model, which leaves it when the rig deletes it
    CModelRig rig;
    // Stands in for the file and message dialogs: it notes each call and answers with fileName and
    // answer. Unless a test sets answer, the import question is accepted.
    CAnsweringDialogs dialogs;
};

TEST_F(CModelDragTest, DragBytesAreTheSourceLineTheFullDefinitionsAndTheRowsValuesOnly)
{
    rig.Model().SetColumns(CardColumns());
    CRows cards(CardColumns());
    for (const char* id : {"A1", "B22"})
    {
        CRow row;
        row["idcard"] = CVariant(CString(id));
        cards.Append(row);
    }
    rig.Model().SetData(cards);
    // A row selection lists a row's cells in turn; a row listed again later travels again.
    const QModelIndexList indexes = {rig.model->At(0, 0), rig.model->At(0, 0), QModelIndex(),
                                     rig.model->At(1, 0), rig.model->At(0, 0)};
    // The five indexes give three rows. The second (0, 0) repeats the row before it and is
    // dropped, the invalid index is skipped, and the last (0, 0) follows row 1 and counts again:
    // A1, B22, A1. The caller owns the returned object.
    std::unique_ptr<QMimeData> mime(rig.Model().mimeData(indexes));
    ASSERT_TRUE(mime);
    EXPECT_EQ(QStringList{QStringLiteral("application/octet-stream")}, mime->formats());

    std::vector<unsigned char> expected = {'d', 'r', 'i', 'v', 'e', 'r', 's', '\n'};
    // The full definitions go in once, ahead of the rows, which then carry their values without
    // captions or names.
    expected.insert(expected.end(), kCardColumnsBytes.begin(), kCardColumnsBytes.end());
    const std::vector<unsigned char> rows = {
        0x00, 0x00, 0x00, 0x03,                                     // three rows
        0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 'A', '1',   // "A1"
        0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03, 'B', '2', '2',
        0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 'A', '1'};
    expected.insert(expected.end(), rows.begin(), rows.end());
    EXPECT_EQ(expected, Bytes(mime->data(QStringLiteral("application/octet-stream"))));
    EXPECT_EQ(QStringList{QStringLiteral("application/octet-stream")}, rig.Model().mimeTypes());
}

TEST_F(CModelDragTest, DragBytesReadBackWhateverTheSourceName)
{
    // The source name ends at the first line feed, so an empty name, UTF-8 bytes, blanks and a
    // lone carriage return all have to come back as they were.
    for (const char* name : {"", "J\xc3\xb6rg's table", "\r"})
    {
        CRows set = Set(KeyedDriverColumns(), {KeyedDriverRow(7, "Ann"), KeyedDriverRow(9, "Bob")});
        const CByteArray bytes = WriteRowDrag(CString(name), KeyedDriverColumns(), set);
        // Filled beforehand, so that the empty name shows that ReadRowDrag really writes the
        // source.
        CString source("unchanged");
        CRows back;
        ASSERT_TRUE(ReadRowDrag(bytes, source, back)) << name;
        EXPECT_EQ(name, Std(source));
        // Fatal, because the lines below read the second row.
        ASSERT_EQ(2u, back.GetCount());
        EXPECT_EQ("Bob", Std(back.data[1]["name"].toString(CString())));
        EXPECT_EQ(9, back.data[1]["number"].toInt());
        // Column 1 comes after the key column. Its caption shows that the definitions travelled
        // along and not just the names.
        EXPECT_EQ("Number", Std(back.Header().GetColumn(1).caption));
    }
}

TEST_F(CModelDragTest, UnreadableDropsAreRefusedAndChangeNothing)
{
    rig.Model().SetColumns(KeyedDriverColumns());
    rig.Model().SetData(Set(KeyedDriverColumns(), {KeyedDriverRow(1, "Ann")}));
    SDrops drops(rig.Model());
    // One complete drag of one row, from which the cut cases are taken. The same bytes also serve
    // as the good drop further down.
    const CByteArray whole =
        WriteRowDrag(CString("other"), KeyedDriverColumns(), Set(KeyedDriverColumns(), {KeyedDriverRow(2, "Bob")}));
    // Five letters and the line feed, so the definitions start at offset 6.
    const unsigned nameEnd = 6; // "other\n"
    struct SCase
    {
        const char* what;
        CByteArray bytes;
    };
    // Each cut ends the bytes at a later stage of reading: the name, the definitions, the row
    // count, the values. A drag that lacks just its last byte has to be refused as a whole, with
    // no row taken over.
    std::vector<SCase> cases = {
        {"nothing", CByteArray()},
        {"no line end", CByteArray("other", 5)},
        {"name only", CByteArray(whole.data, nameEnd)},
        {"definitions without columns", WriteRowDrag(CString("other"), CRow(), CRows())},
        {"definitions cut", CByteArray(whole.data, nameEnd + 9)},
        {"row count cut", CByteArray(whole.data, whole.count - 20)},
        {"last byte missing", CByteArray(whole.data, whole.count - 1)},
    };
    for (const SCase& c : cases)
    {
        std::unique_ptr<QMimeData> mime(DragData(c.bytes));
        // Row and column -1 with an invalid parent is how Qt reports a drop on the view's empty
        // area.
        EXPECT_FALSE(rig.Model().dropMimeData(mime.get(), Qt::CopyAction, -1, -1, QModelIndex())) << c.what;
    }
    // Another type is not for the model; the ignore action is answered without reading.
    QMimeData text;
    text.setText(QStringLiteral("Bob"));
    EXPECT_FALSE(rig.Model().dropMimeData(&text, Qt::CopyAction, 0, 0, QModelIndex()));
    std::unique_ptr<QMimeData> good(DragData(whole));
    // True although nothing is inserted, even for readable bytes: the ignore action asks for
    // nothing to be done.
    EXPECT_TRUE(rig.Model().dropMimeData(good.get(), Qt::IgnoreAction, 0, 0, QModelIndex()));
    // Checked once after the whole series, so a row slipping in at any of the drops would show
    // here. No dialog appeared either: a refused drop is silent.
    EXPECT_EQ((std::vector<std::string>{"Ann"}), Names());
    EXPECT_TRUE(drops.titles.empty());
    EXPECT_TRUE(dialogs.calls.empty());
}

class CBoundDropTest : public CModelDragTest
{
protected:
    // A method and not the constructor, because ASSERT_TRUE returns from its function and so needs
    // one that returns void. Each test has to call it first, and its tests rely on Ann being there
    // with key 1.
    void Open()
    {
        path = temp.File("event.db");
        ASSERT_TRUE(db.Connect("event", path.c_str(), "", ""));
        table.reset(new CDataBaseHelper(&db, "drivers", KeyedDriverColumns()));
        CRow ann = KeyedDriverRow(1, "Ann");
        ASSERT_TRUE(table->Insert(ann));
        // Ann is inserted before binding, and the row count below shows that Bind loads what the
        // table already holds.
        rig.Model().Bind(table.get(), true);
        ASSERT_EQ(1, rig.Model().rowCount());
    }
    // Asks by the file's path and not through db, so it shows what has reached the database file.
    // A line is key, number and name with bars between.
    std::string Stored() { return Cli(path, "SELECT uid, number, name FROM drivers ORDER BY uid"); }

    CTempFolder temp;
    std::string path;
    CDataBaseSQLite3 db;
    // Holds a pointer to db, so it is declared after it and destroyed before it.
    std::unique_ptr<CDataBaseHelper> table;
};

TEST_F(CBoundDropTest, EqualDefinitionsAppendTheRowsAtTheEndAndStoreThem)
{
    Open();
    SDrops drops(rig.Model());
    // Keys of the source's table travel too; the table gives the rows keys of its own.
    CRow bob = KeyedDriverRow(2, "Bob");
    // The same key as Ann's in the target table. Were it kept, the insert would clash with her row
    // or replace it; the stored rows show that Bob got key 2.
    bob["uid"] = CVariant(1);
    const CByteArray bytes =
        WriteRowDrag(CString("results"), KeyedDriverColumns(), Set(KeyedDriverColumns(), {bob, KeyedDriverRow(1, "Ann")}));
    // Wherever it lands: on the first row, between rows, after the last.
    const int rows[] = {0, 1, -1};
    for (int row : rows)
    {
        std::unique_ptr<QMimeData> mime(DragData(bytes));
        EXPECT_TRUE(rig.Model().dropMimeData(mime.get(), Qt::CopyAction, row, 0, QModelIndex())) << row;
    }
    // One row at the start and two from each of three drops make seven. The drop position 0 or 1
    // makes no difference, as new rows go to the end each time.
    EXPECT_EQ((std::vector<std::string>{"Ann", "Bob", "Ann", "Bob", "Ann", "Bob", "Ann"}), Names());
    EXPECT_EQ("1|1|Ann\n2|2|Bob\n3|1|Ann\n4|2|Bob\n5|1|Ann\n6|2|Bob\n7|1|Ann", Stored());
    // The model's own row carries the key that the table gave out, so a later edit of it can find
    // its record.
    EXPECT_EQ(7, rig.Model().GetRow(6)["uid"].toInt());
    EXPECT_TRUE(drops.titles.empty());
    EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(CBoundDropTest, OtherDefinitionsOnlyRaiseDroppedRows)
{
    Open();
    struct SCase
    {
        const char* what;
        // Turns a fresh copy of the table's columns into ones that differ in a single respect.
        std::function<void(CRow&)> change;
    };
    // Caption and alignment count as much as names and number of columns: definitions that merely
    // look different are already other definitions.
    const SCase cases[] = {
        {"a column fewer", [](CRow& c) { c = c.WithoutColumns(3, 1); }},
        {"a column more", [](CRow& c) { c.Append(CString("Laps"), CString("laps"), CVariant::number); }},
        {"another caption", [](CRow& c) { c.GetColumn(2).caption = "Driver"; }},
        {"another name", [](CRow& c) { c.GetColumn(2).name = "driver"; }},
        {"another alignment", [](CRow& c) { c.GetColumn(1).alignment = 2; }},
    };
    for (const SCase& c : cases)
    {
        // A new recorder for each case, so titles and counts start empty and hold that case's drop
        // alone.
        SDrops drops(rig.Model());
        CRow columns = KeyedDriverColumns();
        c.change(columns);
        CRow row;
        row["name"] = CVariant(CString("Bob"));
        // Set under both names because one case renames the column to "driver"; whichever of the
        // two exists then has a value.
        row["driver"] = CVariant(CString("Bob"));
        const CByteArray bytes = WriteRowDrag(CString("list"), columns, Set(columns, {row, row}));
        std::unique_ptr<QMimeData> mime(DragData(bytes));
        // True, since the drop was accepted and passed on: what to do with the rows is left to
        // whoever listens to DroppedRows. The model and the table stay as they were.
        EXPECT_TRUE(rig.Model().dropMimeData(mime.get(), Qt::CopyAction, 0, 0, QModelIndex())) << c.what;
        EXPECT_EQ(std::vector<std::string>{"list"}, drops.titles) << c.what;
        EXPECT_EQ(std::vector<int>{2}, drops.counts) << c.what;
    }
    EXPECT_EQ(std::vector<std::string>{"Ann"}, Names());
    EXPECT_EQ("1|1|Ann", Stored());
    EXPECT_TRUE(dialogs.calls.empty());
}

// ---- CSV ----

class CCsvTest : public CModelDragTest
{
protected:
    CCsvTest() { rig.Model().SetColumns(KeyedDriverColumns()); }
    std::string File(const char* name) { return temp.File(name); }
    // A file that cannot be read gives "(none)", which tells it apart from an empty file.
    std::string Read(const std::string& path)
    {
        CByteArray bytes;
        return ReadDiskFile(CString(path.c_str()), bytes) ? TextOf(bytes) : std::string("(none)");
    }

    CTempFolder temp;
};

TEST_F(CCsvTest, PythonReadsTheExportEveryValueQuotedWithLfLineEnds)
{
    CRows set = Set(KeyedDriverColumns(), {KeyedDriverRow(7, "O\"Brien <b>", "a,b"), KeyedDriverRow(12, "J\xc3\xb6rg", "=1+2"),
                                     KeyedDriverRow(3, "multi\nline", "")});
    // Just the first row gets a key. The others show in the export as "0".
    set.data[0]["uid"] = CVariant(41);
    dialogs.fileName = QString::fromStdString(File("out"));
    // Static, so it needs no model and has no widget to offer as parent, which is why the dialog
    // is expected without one.
    CTableEditorModel::ExportCsv(set);
    ASSERT_EQ(1u, dialogs.calls.size());
    const CAnsweringDialogs::SCall& call = dialogs.calls[0];
    EXPECT_EQ("save", call.kind);
    EXPECT_EQ("Save to .csv file", call.title);
    EXPECT_EQ("", call.folder);
    EXPECT_EQ("CSV file (*.csv)", call.filter);
    EXPECT_TRUE(call.parentless);

    // The answer was "out", so reading "out.csv" also shows that the ending was added. The peer's
    // first line sums up line ends and quoting, and the records follow.
    const std::string listing = CsvPeer("read", File("out.csv"));
    ASSERT_TRUE(StartsWith(listing, "lf all-quoted\n")) << listing;
    // The records come as hex, so a line feed inside a value cannot be taken for the end of a
    // record in the listing.
    const auto records = HexRecords(listing.substr(listing.find('\n') + 1));
    // The first record holds the column names, not the captions, because the import finds its
    // columns by them.
    const std::vector<std::vector<std::string>> expected = {
        {"uid", "number", "name", "club"},
        {"41", "7", "O\"Brien <b>", "a,b"},
        // A formula stays a formula: the import reads the text back as it was.
        {"0", "12", "J\xc3\xb6rg", "=1+2"},
        {"0", "3", "multi\nline", ""},
    };
    EXPECT_EQ(expected, records);
}

TEST_F(CCsvTest, ExportFileNamesGetTheEndingOnlyWhenTheyLackIt)
{
    struct SCase
    {
        const char* answer;
        const char* written; // empty: nothing written
    };
    // The ending is compared without regard to case and has to be a full ".csv" at the end:
    // "dot.csvx" and "csv" both lack it and get it added. The empty answer is a cancelled dialog.
    const SCase cases[] = {
        {"plain", "plain.csv"},   {"upper.CSV", "upper.CSV"}, {"mixed.cSv", "mixed.cSv"},
        {"lower.csv", "lower.csv"}, {"dot.csvx", "dot.csvx.csv"}, {"csv", "csv.csv"},
        {"", ""},
    };
    const CRows set = Set(KeyedDriverColumns(), {KeyedDriverRow(7, "Ann")});
    for (const SCase& c : cases)
    {
        dialogs.calls.clear();
        dialogs.fileName = *c.answer ? QString::fromStdString(File(c.answer)) : QString();
        CTableEditorModel::ExportCsv(set);
        EXPECT_EQ(std::vector<std::string>{"save: Save to .csv file"}, dialogs.Log()) << c.answer;
        if (*c.written)
        {
            EXPECT_EQ("\"uid\",\"number\",\"name\",\"club\"\n\"0\",\"7\",\"Ann\",\"Kart\"\n",
                      Read(File(c.written)))
                << c.answer;
        }
    }
    // Seven answers less the cancelled one. An extra file, such as "plain" beside "plain.csv",
    // would raise the count.
    EXPECT_EQ(6, int(ListFolder(CString(temp.Path().c_str()), CString("*"), false, false).count));
}

TEST_F(CCsvTest, ExportThatCannotBeSavedWarnsAndKeepsAnOlderFile)
{
    // The folders do not exist and the export does not create them, so saving fails after the
    // dialog was answered.
    dialogs.fileName = QString::fromStdString(File("missing/folder/out.csv"));
    CTableEditorModel::ExportCsv(Set(KeyedDriverColumns(), {KeyedDriverRow(7, "Ann")}));
    EXPECT_EQ((std::vector<std::string>{"save: Save to .csv file",
                                        "warning: Error: Failed to save .csv file"}),
              dialogs.Log());
    EXPECT_TRUE(dialogs.calls[1].parentless);
}

TEST_F(CCsvTest, ImportReadsPythonsFileAfterAskingWithItsRowCount)
{
    const std::string path = File("python.csv");
    const auto written = HexRecords(CsvPeer("write", path));
    // The header and five data records, which is why the question below speaks of 5 new records.
    ASSERT_EQ(6u, written.size());
    const std::string text = Read(path);
    // These three checks make sure that Python's file still has what the import is to be tried on:
    // CRLF line ends, doubled quotes within a value and a last record without a line end.
    ASSERT_NE(std::string::npos, text.find("\r\n"));
    ASSERT_NE(std::string::npos, text.find("\"\"quoted\"\""));
    ASSERT_NE('\n', text.back());

    // No comes first. The five rows counted after both rounds show that it inserted nothing, as
    // otherwise there would be ten.
    for (QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes})
    {
        dialogs.calls.clear();
        dialogs.answer = answer;
        dialogs.fileName = QString::fromStdString(path);
        rig.Model().ImportCsv();
        ASSERT_EQ((std::vector<std::string>{"open: Load from .csv file",
                                            "question: Question: Import 5 new records?"}),
                  dialogs.Log());
        EXPECT_EQ("CSV file (*.csv)", dialogs.calls[0].filter);
        EXPECT_EQ("", dialogs.calls[0].folder);
        EXPECT_TRUE(dialogs.calls[0].parentless && dialogs.calls[1].parentless);
        EXPECT_EQ(int(QMessageBox::Yes | QMessageBox::No), dialogs.calls[1].buttons);
    }
    ASSERT_EQ(5, rig.Model().rowCount());
    for (int i = 0; i < 5; ++i)
    {
        CRow row = rig.Model().GetRow(unsigned(i));
        // One further on than the model's row, to step over the header record.
        const std::vector<std::string>& record = written[unsigned(i) + 1];
        // An empty number field is imported as 0. It is caught here as well because std::stoi
        // throws on an empty string.
        EXPECT_EQ(record[0].empty() ? 0 : std::stoi(record[0]), row["number"].toInt()) << i;
        EXPECT_EQ(unsigned(CVariant::number), row["number"].GetType());
        EXPECT_EQ(record[1], Std(row["name"].toString(CString()))) << i;
        EXPECT_EQ(record[2], Std(row["club"].toString(CString()))) << i;
    }
}

TEST_F(CCsvTest, ImportReadsItsOwnExportBackUnchanged)
{
    // Values that a careless reader would change: quotes, a formula, a CRLF inside a quoted field,
    // which must not end the record or shrink to a line feed, and blanks at both ends.
    CRows set = Set(KeyedDriverColumns(), {KeyedDriverRow(7, "O\"Brien <b>", "=HYPERLINK(\"x\")"),
                                           KeyedDriverRow(8, "line\r\nbreak", "  padded  ")});
    dialogs.fileName = QString::fromStdString(File("own.csv"));
    CTableEditorModel::ExportCsv(set);
    // The same fileName answers the open dialog, so this reads the file just written.
    rig.Model().ImportCsv();
    ASSERT_EQ(2, rig.Model().rowCount());
    for (unsigned i = 0; i < 2; ++i)
    {
        CRow row = rig.Model().GetRow(i);
        EXPECT_EQ(Std(set.data[i]["name"].toString(CString())), Std(row["name"].toString(CString())));
        EXPECT_EQ(Std(set.data[i]["club"].toString(CString())), Std(row["club"].toString(CString())));
        EXPECT_EQ(set.data[i]["number"].toInt(), row["number"].toInt());
    }
}

TEST_F(CCsvTest, ImportFailuresWarnAndInsertNothing)
{
    rig.Model().SetData(Set(KeyedDriverColumns(), {KeyedDriverRow(1, "Ann")}));
    // The header and quoting are in order, but the name holds bytes that do not occur in UTF-8.
    // The import has to refuse the file, not insert a damaged name.
    CTempFile broken("\"number\",\"name\"\n\"7\",\"\xff\xfe\"\n", ".csv");
    struct SCase
    {
        std::string path;
        const char* warning;
    };
    // A folder given as the file counts as one that cannot be opened. The broken file can be
    // opened and so gets the other warning, and none of the three reaches the question.
    const SCase cases[] = {
        {File("absent.csv"), "warning: Error: Failed to open .csv file"},
        {temp.Path(), "warning: Error: Failed to open .csv file"},
        {broken.Path(), "warning: Error: Failed to import .csv file"},
    };
    for (const SCase& c : cases)
    {
        dialogs.calls.clear();
        dialogs.fileName = QString::fromStdString(c.path);
        rig.Model().ImportCsv();
        EXPECT_EQ((std::vector<std::string>{"open: Load from .csv file", c.warning}), dialogs.Log()) << c.path;
    }
    dialogs.calls.clear();
    // An empty name is a cancelled dialog, which ends the import without a warning.
    dialogs.fileName.clear();
    rig.Model().ImportCsv();
    EXPECT_EQ(std::vector<std::string>{"open: Load from .csv file"}, dialogs.Log());
    EXPECT_EQ(std::vector<std::string>{"Ann"}, Names());
}

TEST_F(CBoundDropTest, ImportStoresTheRowsInTheBoundTable)
{
    Open();
    // The columns stand in another order than in the table, uid and club are absent, and the last
    // record has no line end. The values have to find their columns by name.
    CTempFile file("\"name\",\"number\"\r\n\"Bob\",\"2\"\r\n\"Cid\",\"3\"", ".csv");
    dialogs.fileName = QString::fromStdString(file.Path());
    rig.Model().ImportCsv();
    EXPECT_EQ((std::vector<std::string>{"open: Load from .csv file",
                                        "question: Question: Import 2 new records?"}),
              dialogs.Log());
    // Bob and Cid get the keys 2 and 3 from the table, following Ann's. The import stores rows as
    // it goes into the model, with no separate save.
    EXPECT_EQ("1|1|Ann\n2|2|Bob\n3|3|Cid", Stored());
    EXPECT_EQ((std::vector<std::string>{"Ann", "Bob", "Cid"}), Names());
}

} // namespace
