// Publishing from the whole window against a fake of the results sites over HTTPS
// (data/publish_fake.py, a certificate of the TLS tests' kit for 127.0.0.1): what each command
// posts, read back with Python's json, how each answer is judged, what the operator is told and
// what the results table then holds, read with Python's sqlite3.

#define LW_CERTKIT_SCRIPT LW_TEST_DATA_DIR "/../../tls/data/certkit.sh"

#include "common/base/CFile.h"
#include "common/feeds/CMyLapsUpload.h"
#include "common/race/CRaceState.h"
#include "common/tls/CSecureSocket.h"
#include "common/tls/TlsSockets.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/CTableHeader.h"
#include "common/widgets/Settings.h"
#include "tests/race/RaceTestKit.h"
#include "tests/timing/EventPumpTestKit.h"
#include "tests/tls/CertKit.h"
#include "tests/web/PeerProcess.h"
#include "tests/web/Peers.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

using eventpump::CPumpTest;

namespace
{
// The handler keeps a box as its kind, title and text in one string, so these constants are
// compared whole with entries of dialogs.asked.
const char* const kFailed = "warning Warning: Upload failed; Please check network connection!";
const char* const kNoResponse =
    "warning Warning: Upload failed; No response from the server. Please check network connection!";
// An unusual text, so that finding it in a log file can only mean that the key itself was written
// there.
const char* const kKey = "k3y-of-the-track-7f";

// Builds a run type that is decided by laps and sorted by total time; kind fills the type field
// and laps the default value.
CRunType Type(const char* name, int kind, unsigned laps)
{
    CRunType type;
    type.name = name;
    type.type = kind;
    type.sorting = CRunType::TotalTime;
    type.durationType = CRunType::Laps;
    type.timingMethod = CRunType::TrackLapStart;
    type.defaultValue = laps;
    return type;
}

// A finished run of karts 1..karts; its summary row.
CRow FinishedRun(const char* type, int kind, const char* name, unsigned karts, long long offset = 0)
{
    // Times are in milliseconds from offset, which lets a caller place several runs one after the
    // other without overlap. With offset 200000 the start comes at 201000 and the stop at 295000.
    kit::CKit run;
    run.state.runType = Type(type, kind, 2);
    run.state.name = name;
    run.state.group = "A";
    run.state.heat = "1";
    run.Command(offset + 1000, CEvent::RunStart);
    // Three passes for each kart enclose two laps of 40 s, matching the two laps given to Type.
    // Kart 1 passes at 5300, 45300 and 85300, and each further kart 300 ms behind the one before,
    // so the passes stay in kart order.
    for (unsigned lap = 0; lap <= 2; ++lap)
        for (unsigned k = 1; k <= karts; ++k)
            run.Pass(offset + 5000 + lap * 40000 + k * 300, k);
    // The stop comes at 95000, well after the last pass: with three karts that one is at 85900.
    run.Command(offset + 5000 + 2 * 40000 + 10000, CEvent::RunStop);
    return run.state.toSummaryRow();
}

// A port nothing listens on.
int ClosedPort()
{
    // The port field stays zero, so bind lets the system choose a free port and getsockname reads
    // which one it took. There is no listen call, and the socket is closed before the number is
    // returned, so a connection to it is refused.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

// The boxes, answered; the cursor each warning saw. The vendor dialog is filled and sent, or
// cancelled. A timed warning may be left to its own timer (real).
class CPublishAnswers : public settingswindow::CAnswers
{
public:
    void warning(QWidget* parent, const QString& title, const QString& text) override
    {
        // The cursor is read before the base class answers, while the caller still has the box up.
        // -1 stands for no override cursor and cannot be confused with the arrow, whose value is
        // 0.
        const QCursor* cursor = QApplication::overrideCursor();
        cursors.push_back(cursor ? int(cursor->shape()) : -1);
        CAnswers::warning(parent, title, text);
    }
    QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override
    {
        // Kept apart from the text in asked, so that a test can also check which button the caller
        // proposed as the default.
        defaults.push_back(defaultButton);
        return CAnswers::question(parent, title, text, buttons, defaultButton);
    }
    void timedWarning(QWidget* parent, const QString& title, const QString& text, int closeAfterMs) override
    {
        // The closing time and whether a parent was given become part of the entry, for example
        // "timed Warning: ... 5000 no parent", so one string comparison covers all the arguments.
        asked.push_back("timed " + title.toStdString() + ": " + text.toStdString() + " " +
                        std::to_string(closeAfterMs) + (parent ? " parent" : " no parent"));
        if (!real)
            return;
        // The handler is taken off for this call so that the real box comes up, and put back
        // afterwards so that later boxes are answered by the test again.
        setDialogHandler(nullptr);
        showTimedWarning(parent, title, text, closeAfterMs);
        setDialogHandler(this);
    }
    int exec(QDialog* dialog) override
    {
        // Any dialog other than the vendor's is rejected at once and is not counted in
        // vendorDialogs.
        CMyLapsUpload* upload = qobject_cast<CMyLapsUpload*>(dialog);
        if (!upload)
            return QDialog::Rejected;
        // Counted before the choice to cancel, so a cancelled dialog also shows as opened.
        ++vendorDialogs;
        if (!sendVendor)
            return QDialog::Rejected;
        // The fields are found by object name and used without a null check, so renaming one in
        // the dialog crashes the tests here. User and password must equal those which
        // CVendorPublishTest writes into the configuration of its service.
        upload->findChild<QLineEdit*>(QStringLiteral("username"))->setText(QStringLiteral("org.fastkarts"));
        upload->findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("pw-7"));
        upload->findChild<QLineEdit*>(QStringLiteral("eventName"))->setText(QStringLiteral("Sunday Cup"));
        // The click runs the dialog's own sending code directly, without an event loop of the
        // dialog, so the result can be read straight after it.
        upload->findChild<QPushButton*>(QStringLiteral("sendToServer"))->click();
        return upload->result();
    }
    // One entry for each plain warning; questions and timed warnings add none.
    std::vector<int> cursors;
    std::vector<QMessageBox::StandardButton> defaults;
    // When true, a timed warning is recorded and then also shown for real.
    bool real = false;
    // When false, the vendor dialog is rejected with its fields untouched.
    bool sendVendor = true;
    int vendorDialogs = 0;
};

// Runs the window against one fake process that serves both the own site and the outside service.
// Test and fake talk through files in folder: Replies writes what the fake shall answer, Requests
// reads what it received. The received requests add up over a test, so counts after a second
// upload include the first.
class CPublishTest : public CPumpTest
{
protected:
    void SetUp() override
    {
        CPumpTest::SetUp();
        // Skipping here leaves fake null. TearDown still runs after a skip, and resetting the null
        // pointer does nothing.
        if (!peers::HasProgram("/usr/bin/python3"))
            GTEST_SKIP() << "python3 is needed";
        ASSERT_FALSE(certkit::Folder().empty()) << "openssl could not make the test certificates";
        app().stopTimers();
        setDialogHandler(&dialogs);
        RegisterTlsSockets();
        // The trust folder is a static setting that outlives the fixture, so TearDown has to set
        // it again or later tests would run with this one.
        CSecureSocket::SetTrustFolder(CString(certkit::TrustFolder().c_str()));
        folder = root + "/site";
        // The folder must exist before the fake starts, since its path is handed over as the place
        // for replies and requests.
        ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
        fake.reset(new peers::CPeerProcess({"/usr/bin/python3", std::string(LW_TEST_DATA_DIR) + "/publish_fake.py",
                                            certkit::Path("p256", ".chain.pem"), certkit::Path("p256", ".key"),
                                            folder}));
        // The port is not fixed here but comes from the started process, so the settings below can
        // only be made after this check.
        ASSERT_GT(fake->port, 0);
        // The two settings differ in form: this one is a whole address with a path, which is why
        // own uploads arrive at /site/upload.php, while scoritHost holds just host and port.
        setSetting("resultsUploadUrl", QString("https://127.0.0.1:%1/site").arg(fake->port));
        setSetting("scoritHost", QString("127.0.0.1:%1").arg(fake->port));
    }
    void TearDown() override
    {
        // The fake is ended before the base class tears down its part. The handler is removed too,
        // because it points to a member of this fixture, which is about to be destroyed.
        fake.reset();
        CSecureSocket::SetTrustFolder(CString());
        setDialogHandler(nullptr);
        CPumpTest::TearDown();
    }

public:
    // The next answers of the site, in order; the last one stays.
    void Replies(const std::vector<std::string>& replies)
    {
        // Truncating means that each call replaces the earlier list instead of adding to it. The
        // stream is closed on return, so the file is complete before the next click.
        std::ofstream out(folder + "/replies", std::ios::trunc);
        for (const std::string& reply : replies)
        {
            // Hex keeps each reply on one line whatever bytes it has: "ok" becomes "hex:6f6b". An
            // empty reply becomes "hex:" and stays distinct from "drop", which gives no answer at
            // all.
            if (reply == "drop")
                out << "drop\n";
            else
                out << "hex:" << QByteArray::fromStdString(reply).toHex().toStdString() << "\n";
        }
    }
    // What the site received, a JSON object each.
    std::vector<QJsonObject> Requests()
    {
        std::vector<QJsonObject> requests;
        QFile file(QString::fromStdString(folder + "/requests.jsonl"));
        // A file that cannot be opened counts as no requests, so a test that expects none gets an
        // empty list and no error.
        if (!file.open(QIODevice::ReadOnly))
            return requests;
        // The split leaves an empty piece behind the last line break, which must not become an
        // extra, empty request.
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty())
                requests.push_back(QJsonDocument::fromJson(line).object());
        return requests;
    }
    static QJsonDocument Body(const QJsonObject& request)
    {
        // The body is recorded as text within the request's JSON, so it has to be parsed a second
        // time. Text that is no JSON gives a null document, whose object is empty.
        return QJsonDocument::fromJson(request.value("body").toString().toUtf8());
    }
    static std::vector<std::pair<std::string, std::string>> Headers(const QJsonObject& request)
    {
        // A list of pairs, not a map, so order and repeated headers are kept.
        std::vector<std::pair<std::string, std::string>> headers;
        for (const QJsonValue& pair : request.value("headers").toArray())
            headers.push_back({pair.toArray()[0].toString().toStdString(), pair.toArray()[1].toString().toStdString()});
        return headers;
    }
    // Returns the value of the first header of that name, ignoring case as HTTP does. An absent
    // header and an empty one both give an empty string; only found tells them apart.
    static std::string Header(const QJsonObject& request, const std::string& name, bool* found = nullptr)
    {
        if (found)
            *found = false;
        for (const auto& header : Headers(request))
            if (QString::fromStdString(header.first).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
            {
                if (found)
                    *found = true;
                return header.second;
            }
        return std::string();
    }

    // Python's reading of the results rows.
    QJsonArray Stored()
    {
        // The script gets the path of the database file, so the tests judge what was really saved
        // and not what the table in memory shows.
        const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) +
                                           "/published_check.py' '" + EventDatabase() + "'");
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(out));
        EXPECT_TRUE(document.isArray()) << out;
        return document.array();
    }
    // One text for each stored row, in the order the script lists them; an empty text means that
    // the row was not stamped as published.
    std::vector<std::string> Published()
    {
        std::vector<std::string> published;
        for (const QJsonValue& row : Stored())
            published.push_back(row.toObject().value("published").toString().toStdString());
        return published;
    }

    CTableEditor* Summary() { return ui().resultSummary; }
    // Returns the index of the new row, or -1 with a failed expectation if the insert did not set
    // one.
    int Add(const CRow& row)
    {
        int index = -1;
        EXPECT_TRUE(Summary()->Insert(row, &index));
        return index;
    }
    // Three stored runs of 1, 2 and 3 karts.
    void ThreeRuns()
    {
        // The offsets 200000, 400000 and 600000 keep the runs apart in time. Run k lies in row k -
        // 1, which the tests rely on when they select rows by number.
        for (unsigned k = 1; k <= 3; ++k)
            Add(FinishedRun("Heat 5", CRunType::Heat, ("Run " + std::to_string(k)).c_str(), k, k * 200000));
        ASSERT_EQ(3u, Summary()->GetRowCount());
    }
    // Replaces the selection with whole rows, added one by one in the given order. Tests list them
    // out of order on purpose, to show that the upload order does not follow the order of
    // selecting.
    static void SelectIn(CTableEditor* table, std::initializer_list<int> rows)
    {
        QTableView* view = table->GetTableView();
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    int Uid(int row) { return Summary()->GetRow(row)["uid"].toInt(); }
    // Joins the run names with a semicolon after each, so one comparison covers both the number
    // and the order of the runs, as in "Run 1;Run 3;".
    std::string Names(const QJsonArray& runs)
    {
        std::string names;
        for (const QJsonValue& run : runs)
            names += run.toObject().value("header").toObject().value("name").toString().toStdString() + ";";
        return names;
    }

    // A small table with the columns pos, number, name and points; points hidden and name
    // moved before number in the view.
    static void FillTable(CTableEditor* table)
    {
        CRow columns;
        columns.Append(CString("Pos"), CString("pos"), CVariant::number, 1);
        columns.Append(CString("Number"), CString("number"), CVariant::string);
        columns.Append(CString("Name"), CString("name"), CVariant::string);
        columns.Append(CString("Points"), CString("points"), CVariant::number, 1);
        // Clearing first allows a second call on the same table without doubling its rows.
        table->Clear();
        table->SetColumns(columns);
        const char* rows[][4] = {{"1", "12", "Ann", "25"}, {"2", "7", "Bo", "18"}};
        for (const auto& cells : rows)
        {
            CRow row = table->GetColumns();
            // pos and points are stored as numbers and number and name as text, to agree with the
            // column types declared above.
            row["pos"] = CVariant(CString(cells[0]).toInt());
            row["number"] = CVariant(CString(cells[1]));
            row["name"] = CVariant(CString(cells[2]));
            row["points"] = CVariant(CString(cells[3]).toInt());
            table->Insert(row);
        }
        // The second section shows the name, the third the number; the fourth is hidden.
        CTableHeader* header = table->GetHeader();
        // With this order and the hidden section, an upload that follows the view has pos, name,
        // number. One that followed the stored columns would have pos, number, name, points, so
        // the tests can tell the two apart.
        header->SetColumnChoices({0, 2, 1, 3});
        header->hideSection(3);
    }
    static std::string Keys(const QJsonObject& object)
    {
        std::string keys;
        for (const QString& key : object.keys())
            keys += key.toStdString() + ",";
        return keys;
    }

    // Declared in the fixture so that each test starts with empty records and the default answers.
    CPublishAnswers dialogs;
    std::string folder;
    std::unique_ptr<peers::CPeerProcess> fake;
};

