// Result files and mailed results from the whole window: the files the save button writes, the
// rows the import adds (read back with Python's sqlite3), and the mails that Debian's aiosmtpd
// receives, read with Python's email package, the PDF with pdftotext.
#include "common/base/CFile.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"
#include "common/web/CSendMail.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Settings.h"
#include "tests/race/RaceTestKit.h"
#include "tests/timing/PrintoutTestKit.h"
#include "tests/timing/SettingsWindowKit.h"
#include "tests/web/PeerProcess.h"
#include "tests/web/Peers.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace
{
// The path climbs two levels from the test data folder and down into web/data, where the script
// for the SMTP peer lies.
const std::string kWebData = std::string(LW_TEST_DATA_DIR) + "/../../web/data";

// The byte count goes along with the pointer, so the result doesn't depend on a terminating zero.
// The copy is a std::string, which the gtest comparisons below can take and print.
std::string Text(const CString& text)
{
    const CByteArray bytes = text.toByteArray(0);
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
}

// The dialogs answered: the folder and files chosen, every box kept.
class CFileAnswers : public settingswindow::CAnswers
{
public:
    // Notes the question in asked before answering, so a test can check that the dialog came up,
    // in which order and with which start folder. The empty default of chosenFolder answers like a
    // cancelled dialog.
    QString existingDirectory(QWidget*, const QString& caption, const QString& folder, int options) override
    {
        asked.push_back("folder " + caption.toStdString());
        startFolder = folder;
        folderOptions = options;
        return chosenFolder;
    }
    // The filter joins the caption in the note, so one comparison covers both. An empty
    // chosenFiles stands for a cancelled dialog.
    QStringList openFileNames(QWidget*, const QString& caption, const QString& folder, const QString& filter,
                              int) override
    {
        asked.push_back("files " + caption.toStdString() + " " + filter.toStdString());
        startFolder = folder;
        return chosenFiles;
    }
    QString chosenFolder;
    QStringList chosenFiles;
    QString startFolder;
    // Starts at a value that differs from ShowDirsOnly, so the check of the options can't pass
    // when no folder dialog was opened.
    int folderOptions = -1;
};

// The SMTP peer on an ephemeral port: every row of the mail client's chain points at it.
struct SSmtpPeer : peers::CPeerProcess
{
    // The base class starts the script first, so port is known when the rows are set. The pauses
    // between tries are cut to 20 ms, so a test with a refused mail doesn't wait out the usual
    // ones.
    SSmtpPeer(const char* mode, const std::string& folder)
        : peers::CPeerProcess({"/usr/bin/python3", kWebData + "/smtp_peer.py", mode, folder})
    {
        PointRowsAt(port);
        CSendMail::STimes quick;
        quick.retryPauseMs = 20;
        quick.reopenPauseMs = 20;
        CSendMail::SetTimes(quick);
    }
    // Ports and times are set through static functions and would outlive this object. Putting back
    // port 0 and default times keeps the next test from using a peer that is gone.
    ~SSmtpPeer()
    {
        PointRowsAt(0);
        CSendMail::SetTimes(CSendMail::STimes());
    }
    // Each of the four rows gets the same port, so whichever one the client tries, it ends up at
    // this peer.
    static void PointRowsAt(int port)
    {
        for (CSendMail::TransferProtocol row :
             {CSendMail::port25, CSendMail::port25Ssl, CSendMail::port465Ssl, CSendMail::port10025})
            CSendMail::SetRowPort(row, port);
    }
};

// A finished run of karts 1..karts with laps of about 40 s.
CRaceState FinishedRun(const char* name, const char* group, const char* type, const char* heat, unsigned karts)
{
    kit::CKit run;
    run.state.name = name;
    run.state.group = group;
    run.state.heat = heat;
    run.state.runType.name = type;
    // The type is Final whatever name was passed, so a run named "Heat:1" is one in its name only.
    run.state.runType.type = CRunType::Final;
    run.Command(1000, CEvent::RunStart);
    // Three passings give each kart two full laps of exactly 40000 ms. Kart 2 passes at 5600,
    // 45600 and 85600. The 300 ms step keeps the karts in number order, and the times rise
    // throughout while a round of karts fits into 40000 ms.
    for (unsigned lap = 0; lap <= 2; ++lap)
        for (unsigned k = 1; k <= karts; ++k)
            run.Pass(5000 + lap * 40000 + k * 300, k);
    // The stop at 95000 has to come after the last passing, 85000 + karts * 300. With five karts
    // that is 86500, and there is room for 33 karts.
    run.Command(5000 + 2 * 40000 + 10000, CEvent::RunStop);
    // The state is written to its binary form and read into a new object, so the returned run is
    // built from those bytes and not from the local kit, which ends with this function.
    CRaceState copy;
    CByteArray bytes = run.state.toByteArray(0, false);
    CStream in(bytes, 0);
    copy.Read(in);
    return copy;
}

// Fixture for saving and importing. A test puts finished runs into the summary table, selects
// rows, clicks a button and then compares three things: the questions noted in dialogs, the files
// on disk and the rows in the database. The mail tests build on it too.
class CResultFilesWindowTest : public printout::CPrintoutTest
{
protected:
    void SetUp() override
    {
        // The base has to come first, since root, app() and ui() are used right after it.
        printout::CPrintoutTest::SetUp();
        app().stopTimers();
        files = root + "/files";
        // mkdir fails on a folder that already exists, so passing this line also shows that the
        // test starts with an empty one.
        ASSERT_EQ(0, mkdir(files.c_str(), 0700));
        dialogs.chosenFolder = QString::fromStdString(files);
    }

    CTableEditor* Summary() { return ui().resultSummary; }
    // Returns the row index that Insert reports, or -1 if it reports none. The check is an EXPECT
    // because gtest's ASSERT macros can't be used in a function that returns a value.
    int Add(CRaceState& run)
    {
        int index = -1;
        EXPECT_TRUE(Summary()->Insert(run.toSummaryRow(), &index));
        return index;
    }
    // The uid starts the name of each saved file, so the tests build their expected paths from it
    // instead of assuming a number.
    int Uid(int row) { return Summary()->GetRow(row)["uid"].toInt(); }
    // Clears the old selection and then adds whole rows one by one, in the order given. Without
    // the Select flag being cumulative, only the last row would stay selected; an empty list
    // leaves nothing selected.
    static void SelectIn(CTableEditor* table, std::initializer_list<int> rows)
    {
        QTableView* view = table->GetTableView();
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Lists plain files only, so an empty folder doesn't show, and no files give an empty string.
    // The C locale sorts by byte value: a dot comes before digits, and digits before capital
    // letters.
    std::string Files() { return peers::Run("cd '" + root + "' && find ./files -type f | LC_ALL=C sort"); }
    // Python's reading of the results rows in rowid order: uid, start, stop, laps, hex(data).
    QJsonArray Stored()
    {
        // The database is opened read-only, so looking at it can't change it. The data column may
        // come back as text, bytes or NULL; all three end up as hex, which JSON can carry, with
        // NULL as an empty string. Ordering by rowid puts the original run before its import.
        const std::string out = peers::Python("import json, sqlite3, sys\n"
                                              "db = sqlite3.connect('file:%s?mode=ro' % sys.argv[1], uri=True)\n"
                                              "print(json.dumps([dict(uid=u, start=str(a), stop=str(b), laps=l,\n"
                                              "    data=(d.encode() if isinstance(d, str) else d or b'').hex())\n"
                                              "    for u, a, b, l, d in db.execute(\n"
                                              "    'SELECT uid, start, stop, laps, data FROM results ORDER BY rowid')]))\n",
                                              "'" + EventDatabase() + "'");
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(out));
        // If Python fails, its output isn't a JSON array, and the message shows that output.
        EXPECT_TRUE(document.isArray()) << out;
        return document.array();
    }
    std::string Log()
    {
        std::string all;
        for (const std::string& line : settingswindow::LogLines())
            all += line + "\n";
        return all;
    }

    // The questions in asked pile up over several clicks. A test that clicks twice either clears
    // them, reads the last one or counts on from the first click.
    CFileAnswers dialogs;
    std::string files;
};

} // namespace