// Members in the order they came (QJsonObject sorts them), as Python's json reads them; path:
// the keys down to the object, "/" between them.
std::vector<std::string> MemberOrder(const std::string& json, const std::string& path)
{
    // The process number keeps test programs that run at the same time from overwriting each
    // other's file.
    const std::string file = "/tmp/lw_publish_order_" + std::to_string(getpid()) + ".json";
    {
        // The inner block closes the stream, and so writes out the text, before Python opens the
        // file.
        std::ofstream out(file, std::ios::trunc);
        out << json;
    }
    // Python's json keeps the members in the order of the text. The filter drops empty pieces of
    // the path, so "" means the outermost object and "table/header" goes down two levels.
    const std::string out = RunCommand("/usr/bin/python3 -c 'import json,sys\n"
                                       "d=json.load(open(sys.argv[1]))\n"
                                       "for k in filter(None, sys.argv[2].split(\"/\")): d=d[k]\n"
                                       "print(\",\".join(d.keys()))' '" +
                                       file + "' '" + path + "'");
    unlink(file.c_str());
    std::vector<std::string> names;
    size_t start = 0;
    const std::string line = out.substr(0, out.find('\n'));
    // If Python printed nothing, the line is empty and the loop still adds one empty name. A
    // failed reading therefore gives a list with one empty text, which does not match any expected
    // order.
    while (start <= line.size())
    {
        const size_t end = line.find(',', start);
        names.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return names;
}
} // namespace