// Three of four runs are selected, and one folder question has to serve them all. The fourth run
// shows that rows outside the selection aren't written.
TEST_F(CResultFilesWindowTest, SavesEachSelectedRunIntoItsGroupFolder)
{
    CRaceState a = FinishedRun("Sunday", "A", "Final", "B", 3);
    // Without a group the file goes straight into the chosen folder, and without a heat the name
    // ends after the type. The colon has to become an underscore, giving "Heat_1".
    CRaceState b = FinishedRun("Sunday", "", "Heat:1", "", 2);
    // Taken as a path, this group would lead out of the chosen folder. The slash has to be
    // replaced, so that it becomes the single folder name ".._x".
    CRaceState c = FinishedRun("Sunday", "../x", "Final", "", 2);
    CRaceState d = FinishedRun("Not saved", "A", "Final", "C", 2);
    const int rowA = Add(a), rowB = Add(b), rowC = Add(c);
    Add(d);
    // The rows are selected out of table order, so the outcome can't rest on the order of
    // selection.
    SelectIn(Summary(), {rowC, rowA, rowB});
    ui().saveToFile->click();
    ASSERT_EQ(1u, dialogs.asked.size());
    EXPECT_EQ("folder Save selected results to folder", dialogs.asked[0]);
    EXPECT_EQ(QString::fromStdString(home + "/lapwright/"), dialogs.startFolder);
    EXPECT_EQ(int(QFileDialog::ShowDirsOnly), dialogs.folderOptions);
    const std::string idA = std::to_string(Uid(rowA)), idB = std::to_string(Uid(rowB)), idC = std::to_string(Uid(rowC));
    EXPECT_EQ("./files/.._x/" + idC + "_Final.json\n./files/" + idB + "_Heat_1.json\n./files/A/" + idA +
                  "_Final_B.json\n",
              Files());
    const std::string bytes = peers::ReadFile(files + "/A/" + idA + "_Final_B.json");
    // Starts as a failure, so the check below passes only if the command's own status is 0. With
    // -e, jq exits with 0 only if its last output is neither null nor false, so this covers valid
    // JSON as well as the presence of the name.
    int status = -1;
    peers::Run("jq -e .header.name '" + files + "/A/" + idA + "_Final_B.json' >/dev/null", &status);
    EXPECT_EQ(0, status);
    // Guards the index below, which reads the third byte from the end.
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ("\n\n", bytes.substr(bytes.size() - 2));
    // Together with the line above, this asks for exactly two newlines at the end, not just at
    // least two.
    EXPECT_NE('\n', bytes[bytes.size() - 3]);
}