// ---- The own results site ----

TEST_F(CPublishTest, ResultsGoInRowOrderAndTheFirstRefusalStopsTheRest)
{
    ThreeRuns();
    // The third answer would be a success. If the upload went on after the refused second run, a
    // third request would arrive and the count below would fail.
    Replies({"ok", "{\"statusCode\":500}", "ok"});
    ui().uploadRaceResults->setChecked(true);
    SelectIn(Summary(), {2, 0, 1});
    ui().uploadLapwright->click();
    // One question covers the whole selection, and the one warning belongs to the second run.
    EXPECT_EQ((std::vector<std::string>{"question Question: Upload selected results to 127.0.0.1?", kFailed}),
              dialogs.asked);
    // The arrow over the wait cursor while the failure is up; nothing left pushed after.
    EXPECT_EQ((std::vector<int>{int(Qt::ArrowCursor)}), dialogs.cursors);
    // Each cursor that was pushed must be popped on the failure path too, or the window would keep
    // a wrong cursor.
    EXPECT_EQ(nullptr, QApplication::overrideCursor());
    const std::vector<QJsonObject> requests = Requests();
    // Run 1 and Run 2 arrive in that order although row 2 was selected first.
    ASSERT_EQ(2u, requests.size());
    for (const QJsonObject& request : requests)
    {
        EXPECT_EQ("/site/upload.php", request.value("path").toString().toStdString());
        EXPECT_EQ("application/json", Header(request, "Content-Type"));
    }
    EXPECT_EQ("Run 1", Body(requests[0]).object().value("header").toObject().value("name").toString().toStdString());
    EXPECT_EQ("Run 2", Body(requests[1]).object().value("header").toObject().value("name").toString().toStdString());
    // A row is stamped only once its own upload was accepted: the first keeps its stamp although
    // the second was refused, and neither the refused nor the unsent row gets one.
    const std::vector<std::string> published = Published();
    ASSERT_EQ(3u, published.size());
    EXPECT_TRUE(QDateTime::fromString(QString::fromStdString(published[0]), "yyyy-MM-dd hh:mm:ss:zzz").isValid())
        << published[0];
    EXPECT_EQ("", published[1]);
    EXPECT_EQ("", published[2]);
}

// Without a selection the button does nothing visible, not even ask. With one, a No to the
// question must stop both services before anything is sent.
TEST_F(CPublishTest, NoSelectionOrNoSendsNothing)
{
    ThreeRuns();
    Summary()->GetTableView()->clearSelection();
    ui().uploadLapwright->click();
    EXPECT_TRUE(dialogs.asked.empty());
    SelectIn(Summary(), {0});
    dialogs.answer = QMessageBox::No;
    ui().uploadLapwright->click();
    ui().uploadScorit->click();
    // Both questions read the same because both settings point to the same address; the port is
    // not named in them.
    EXPECT_EQ((std::vector<std::string>{"question Question: Upload selected results to 127.0.0.1?",
                                        "question Question: Upload selected results to 127.0.0.1?"}),
              dialogs.asked);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ((std::vector<std::string>{"", "", ""}), Published());
}

TEST_F(CPublishTest, AnUnreadableRowIsSkippedAndLoggedWithItsUid)
{
    ThreeRuns();
    // Four bytes that are no stored run replace the data of the middle row, so that there are good
    // rows before and after it.
    ASSERT_TRUE(Summary()->SetValue(1, CString("data"), CVariant(CByteArray("junk", 4))));
    SelectIn(Summary(), {0, 1, 2});
    ui().uploadLapwright->click();
    // The bad row costs only itself: the row after it is still sent and stamped, unlike after a
    // refusal by the site, which ends the upload.
    EXPECT_EQ(2u, Requests().size());
    EXPECT_GE(LineIndex("(uid " + std::to_string(Uid(1)) + ") does not load"), 0);
    const std::vector<std::string> published = Published();
    EXPECT_NE("", published[0]);
    EXPECT_EQ("", published[1]);
    EXPECT_NE("", published[2]);
}

TEST_F(CPublishTest, HeatPointsGoAsATableOfTheShownColumnsWithAnEmptyHeat)
{
    ThreeRuns();
    // Two of the three runs count as heats, Run 1 and then Run 3. The header must take its name
    // from the second of them.
    app().viewSoSettings.heats = CArray<unsigned int>();
    app().viewSoSettings.heats.Append(unsigned(Uid(0)), 1);
    app().viewSoSettings.heats.Append(unsigned(Uid(2)), 1);
    FillTable(ui().soHeatPoints);
    ui().uploadHeatPoints->click();
    EXPECT_EQ((std::vector<std::string>{"question Question: Upload scores to 127.0.0.1?"}), dialogs.asked);
    const std::vector<QJsonObject> requests = Requests();
    ASSERT_EQ(1u, requests.size());
    const std::string body = requests[0].value("body").toString().toStdString();
    // The order is checked on the raw text of the body, because QJsonObject would return the
    // members sorted and hide a change.
    EXPECT_EQ((std::vector<std::string>{"header", "table"}), MemberOrder(body, ""));
    EXPECT_EQ((std::vector<std::string>{"version", "typename", "heat", "type", "start", "track", "length", "name",
                                        "group"}),
              MemberOrder(body, "header"));
    const QJsonObject header = Body(requests[0]).object().value("header").toObject();
    EXPECT_EQ("Heat points", header.value("typename").toString().toStdString());
    EXPECT_EQ("", header.value("heat").toString().toStdString());
    // The run of the last heat added.
    EXPECT_EQ("Run 3", header.value("name").toString().toStdString());
    EXPECT_EQ((std::vector<std::string>{"pos", "name", "number"}), MemberOrder(body, "table/header"));
    // Rows are numbered from zero in their member names, so row_1 is the second row, the one with
    // Bo.
    EXPECT_EQ((std::vector<std::string>{"header", "row_0", "row_1"}), MemberOrder(body, "table"));
    const QJsonObject row = Body(requests[0]).object().value("table").toObject().value("row_1").toObject();
    EXPECT_EQ("Bo", row.value("name").toString().toStdString());
}

// First there are rows but no heat, then a heat but no rows. Both clicks still ask, as the two
// entries show, so these checks come after the question.
TEST_F(CPublishTest, HeatPointsWithoutAHeatOrRowsSendNothing)
{
    ThreeRuns();
    FillTable(ui().soHeatPoints);
    app().viewSoSettings.heats = CArray<unsigned int>();
    ui().uploadHeatPoints->click();
    app().viewSoSettings.heats.Append(unsigned(Uid(0)), 1);
    ui().soHeatPoints->Clear();
    ui().uploadHeatPoints->click();
    EXPECT_EQ(2u, dialogs.asked.size());
    EXPECT_TRUE(Requests().empty());
}