// The file's header names the run under "name", once, where a reader of the header looks for it
// (Python's json keeps every key, a repeated one too).
TEST_F(CResultFilesWindowTest, TheFilesHeaderHoldsTheRunNameUnderItsName)
{
    CRaceState a = FinishedRun("Spring Cup 2026 Round 1", "A", "Final", "", 2);
    const int row = Add(a);
    SelectIn(Summary(), {row});
    ui().saveToFile->click();
    const std::string path = files + "/A/" + std::to_string(Uid(row)) + "_Final.json";
    ASSERT_TRUE(FileExists(CString(path.c_str())));
    // The hook gets every object as a list of pairs, before a dict could drop a repeated key. The
    // header is the first object that has a "version" key.
    const std::string keys = peers::Python("import json, sys\n"
                                           "pairs = []\n"
                                           "def keep(p):\n"
                                           "    pairs.append(p)\n"
                                           "    return dict(p)\n"
                                           "doc = json.load(open(sys.argv[1]), object_pairs_hook=keep)\n"
                                           "header = [p for p in pairs if any(k == 'version' for k, v in p)][0]\n"
                                           "print(json.dumps(header))\n",
                                           "'" + path + "'");
    // Finding the text at position 0 fixes the first six entries and their order and leaves open
    // what follows. The lapRecordCount of 2 comes from the two karts of the run.
    EXPECT_EQ(0u, keys.find("[[\"version\", \"3\"], [\"number\", 1], [\"lapRecordCount\", 2], "
                            "[\"name\", \"Spring Cup 2026 Round 1\"], [\"type\", 3], [\"typename\", \"Final\"]"))
        << keys;
    EXPECT_EQ(std::string::npos, keys.find("[\"\",")) << keys;
    // The first and last place of the key are the same, so it appears once. That it appears at all
    // is settled by the prefix check above.
    EXPECT_EQ(keys.find("[\"name\""), keys.rfind("[\"name\"")) << keys;
}

TEST_F(CResultFilesWindowTest, NoSelectionOrNoFolderWritesNothing)
{
    CRaceState a = FinishedRun("Sunday", "A", "Final", "B", 3);
    const int row = Add(a);
    Summary()->GetTableView()->clearSelection();
    ui().saveToFile->click();
    // With nothing selected, the click has to end before the folder dialog, not after it.
    EXPECT_TRUE(dialogs.asked.empty());
    SelectIn(Summary(), {row});
    // The empty answer acts as a cancelled dialog: the question was asked, but nothing may be
    // written. The file list at the end covers both clicks.
    dialogs.chosenFolder.clear();
    ui().saveToFile->click();
    EXPECT_EQ(1u, dialogs.asked.size());
    EXPECT_EQ("", Files());
}

// Two of three runs can't be written, each for a different reason. The third has to be saved all
// the same, and the user gets one warning, not one for each file.
TEST_F(CResultFilesWindowTest, FilesThatCannotBeWrittenAreCountedInOneWarning)
{
    CRaceState a = FinishedRun("Sunday", "A", "Final", "", 3);
    CRaceState b = FinishedRun("Sunday", "B", "Final", "", 3);
    CRaceState c = FinishedRun("Sunday", "C", "Final", "", 3);
    const int rowA = Add(a), rowB = Add(b), rowC = Add(c);
    const std::string idA = std::to_string(Uid(rowA)), idB = std::to_string(Uid(rowB)), idC = std::to_string(Uid(rowC));
    // A folder in the place of A's file, a plain file in the place of B's group folder.
    ASSERT_EQ(0, mkdir((files + "/A").c_str(), 0700));
    // A folder can't be opened for writing as a file, whatever rights the test runs with, which
    // taking away permissions wouldn't ensure.
    ASSERT_EQ(0, mkdir((files + "/A/" + idA + "_Final.json").c_str(), 0700));
    // No folder can be made and no file opened below a plain file, so this fails one step earlier
    // than the first case.
    peers::WriteFile(files + "/B", "plain");
    SelectIn(Summary(), {rowA, rowB, rowC});
    ui().saveToFile->click();
    // The first question is the folder dialog and the second is the warning. The warning gives the
    // count and the first path only; the other path has to be found in the log.
    ASSERT_EQ(2u, dialogs.asked.size());
    EXPECT_EQ("warning Warning: Failed to save 2 result file(s); first: " + files + "/A/" + idA + "_Final.json",
              dialogs.asked[1]);
    // The folder standing in for the first file isn't listed, as only plain files are. The entry
    // for B is the blocking file itself.
    EXPECT_EQ("./files/B\n./files/C/" + idC + "_Final.json\n", Files());
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find(files + "/A/" + idA + "_Final.json")) << log;
    EXPECT_NE(std::string::npos, log.find(files + "/B/" + idB + "_Final.json")) << log;
}

TEST_F(CResultFilesWindowTest, ASavedFileImportsBackAsANewRowOfTheSameRun)
{
    CRaceState a = FinishedRun("Sunday", "A", "Final", "B", 4);
    const int row = Add(a);
    SelectIn(Summary(), {row});
    ui().saveToFile->click();
    const std::string path = files + "/A/" + std::to_string(Uid(row)) + "_Final_B.json";
    ASSERT_TRUE(FileExists(CString(path.c_str())));

    dialogs.chosenFiles = QStringList() << QString::fromStdString(path);
    ui().importJsonRaces->click();
    EXPECT_EQ("files Import .json races *.json", dialogs.asked.back());
    EXPECT_EQ(QString::fromStdString(home + "/lapwright/"), dialogs.startFolder);
    ASSERT_EQ(2u, Summary()->GetRowCount());
    const QJsonArray stored = Stored();
    ASSERT_EQ(2, stored.size());
    // The rows come in rowid order, so the first is the one added by the test and the second the
    // one from the import.
    const QJsonObject original = stored[0].toObject(), imported = stored[1].toObject();
    EXPECT_NE(original.value("uid").toInt(), imported.value("uid").toInt());
    for (const char* column : {"start", "stop", "laps"})
        EXPECT_EQ(original.value(column).toVariant(), imported.value(column).toVariant()) << column;
    EXPECT_FALSE(imported.value("data").toString().isEmpty());
    // The stored form keeps its write time and what the JSON form leaves out, so the imported
    // run is compared in its JSON form: saved again, it gives the same file, but for the
    // records' track position, which the JSON form derives from the on-track flags it does not
    // carry.
    const std::string again = root + "/again";
    // A second folder keeps the file of the first save untouched for the comparison at the end.
    ASSERT_EQ(0, mkdir(again.c_str(), 0700));
    dialogs.chosenFolder = QString::fromStdString(again);
    SelectIn(Summary(), {0, 1});
    ui().saveToFile->click();
    const std::string first = peers::ReadFile(again + "/A/" + std::to_string(Uid(0)) + "_Final_B.json");
    const std::string second = peers::ReadFile(again + "/A/" + std::to_string(Uid(1)) + "_Final_B.json");
    ASSERT_FALSE(first.empty());
    const char* filter = "del(.records[].location)";
    EXPECT_EQ(peers::Jq(first, filter), peers::Jq(second, filter));
    EXPECT_NE(std::string::npos, peers::Jq(first, ".records | length").find("4"));
    // Saving the original row again gives the same bytes, so the file holds nothing that changes
    // from save to save, and the import has left the original row as it was.
    EXPECT_EQ(peers::ReadFile(path), first);
    // The imported run is the shown one.
    EXPECT_EQ("Sunday", Text(app().shownRaceState.name));
    EXPECT_EQ(4u, ui().selectedResult->GetRowCount());
}