TEST_F(CPublishTest, TheThirdGroupsStartingOrderStartsThreeSecondsAfterTheQualifying)
{
    ThreeRuns();
    // Kept for the comparison at the end: the upload changes the start time it sends, and that
    // must not reach the stored run.
    const QJsonArray before = Stored();
    app().viewSoSettings.qualifyUid = unsigned(Uid(1));
    FillTable(ui().soHeatCompetitors);
    {
        // With the signals blocked, the list can be emptied and filled without the window reacting
        // to the half-finished states.
        QSignalBlocker quiet(ui().soHeatGroup);
        ui().soHeatGroup->clear();
        ui().soHeatGroup->addItems({"Heat 1", "Heat 2", "Heat 3"});
        // Index 2 is the third entry, "Heat 3", whose text the header must carry as its heat.
        ui().soHeatGroup->setCurrentIndex(2);
    }
    ui().publishQualifyingStartingOrder->click();
    EXPECT_EQ((std::vector<std::string>{"question Question: Upload starting order to 127.0.0.1?"}), dialogs.asked);
    const std::vector<QJsonObject> requests = Requests();
    ASSERT_EQ(1u, requests.size());
    const QJsonObject header = Body(requests[0]).object().value("header").toObject();
    EXPECT_EQ("Starting order", header.value("typename").toString().toStdString());
    EXPECT_EQ("Heat 3", header.value("heat").toString().toStdString());
    EXPECT_EQ(5, header.value("type").toInt());
    CRaceState stored;
    int id = -1;
    // The expected start is worked out from the stored qualifying run, Run 2 in row 1, and not
    // from a fixed time, so the test also holds if the times in FinishedRun change.
    ASSERT_TRUE(app().loadRaceState(1, stored, id));
    const QString expected = QDateTime::fromMSecsSinceEpoch(qint64(stored.stopTime + 3000)).toString("yyyy-MM-dd hh:mm:ss");
    EXPECT_EQ(expected.toStdString(), header.value("start").toString().toStdString());
    EXPECT_EQ((std::vector<std::string>{"pos", "name", "number"}),
              MemberOrder(requests[0].value("body").toString().toStdString(), "table/header"));
    // The stored run is as it was.
    const QJsonArray after = Stored();
    ASSERT_EQ(before.size(), after.size());
    // The whole stored data is compared, so any change to the run would show, not only one to its
    // times.
    EXPECT_EQ(before[1].toObject().value("data").toString(), after[1].toObject().value("data").toString());
}

TEST_F(CPublishTest, AStartingOrderWithoutAQualifyingAsksNothing)
{
    ThreeRuns();
    // The test needs a uid that none of the three runs has. Unlike with the heat points, the run
    // is looked for before the question, so nothing is asked.
    app().viewSoSettings.qualifyUid = 987654;
    FillTable(ui().soHeatCompetitors);
    ui().publishQualifyingStartingOrder->click();
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_TRUE(Requests().empty());
}

TEST_F(CPublishTest, ARefusedTableShowsTheWarning)
{
    ThreeRuns();
    app().viewSoSettings.heats.Append(unsigned(Uid(0)), 1);
    FillTable(ui().soHeatPoints);
    // A status other than success in a readable answer is a refusal. For the own site its code is
    // not shown, and the operator gets the general text.
    Replies({"{\"statusCode\":401}"});
    ui().uploadHeatPoints->click();
    EXPECT_EQ((std::vector<std::string>{"question Question: Upload scores to 127.0.0.1?", kFailed}), dialogs.asked);
    // Exactly one request: a refused table is not sent again.
    EXPECT_EQ(1u, Requests().size());
    EXPECT_EQ(nullptr, QApplication::overrideCursor());
}

// ---- The outside service ----

TEST_F(CPublishTest, ScoritGetsTheSelectedRunsAsOneArrayWithTheKey)
{
    ThreeRuns();
    ui().scoritKey->setText(QString::fromLatin1(kKey));
    // Selected in reverse, so that "Run 1;Run 3;" below proves row order within the array.
    SelectIn(Summary(), {2, 0});
    Replies({"ok"});
    ui().uploadScorit->click();
    EXPECT_EQ((std::vector<std::string>{"question Question: Upload selected results to 127.0.0.1?"}), dialogs.asked);
    const std::vector<QJsonObject> requests = Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("/v1/events/officialResult/lapwright", requests[0].value("path").toString().toStdString());
    EXPECT_EQ(kKey, Header(requests[0], "x-API-key"));
    EXPECT_EQ("application/json", Header(requests[0], "Content-Type"));
    const QJsonDocument body = Body(requests[0]);
    ASSERT_TRUE(body.isArray()) << requests[0].value("body").toString().toStdString();
    EXPECT_EQ("Run 1;Run 3;", Names(body.array()));
    // This service leaves the stamps alone even after a success; the published column is not set
    // by it.
    EXPECT_EQ((std::vector<std::string>{"", "", ""}), Published());
    // No log file holds the key.
    const CStringArray files = ListFolder(UserFolderPath(CString("logs")), CString("*"), false, true);
    // Without this check an empty list of files would let the loop pass without having looked at
    // anything.
    EXPECT_GT(files.count, 0u);
    for (unsigned i = 0; i < files.count; ++i)
    {
        // The text is built with its length, so a zero byte in a log would not end the search
        // early.
        const CByteArray text = LoadFile(files.data[i]);
        EXPECT_EQ(std::string::npos, std::string(reinterpret_cast<const char*>(text.data), text.count).find(kKey))
            << files.data[i].c_str();
    }
}

TEST_F(CPublishTest, AnEmptyKeyIsSentEmptyAndUnloadableRowsAreLeftOut)
{
    ThreeRuns();
    ui().scoritKey->setText(QString());
    // The only selected row is made unreadable, so that no run is left for the array.
    ASSERT_TRUE(Summary()->SetValue(0, CString("data"), CVariant(CByteArray("junk", 4))));
    SelectIn(Summary(), {0});
    ui().uploadScorit->click();
    const std::vector<QJsonObject> requests = Requests();
    ASSERT_EQ(1u, requests.size());
    bool found = false;
    // found separates the two cases that look alike in the returned value: the header must be
    // present and empty, not left out.
    EXPECT_EQ("", Header(requests[0], "x-API-key", &found));
    EXPECT_TRUE(found);
    // None loads: the empty array still goes.
    EXPECT_EQ("[]", requests[0].value("body").toString().toStdString());
    EXPECT_GE(LineIndex("(uid " + std::to_string(Uid(0)) + ") does not load"), 0);
}

TEST_F(CPublishTest, ScoritRepliesGiveTheirMessages)
{
    ThreeRuns();
    SelectIn(Summary(), {1});
    struct SCase
    {
        const char* reply; // "drop": closed without an answer; "refuse": nothing listens
        const char* told;  // empty: nothing shown
    } cases[] = {
        {"ok", ""},
        {"{\"statusCode\":200}", ""},
        {"{\"statusCode\":201,\"message\":\"We got your result\"}", ""},
        {"", kNoResponse},
        {"drop", kNoResponse},
        {"refuse", kNoResponse},
        {"<html>", "warning Warning: Upload failed; Invalid response from the server"},
        {"{\"statusCode\":403,\"message\":\"Forbidden\"}",
         "warning Warning: Upload failed; error code = 403 (\"Forbidden\")"},
    };
    // All cases use the same row and button. The records are cleared in each round, so each
    // comparison sees the boxes of its own click.
    for (const SCase& c : cases)
    {
        const std::string reply = c.reply;
        // Only this case moves the host to a closed port. The others set the fake's port again, so
        // the cases do not depend on their order.
        if (reply == "refuse")
            setSetting("scoritHost", QString("127.0.0.1:%1").arg(ClosedPort()));
        else
        {
            setSetting("scoritHost", QString("127.0.0.1:%1").arg(fake->port));
            Replies({reply});
        }
        dialogs.asked.clear();
        dialogs.cursors.clear();
        ui().uploadScorit->click();
        std::vector<std::string> expected{"question Question: Upload selected results to 127.0.0.1?"};
        // Without an expected text the question must be the only box, which is how a success
        // shows. A status of 201 counts as success as well as 200.
        if (*c.told)
        {
            expected.push_back(c.told);
            EXPECT_EQ((std::vector<int>{int(Qt::ArrowCursor)}), dialogs.cursors) << reply;
        }
        EXPECT_EQ(expected, dialogs.asked) << reply;
        EXPECT_EQ(nullptr, QApplication::overrideCursor()) << reply;
    }
    // There are eight cases, and the refused connection never reaches the fake. The dropped one
    // does count, since the fake reads the request before it closes.
    EXPECT_EQ(7u, Requests().size());
    EXPECT_EQ((std::vector<std::string>{"", "", ""}), Published());
    // The failures logged the sizes, never the results themselves.
    EXPECT_GE(LineIndex("Request of "), 0);
    EXPECT_EQ(-1, LineIndex("Request:"));
}

TEST_F(CPublishTest, ScoritSpeaksOnlyToAServerItsTrustFolderVouchesFor)
{
    ThreeRuns();
    // A key is set, so an upload that went through in spite of the unknown root would also give
    // the key away. The empty list of requests shows that neither left.
    ui().scoritKey->setText(QString::fromLatin1(kKey));
    SelectIn(Summary(), {0});
    // The fake's certificate is under a root this folder does not hold.
    CSecureSocket::SetTrustFolder(CString(certkit::TrackFolder().c_str()));
    ui().uploadScorit->click();
    // A failed check of the certificate is told to the operator in the same words as a server that
    // does not answer.
    EXPECT_EQ((std::vector<std::string>{"question Question: Upload selected results to 127.0.0.1?", kNoResponse}),
              dialogs.asked);
    EXPECT_TRUE(Requests().empty());
}

// ---- The vendor's service ----

class CVendorPublishTest : public CPublishTest
{
protected:
    void SetUp() override
    {
        CPublishTest::SetUp();
        // A skip in the base class only leaves the base's SetUp. Without this check the vendor's
        // service would be started here all the same.
        if (IsSkipped())
            return;
        const std::string config = root + "/vendor.json";
        // The stream is a temporary, closed at the end of this statement, so the configuration is
        // complete when the service reads it. Vendor and package must agree with the two settings
        // below, user and password with what CPublishAnswers types.
        std::ofstream(config) << "{\"vendor\": \"LAPWRIGHTTIMING\", \"package\": \"LAPWRIGHTPACKAGE1\", "
                                 "\"user\": \"org.fastkarts\", \"password\": \"pw-7\", \"log\": \""
                              << root << "/vendor.log\"}";
        vendor.reset(new peers::CPeerProcess(
            {"/usr/bin/python3", std::string(LW_TEST_DATA_DIR) + "/results_service.py", config}));
        ASSERT_GT(vendor->port, 0);
        // The port is known only once the service runs. This service is spoken to over plain HTTP,
        // so the test certificates play no part.
        setSetting("mylapsServer", QString("http://127.0.0.1:%1").arg(vendor->port));
        setSetting("mylapsVendorId", QStringLiteral("LAPWRIGHTTIMING"));
        setSetting("mylapsPackageId", QStringLiteral("LAPWRIGHTPACKAGE1"));
    }
    void TearDown() override
    {
        vendor.reset();
        CPublishTest::TearDown();
    }
    std::unique_ptr<peers::CPeerProcess> vendor;
};