TEST_F(CResultFilesWindowTest, ImportTakesDocumentsOfRunsAndWarnsOfFilesThatAreNoJson)
{
    // The first three runs go into one document, and the fourth is imported from a file of its
    // own.
    const char* names[] = {"First", "Second", "Third", "Alone"};
    for (int i = 0; i < 4; ++i)
    {
        CRaceState run = FinishedRun(names[i], "A", "Final", "", 2);
        const CByteArray json = run.toJson(0, true, true, 0);
        peers::WriteFile(files + "/" + std::to_string(i) + ".json",
                         std::string(reinterpret_cast<const char*>(json.data), json.count));
    }
    // Each run is put in as a string holding its JSON text, at different depths and once inside an
    // array. Two entries must be passed over: "no run", which has the right key but isn't a run,
    // and "racestate2", which would bring the first run in twice. The printed "ok" shows that the
    // script got to its end.
    ASSERT_EQ("ok\n", peers::Python("import json, sys\n"
                                    "f = sys.argv[1]\n"
                                    "r = [open('%s/%d.json' % (f, i)).read() for i in range(3)]\n"
                                    "doc = {'a': {'racestate': r[0]}, 'racestate': 'no run',\n"
                                    "       'b': [{'c': {'racestate': r[1]}}], 'racestate2': r[0], 'd': {'racestate': r[2]}}\n"
                                    "open(f + '/doc.json', 'w').write(json.dumps(doc))\n"
                                    "print('ok')\n",
                                    "'" + files + "'"));
    peers::WriteFile(files + "/broken.json", "{\"racestate\": ");
    // The broken file stands between two good ones, so the run after it shows that the import goes
    // on after a failure.
    dialogs.chosenFiles = QStringList() << QString::fromStdString(files + "/doc.json")
                                        << QString::fromStdString(files + "/broken.json")
                                        << QString::fromStdString(files + "/3.json");
    ui().importJsonRaces->click();
    // One file dialog and one warning: the "no run" entry is skipped without a message.
    ASSERT_EQ(2u, dialogs.asked.size());
    EXPECT_EQ("warning Error: Error while loading: " + files + "/broken.json", dialogs.asked[1]);
    ASSERT_EQ(4u, Summary()->GetRowCount());
    const char* expected[] = {"First", "Second", "Third", "Alone"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(expected[i], Text(Summary()->GetRow(i)["name"].toString(CString()))) << i;
    // After several runs have been imported, the last one is shown.
    EXPECT_EQ("Alone", Text(app().shownRaceState.name));

    // Cancelled: nothing.
    dialogs.chosenFiles.clear();
    ui().importJsonRaces->click();
    EXPECT_EQ(4u, Summary()->GetRowCount());
    // The third question is the second file dialog itself. A cancelled one brings no warning.
    EXPECT_EQ(3u, dialogs.asked.size());
}

namespace
{
struct SCompetitor
{
    const char* first;
    const char* last;
    const char* team;
    const char* email;
};

// Adds the mail side to the window fixture: a folder where the peer leaves its messages, the
// organizer's settings and a shown run with chosen competitors. Each test starts its own peer,
// since the tests need different modes.
class CMailResultsTest : public CResultFilesWindowTest
{
protected:
    void SetUp() override
    {
        CResultFilesWindowTest::SetUp();
        // GTEST_SKIP returns from SetUp at once, and gtest then doesn't run the test body, so the
        // settings below aren't needed in that case.
        if (!peers::HasPythonModule("aiosmtpd"))
            GTEST_SKIP() << "python3-aiosmtpd is not installed (scripts/packages lists it)";
        mailFolder = root + "/mail";
        ASSERT_EQ(0, mkdir(mailFolder.c_str(), 0700));
        ui().emailServer->setText("127.0.0.1");
        // The ampersand has to be escaped in the HTML body, and the comma has to be protected in
        // the From header, where it would otherwise split the name into two addresses.
        setSetting("organizerName", "Fast & Karts, Ltd");
        setSetting("organizerEmail", "office@track.example");
        ui().hideRecipientNames->setChecked(false);
    }
    // The shown run: one kart per competitor, in this order.
    void ShowRun(const std::vector<SCompetitor>& competitors)
    {
        CRaceState run = FinishedRun("Sunday", "Juniors", "Final", "2", unsigned(competitors.size()));
        CArray<CLapRecord> records;
        run.GetLapRecords(records);
        // An ASSERT in this helper leaves only the helper, not the test. It does mark the test as
        // failed, and it stops before the records are used.
        ASSERT_EQ(competitors.size(), size_t(records.count));
        for (unsigned i = 0; i < records.count; ++i)
        {
            CLapRecord& record = records.data[i];
            // The competitor is looked up by kart number and not by position, so the order of the
            // records doesn't matter. Kart 1 takes entry 0.
            const SCompetitor& c = competitors[record.competitor.number.toUInt() - 1];
            record.competitor.firstname = CString(c.first);
            record.competitor.surname = CString(c.last);
            record.competitor.team = CString(c.team);
            record.competitor.email = CString(c.email);
        }
        // Cleared first, so nothing is left from a run shown earlier; one test calls this once for
        // each of its cases.
        app().shownRaceState.Clear();
        app().shownRaceState.name = run.name;
        app().shownRaceState.group = run.group;
        app().shownRaceState.heat = run.heat;
        app().shownRaceState.runType = run.runType;
        app().shownRaceState.firstStartTime = run.firstStartTime;
        app().shownRaceState.stopTime = run.stopTime;
        app().shownRaceState.SetLapRecords(records);
        // Fills the result table from the new state. The mail button's tests select rows in that
        // table.
        app().showSelectedRace();
        ASSERT_EQ(competitors.size(), size_t(ui().selectedResult->GetRowCount()));
    }
    // Python's reading of message n: envelope recipients, From and To split by getaddresses with
    // the names decoded, the subject, the HTML, the attachments; the PDF saved beside it.
    std::string Read(int n)
    {
        // The address lists are split first and the names decoded after that. The other way round,
        // a comma inside a decoded name would split one recipient into two. walk() visits nested
        // parts as well, so each PDF part prints its own line and a second attachment would be
        // noticed.
        return peers::Python(
            "import sys\n"
            "from email import message_from_binary_file\n"
            "from email.header import decode_header, make_header\n"
            "from email.utils import getaddresses\n"
            "f, n = sys.argv[1], sys.argv[2]\n"
            "m = message_from_binary_file(open('%s/%s.eml' % (f, n), 'rb'))\n"
            "d = lambda t: str(make_header(decode_header(t)))\n"
            "print('rcpt:', open('%s/%s.rcpt' % (f, n)).read().replace('\\n', ' '))\n"
            "for h in ('From', 'To'):\n"
            "    print(h + ':', ' | '.join('%s <%s>' % (d(a), b) for a, b in getaddresses([m[h]])))\n"
            "print('Subject:', d(m['Subject']))\n"
            "for p in m.walk():\n"
            "    if p.get_content_type() == 'text/html':\n"
            "        print('html:', p.get_payload(decode=True).decode('utf-8'))\n"
            "    elif p.get_content_type() == 'application/pdf':\n"
            "        print('pdf:', p.get_filename())\n"
            "        open('%s/%s.pdf' % (f, n), 'wb').write(p.get_payload(decode=True))\n",
            "'" + mailFolder + "' " + std::to_string(n));
    }
    std::string Title() { return Text(app().shownRaceState.GetRaceTitle(true, true, true)); }

    std::string mailFolder;
};

// The position sets the kart number, from 1 to 5. In turn: a plain name, a quote inside the name,
// a team standing in for a missing name with a comma and a non-ASCII letter, no address, and an
// address with a line break, which would end the SMTP command line early.
const std::vector<SCompetitor> kField = {
    {"Anna", "Berg", "", "anna@example.org"},
    {"Sean", "O\"Brien", "", "sean@example.ie"},
    {"", "", "M\xc3\xa4kinen, Pekka", "pekka@example.fi"},
    {"No", "Address", "", ""},
    {"Evil", "Row", "", "a@b\r\nRCPT TO:<x@y>"},
};
} // namespace

TEST_F(CMailResultsTest, EveryCompetitorWithAnAddressGetsTheResultsPdf)
{
    SSmtpPeer peer("accept", mailFolder);
    // Stops here if the peer didn't come up, before a mail is tried.
    ASSERT_GT(peer.port, 0);
    ShowRun(kField);
    ui().emailResults->click();
    ASSERT_EQ(1u, dialogs.asked.size()) << Log();
    // Three recipients are listed and kart 4 is named as having no address. Kart 5 is in neither
    // list; only the log tells of it.
    EXPECT_EQ("question Question: Send eMail to: Anna Berg <anna@example.org>,Sean O\"Brien <sean@example.ie>,"
              "M\xc3\xa4kinen, Pekka <pekka@example.fi>\n\nNo eMail address: #4 No Address",
              dialogs.asked[0]);
    // Waits up to 20 seconds for the peer to report the message. Only then are its files read.
    ASSERT_EQ("MESSAGE 1", peer.ReadLine(20000));
    const std::string read = Read(1);
    EXPECT_NE(std::string::npos, read.find("rcpt: anna@example.org sean@example.ie pekka@example.fi\n")) << read;
    EXPECT_NE(std::string::npos, read.find("From: Fast & Karts, Ltd <office@track.example>\n")) << read;
    EXPECT_NE(std::string::npos, read.find("To: Anna Berg <anna@example.org> | Sean O\"Brien <sean@example.ie> | "
                                           "M\xc3\xa4kinen, Pekka <pekka@example.fi>\n"))
        << read;
    EXPECT_NE(std::string::npos, read.find("Subject: " + Title() + "\n")) << read;
    EXPECT_NE(std::string::npos,
              read.find("html: <html>Please find results from the attachment!<br><br>Fast &amp; Karts, Ltd</html>"))
        << read;
    const size_t pdfAt = read.find("pdf: ");
    ASSERT_NE(std::string::npos, pdfAt) << read;
    // One place for the marker means one attachment.
    EXPECT_EQ(pdfAt, read.rfind("pdf: ")) << read;
    EXPECT_NE(std::string::npos, read.find(".pdf\n", pdfAt)) << read;
    const std::string text = peers::Run("pdftotext '" + mailFolder + "/1.pdf' - 2>&1");
    // The PDF shows the whole field, including the two karts that get no mail.
    for (const char* name : {"Berg", "Brien", "Address", "Evil Row"})
        EXPECT_NE(std::string::npos, text.find(name)) << name << "\n" << text;
    // The row left out is named by number; its address never reaches the log.
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("Competitor of row 5 left out")) << log;
    EXPECT_EQ(std::string::npos, log.find("x@y")) << log;
    EXPECT_EQ(std::string::npos, log.find("a@b")) << log;
    // A further 300 ms without a line shows that all recipients share one message.
    EXPECT_EQ("", peer.ReadLine(300));
}

TEST_F(CMailResultsTest, SelectedRowsOnlyAndHiddenRecipientsSeeNoAddress)
{
    SSmtpPeer peer("accept", mailFolder);
    ASSERT_GT(peer.port, 0);
    ShowRun(kField);
    // Rows count from 0, so these are karts 1, 3 and 4. Kart 4 has no address and is still named
    // in the question.
    SelectIn(ui().selectedResult, {0, 2, 3});
    ui().hideRecipientNames->setChecked(true);
    ui().emailResults->click();
    ASSERT_EQ(1u, dialogs.asked.size());
    EXPECT_EQ("question Question: Send eMail to: Anna Berg <anna@example.org>,M\xc3\xa4kinen, Pekka <pekka@example.fi>"
              "\n\nNo eMail address: #4 No Address",
              dialogs.asked[0]);
    ASSERT_EQ("MESSAGE 1", peer.ReadLine(20000));
    // Hiding concerns the headers only. The envelope has to carry the real addresses, or nothing
    // would be delivered.
    EXPECT_EQ("anna@example.org\npekka@example.fi", peers::ReadFile(mailFolder + "/1.rcpt"));
    const std::string raw = peers::ReadFile(mailFolder + "/1.eml");
    // The first empty line ends the headers, so the body isn't part of the search.
    const std::string headers = raw.substr(0, raw.find("\r\n\r\n"));
    for (const char* address : {"anna@", "pekka@", "example.fi", "example.org"})
        EXPECT_EQ(std::string::npos, headers.find(address)) << address << "\n" << headers;
    // This is the mail standard's form for a group without members, which gives a valid To header
    // that names nobody.
    EXPECT_NE(std::string::npos, headers.find("To: undisclosed-recipients:;")) << headers;
}