// Both rows go through one dialog as one upload, so they share one moment of publishing.
TEST_F(CVendorPublishTest, ASentUploadStampsEverySelectedRowWithOneTime)
{
    ThreeRuns();
    SelectIn(Summary(), {0, 2});
    ui().uploadMyLaps->click();
    EXPECT_EQ(1, dialogs.vendorDialogs);
    const std::vector<std::string> published = Published();
    ASSERT_EQ(3u, published.size());
    EXPECT_TRUE(QDateTime::fromString(QString::fromStdString(published[0]), "yyyy-MM-dd hh:mm:ss:zzz").isValid())
        << published[0];
    // Equal down to the millisecond, so the time is taken once and not anew for each row. The row
    // between them was not selected and stays empty.
    EXPECT_EQ(published[0], published[2]);
    EXPECT_EQ("", published[1]);
}

TEST_F(CVendorPublishTest, ACancelledDialogChangesNothing)
{
    ThreeRuns();
    SelectIn(Summary(), {0, 2});
    dialogs.sendVendor = false;
    ui().uploadMyLaps->click();
    // The dialog did open, so the empty stamps come from the cancelling and not from an upload
    // that never began.
    EXPECT_EQ(1, dialogs.vendorDialogs);
    EXPECT_EQ((std::vector<std::string>{"", "", ""}), Published());
}

// Here a missing selection is told to the operator, whereas the own site's button stays silent.
TEST_F(CVendorPublishTest, NoSelectionAsksForOne)
{
    ThreeRuns();
    Summary()->GetTableView()->clearSelection();
    ui().uploadMyLaps->click();
    EXPECT_EQ(0, dialogs.vendorDialogs);
    EXPECT_EQ((std::vector<std::string>{"warning Information: Please select results to upload"}), dialogs.asked);
}

// ---- Championships ----

class CChampionshipPublishTest : public CPublishTest
{
public:
    int AddChampionship(const char* name, const char* cls)
    {
        // The row starts from the table's own columns, so columns other than name and class keep
        // what GetColumns gives them.
        CRow row = ui().championships->GetColumns();
        row["name"] = CVariant(CString(name));
        row["class"] = CVariant(CString(cls));
        int index = -1;
        EXPECT_TRUE(ui().championships->Insert(row, &index));
        return index;
    }
};

// An empty host setting is named instead of a question that names no host and a transfer that
// can only fail; the other site's setting still works.
TEST_F(CChampionshipPublishTest, AnUnsetHostIsNamedAndNothingIsAskedOrSent)
{
    ThreeRuns();
    SelectIn(Summary(), {0});
    // Everything the five buttons need is prepared first: a selected run, a heat, a qualifying
    // run, filled tables and a championship. So the empty host is the one thing that can stop an
    // upload.
    app().viewSoSettings.heats = CArray<unsigned int>();
    app().viewSoSettings.heats.Append(unsigned(Uid(0)), 1);
    app().viewSoSettings.qualifyUid = unsigned(Uid(1));
    FillTable(ui().soHeatPoints);
    FillTable(ui().soHeatCompetitors);
    SelectIn(ui().championships, {AddChampionship("Winter Cup", "Senior")});
    ui().tabWidgetChampionships->setCurrentIndex(0);
    FillTable(ui().championshipResults);
    const std::string own = "warning Information: No upload host is set (setting \"resultsUploadUrl\"); nothing was sent.";
    const std::string scorit = "warning Information: No upload host is set (setting \"scoritHost\"); nothing was sent.";
    const struct
    {
        const char* emptied;
        QPushButton* button;
        std::string told;
    } cases[] = {
        {"resultsUploadUrl", ui().uploadLapwright, own},
        {"resultsUploadUrl", ui().uploadHeatPoints, own},
        {"resultsUploadUrl", ui().publishQualifyingStartingOrder, own},
        {"resultsUploadUrl", ui().championshipPublish, own},
        {"scoritHost", ui().uploadScorit, scorit},
        {"scoritHost", ui().uploadLapwright, "question Question: Upload selected results to 127.0.0.1?"},
    };
    size_t sent = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.button->objectName().toStdString() + " without " + c.emptied);
        // Both hosts are set again in each round before one is emptied, so a case does not inherit
        // the empty setting of the case before it.
        setSetting("resultsUploadUrl", QString("https://127.0.0.1:%1/site").arg(fake->port));
        setSetting("scoritHost", QString("127.0.0.1:%1").arg(fake->port));
        // Blanks alone are no host either.
        setSetting(c.emptied, QStringLiteral("  "));
        dialogs.asked.clear();
        c.button->click();
        // Exactly one entry is expected: the notice replaces the question and does not follow it.
        EXPECT_EQ((std::vector<std::string>{c.told}), dialogs.asked);
        // Only a case that ends in the question sends something. As the requests add up, the count
        // stays at 0 through the first five cases and becomes 1 at the last.
        if (c.told.rfind("question", 0) == 0)
            ++sent;
        EXPECT_EQ(sent, Requests().size());
    }
    EXPECT_GE(LineIndex("No upload host is set in \"scoritHost\""), 0);
}