TEST_F(CMailResultsTest, StopsWithTheirReasonAndSendNothing)
{
    SSmtpPeer peer("rcpt550", mailFolder);
    ASSERT_GT(peer.port, 0);
    struct
    {
        const char* name;
        const char* server;
        const char* organizer;
        std::vector<SCompetitor> field;
        QMessageBox::StandardButton answer;
        // Each text is compared as a beginning only, so the list of karts without an address and
        // the server's reply may follow it.
        std::vector<std::string> asked;
    } cases[] = {
        {"no server", "", "office@track.example", kField, QMessageBox::Yes,
         {"warning Information: Please define eMail (SMTP) server first!"}},
        {"no organizer address", "127.0.0.1", "", kField, QMessageBox::Yes,
         {"warning Information: Please define organizer eMail address first!"}},
        {"no addresses", "127.0.0.1", "office@track.example",
         {{"No", "Address", "", ""}, {"", "", "", ""}}, QMessageBox::Yes,
         {"warning Information: Competitors doesn't have email addresses?"}},
        {"answered No", "127.0.0.1", "office@track.example", kField, QMessageBox::No,
         {"question Question: Send eMail to: Anna Berg <anna@example.org>,Sean O\"Brien <sean@example.ie>,"
          "M\xc3\xa4kinen, Pekka <pekka@example.fi>"}},
        {"refused by the server", "127.0.0.1", "office@track.example",
         {{"Nobody", "One", "", "nobody@example.org"}, {"Nobody", "Two", "", "nobody2@example.org"}},
         QMessageBox::Yes,
         {"question Question: Send eMail to: Nobody One <nobody@example.org>,Nobody Two <nobody2@example.org>",
          "warning Warning: Failed to email results: "}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShowRun(c.field);
        // Set for every case, because the values of the case before would otherwise stay in the
        // window.
        ui().emailServer->setText(c.server);
        setSetting("organizerEmail", c.organizer);
        dialogs.answer = c.answer;
        dialogs.asked.clear();
        ui().emailResults->click();
        // Has to stop the test on a different count, as the loop below uses the same index in both
        // lists.
        ASSERT_EQ(c.asked.size(), dialogs.asked.size());
        for (size_t i = 0; i < c.asked.size(); ++i)
            EXPECT_EQ(0u, dialogs.asked[i].find(c.asked[i])) << dialogs.asked[i];
        // Only the last case expects two entries. Its warning must pass on the server's own words,
        // not just say that mailing failed.
        if (c.asked.size() == 2)
            EXPECT_NE(std::string::npos, dialogs.asked[1].find("No such user here")) << dialogs.asked[1];
    }
    // One check after the loop covers all five cases: the peer has reported no message, not even
    // for the refused one.
    EXPECT_EQ("", peer.ReadLine(300));
}

// The saved run keeps the competitor data of its day; the addresses given in the competitor
// database after the run are the ones mailed, and the competitors still without one are named.
TEST_F(CMailResultsTest, AddressesGivenAfterTheRunAreMailedAndTheOthersNamed)
{
    SSmtpPeer peer("accept", mailFolder);
    ASSERT_GT(peer.port, 0);
    CTableEditor* competitors = ui().competitors;
    // The numbers 12 to 14 differ from the karts' 1 to 3, so a number in a message shows which
    // data was used.
    ASSERT_TRUE(AddRow(competitors, {{"number", "12"}, {"firstname", "Anna"}, {"surname", "Berg"}}));
    ASSERT_TRUE(AddRow(competitors, {{"number", "13"}, {"firstname", "Sean"}, {"surname", "Kerr"}}));
    ASSERT_TRUE(AddRow(competitors, {{"number", "14"}, {"firstname", "No"}, {"surname", "Address"}}));
    ASSERT_EQ(3u, competitors->GetRowCount());

    CRaceState run = FinishedRun("Sunday", "Juniors", "Final", "", 3);
    CArray<CLapRecord> records;
    run.GetLapRecords(records);
    ASSERT_EQ(3u, records.count);
    for (unsigned i = 0; i < records.count; ++i)
    {
        CDriver& competitor = records.data[i].competitor;
        // The row is picked while the record still has its kart number, 1 to 3. fromRow then
        // replaces it with the stored competitor's data, and kart 1 becomes number 12.
        CRow stored = competitors->GetRow(int(competitor.number.toUInt() - 1));
        ASSERT_TRUE(competitor.fromRow(stored, false));
        competitor.datasource = 1;
        ASSERT_TRUE(competitor.email.IsEmpty());
    }
    // The changed records have to be put back before Add, which makes the summary row from the run
    // as it is at that moment.
    run.SetLapRecords(records);
    const int row = Add(run);
    SelectIn(Summary(), {row});
    ASSERT_EQ(3u, ui().selectedResult->GetRowCount());

    // First click with no address in either place: it ends with the notice, and no question is
    // asked.
    ui().emailResults->click();
    ASSERT_EQ((std::vector<std::string>{"warning Information: Competitors doesn't have email addresses?"}),
              dialogs.asked);

    // Two of the three competitors get an address. The third stays without one, so the next
    // question has someone to name.
    for (const auto& given : {std::make_pair(0, "anna@example.org"), std::make_pair(1, "sean@example.ie")})
        ASSERT_TRUE(competitors->Update(CString("uid"), competitors->GetRow(given.first)["uid"], CString("email"),
                                        CVariant(CString(given.second)), false));
    // The shown run still holds its own copy without addresses.
    SelectIn(Summary(), {row});
    // Shows that the run's own rows are still without addresses, so the ones mailed below can only
    // come from the competitor table.
    for (unsigned i = 0; i < 3; ++i)
        ASSERT_EQ("", Text(ui().selectedResult->GetRow(int(i))["email"].toString(CString())));
    dialogs.asked.clear();
    ui().emailResults->click();
    ASSERT_EQ((std::vector<std::string>{"question Question: Send eMail to: Anna Berg <anna@example.org>,"
                                        "Sean Kerr <sean@example.ie>\n\nNo eMail address: #14 No Address"}),
              dialogs.asked)
        << Log();
    ASSERT_EQ("MESSAGE 1", peer.ReadLine(20000));
    EXPECT_EQ("anna@example.org\nsean@example.ie", peers::ReadFile(mailFolder + "/1.rcpt"));
    const std::string read = Read(1);
    EXPECT_NE(std::string::npos, read.find("To: Anna Berg <anna@example.org> | Sean Kerr <sean@example.ie>\n")) << read;
    EXPECT_EQ("", peer.ReadLine(300));
}