TEST_F(CChampionshipPublishTest, EachPageGoesAsItsStandingsType)
{
    const int cup = AddChampionship("Winter Cup", "Senior");
    ASSERT_GE(cup, 0);
    SelectIn(ui().championships, {cup});
    struct SCase
    {
        int page;
        int type;
        const char* racingClass;
        CTableEditor* table;
    } cases[] = {{0, 6, "Senior", ui().championshipResults}, {1, 7, "", ui().constructorsResult}};
    int sent = 0;
    for (const SCase& c : cases)
    {
        FillTable(c.table);
        ui().tabWidgetChampionships->setCurrentIndex(c.page);
        // Filled again after the page change, so that the known rows are there whatever the change
        // did to the table.
        FillTable(c.table);
        dialogs.asked.clear();
        dialogs.defaults.clear();
        ui().championshipPublish->click();
        EXPECT_EQ((std::vector<std::string>{"question Question: Upload selected results to 127.0.0.1?"}),
                  dialogs.asked);
        // The question is put without a default button of its own.
        EXPECT_EQ((std::vector<QMessageBox::StandardButton>{QMessageBox::NoButton}), dialogs.defaults);
        const std::vector<QJsonObject> requests = Requests();
        // Requests adds up over the loop, so the first page expects 1 and the second 2, and the
        // last entry is the one just sent.
        ASSERT_EQ(size_t(++sent), requests.size()) << c.page;
        const std::string body = requests.back().value("body").toString().toStdString();
        EXPECT_EQ("/site/upload.php", requests.back().value("path").toString().toStdString());
        EXPECT_EQ((std::vector<std::string>{"version", "type", "name", "racingclass"}), MemberOrder(body, "header"));
        const QJsonObject header = Body(requests.back()).object().value("header").toObject();
        EXPECT_EQ(c.type, header.value("type").toInt());
        EXPECT_EQ("Winter Cup", header.value("name").toString().toStdString());
        // The second page sends an empty class although the selected championship has "Senior".
        EXPECT_EQ(c.racingClass, header.value("racingclass").toString().toStdString());
        EXPECT_EQ((std::vector<std::string>{"pos", "name", "number"}), MemberOrder(body, "table/header"));
        EXPECT_EQ((std::vector<std::string>{"header", "row_0", "row_1"}), MemberOrder(body, "table"));
    }
}

// Three clicks, two questions: without a championship nothing is asked, the second question is
// answered No, and after the third a Yes still sends nothing because the table is empty.
TEST_F(CChampionshipPublishTest, NoOrAnEmptyTableOrNoChampionshipSendsNothing)
{
    const int cup = AddChampionship("Winter Cup", "Senior");
    ui().tabWidgetChampionships->setCurrentIndex(0);
    FillTable(ui().championshipResults);
    ui().championships->GetTableView()->clearSelection();
    ui().championshipPublish->click();
    EXPECT_TRUE(dialogs.asked.empty());
    SelectIn(ui().championships, {cup});
    dialogs.answer = QMessageBox::No;
    ui().championshipPublish->click();
    dialogs.answer = QMessageBox::Yes;
    ui().championshipResults->Clear();
    ui().championshipPublish->click();
    EXPECT_EQ(2u, dialogs.asked.size());
    EXPECT_TRUE(Requests().empty());
}

TEST_F(CChampionshipPublishTest, ARefusalIsLoggedWithTheReplyAndWarnsWithoutAParent)
{
    const int cup = AddChampionship("Winter Cup", "Senior");
    SelectIn(ui().championships, {cup});
    ui().tabWidgetChampionships->setCurrentIndex(0);
    FillTable(ui().championshipResults);
    // The last two bytes of the message are one character in UTF-8. They check that the log keeps
    // the reply unchanged, beyond plain ASCII.
    Replies({"{\"statusCode\":500,\"message\":\"Disk full \xc3\xa4\"}"});
    ui().championshipPublish->click();
    // The warning here is the timed kind with 5000 ms and no parent, not the plain warning that
    // the other uploads show.
    EXPECT_EQ((std::vector<std::string>{"question Question: Upload selected results to 127.0.0.1?",
                                        "timed Warning: Upload failed; Please check network connection! 5000 no parent"}),
              dialogs.asked);
    EXPECT_GE(LineIndex("Upload failed: {\"statusCode\":500,\"message\":\"Disk full \xc3\xa4\"}"), 0);
}

// The real box and its real timer: it closes itself after 5 s.
TEST_F(CChampionshipPublishTest, SlowTheFailureBoxClosesItselfAfterFiveSeconds)
{
    const int cup = AddChampionship("Winter Cup", "Senior");
    SelectIn(ui().championships, {cup});
    ui().tabWidgetChampionships->setCurrentIndex(0);
    FillTable(ui().championshipResults);
    // Neither "ok" nor JSON, so the upload counts as failed and the box comes up.
    Replies({"refused"});
    dialogs.real = true;
    QElapsedTimer clock;
    // Started before the click, so the measured time also includes the upload and can only be
    // longer than the life of the box.
    clock.start();
    ui().championshipPublish->click();
    // Looks the box up anew at each call instead of keeping a pointer, which could be left
    // dangling once the box has closed.
    auto box = []() -> QMessageBox*
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (QMessageBox* message = qobject_cast<QMessageBox*>(widget))
                if (message->isVisible() && message->text() == "Upload failed; Please check network connection!")
                    return message;
        return nullptr;
    };
    // The click has returned and the box is still visible, so showing it does not block the
    // caller.
    ASSERT_NE(nullptr, box());
    EXPECT_EQ(nullptr, box()->parentWidget());
    EXPECT_EQ("Warning", box()->windowTitle());
    // qWaitFor runs the event loop, without which the timer of the box could not fire. The limit
    // of 20 s is generous so that a slow machine does not fail the test.
    EXPECT_TRUE(QTest::qWaitFor([&] { return box() == nullptr; }, 20000));
    // The 100 ms below five seconds leave room for a timer that fires slightly early.
    EXPECT_GE(clock.elapsed(), 4900);
}
