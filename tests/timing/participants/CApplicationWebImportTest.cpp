// The competitor import from a registration web site against a test service on 127.0.0.1
// (data/registration_service.py, photos drawn by python3-pil), HTTP and HTTPS. The address is
// entered in the address dialog as the operator enters it; what was stored is read back with the
// sqlite3 CLI, the photos with python3-pil.

#include "common/tls/CSecureSocket.h"
#include "common/widgets/CAppFolders.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Settings.h"
#include "tests/timing/EventPumpTestKit.h"
#include "timing/participants/CImportFromWebSite.h"
#include "timing/participants/CQueryUrl.h"
#include "timing/participants/CSelectRegId.h"

#include "tests/tls/CertKit.h"
#include "tests/web/PeerProcess.h"
#include "tests/web/Peers.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r"))
    {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, got);
        pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The address dialog answered with url; every other dialog rejected.
class CWebAnswers : public settingswindow::CAnswers
{
public:
    int exec(QDialog* dialog) override
    {
        CQueryUrl* query = qobject_cast<CQueryUrl*>(dialog);
        if (!query)
            return QDialog::Rejected;
        ++queries;
        shown = query->findChild<QLineEdit*>(QStringLiteral("URL"))->text().toStdString();
        if (url.empty())
            return QDialog::Rejected;
        query->findChild<QLineEdit*>(QStringLiteral("URL"))->setText(QString::fromStdString(url));
        query->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
        return query->result();
    }
    std::string url;
    std::string shown;
    int queries = 0;
};

// One entry of the reply; members left empty are left out.
struct SEntry
{
    std::string entryid, firstname, lastname, cls, number, nationality, rfid, updated, photo;
};

std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string Reply(const std::vector<SEntry>& entries)
{
    std::string json = "{\"event\":\"Spring cup\",\"participants\":[";
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const SEntry& e = entries[i];
        std::string members;
        auto add = [&](const char* name, const std::string& value, bool always = false)
        {
            if (value.empty() && !always)
                return;
            members += (members.empty() ? "" : ",") + Quoted(name) + ":" + Quoted(value);
        };
        add("entryid", e.entryid);
        add("firstname", e.firstname);
        add("lastname", e.lastname);
        add("class", e.cls);
        add("number", e.number);
        add("nationality", e.nationality, true);
        add("rfid", e.rfid, true);
        if (!e.updated.empty())
            members += ",\"updated\":" + e.updated;
        add("photo", e.photo);
        json += (i ? "," : "") + std::string("{") + members + "}";
    }
    return json + "]}";
}

class CWebImportTest : public eventpump::CPumpTest
{
protected:
    void SetUp() override
    {
        CPumpTest::SetUp();
        if (!peers::HasProgram("/usr/bin/python3"))
            GTEST_SKIP() << "python3 is needed";
        service = root + "/service";
        ASSERT_EQ("", Shell("mkdir -p '" + service + "'"));
        WriteReply("{\"participants\":[]}");
        peer = std::make_unique<peers::CPeerProcess>(std::vector<std::string>{
            "/usr/bin/python3", std::string(LW_TEST_DATA_DIR) + "/registration_service.py", service});
        ASSERT_GT(peer->port, 0);
        photos = toQString(userFolderPath(CString("photos/"))).toStdString();
    }
    void TearDown() override
    {
        CImportFromWebSite::SetRequestTimeOut(30000);
        CSecureSocket::SetTrustFolder(CString());
        peer.reset();
        tlsPeer.reset();
        CPumpTest::TearDown();
    }

    void WriteReply(const std::string& json)
    {
        std::ofstream(service + "/reply", std::ios::binary) << json;
    }
    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(peer->port) + path;
    }
    // The import of the list at path; the warnings it showed.
    std::vector<std::string> Import(const std::string& url)
    {
        dialogs.asked.clear();
        dialogs.url = url;
        app().importCompetitorsFromWebSiteClicked();
        return dialogs.asked;
    }
    std::vector<std::string> ImportList(const std::vector<SEntry>& entries)
    {
        WriteReply(Reply(entries));
        return Import(Url("/list"));
    }
    std::string CompetitorDb() { return UserFile("competitors/Participants"); }
    std::string Cli(const std::string& sql) { return Shell("sqlite3 -batch '" + CompetitorDb() + "' \"" + sql + "\""); }
    int PhotoRequests() { return std::stoi(Shell("/usr/bin/python3 -c \"import urllib.request; print(urllib.request.urlopen('" + Url("/count") + "').read().decode())\"")); }
    std::string LocalTime(const std::string& seconds)
    {
        std::string text = peers::Python(
            "import sys, time\nprint(time.strftime('%Y-%m-%d %H:%M:%S', time.localtime(int(sys.argv[1]))))\n", seconds);
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
    int LinesHolding(const std::string& text)
    {
        int n = 0;
        for (const std::string& line : settingswindow::LogLines())
            n += line.find(text) != std::string::npos;
        return n;
    }

    std::string service;
    std::string photos;
    std::unique_ptr<peers::CPeerProcess> peer;
    std::unique_ptr<peers::CPeerProcess> tlsPeer;
    CWebAnswers dialogs;
};

// Empty columns are NULL in the database: shown empty.
const char* const kRows = "SELECT ifnull(regid, '') || '|' || ifnull(firstname, '') || '|' || ifnull(surname, '') || '|' || "
                          "ifnull(class, '') || '|' || ifnull(number, '') || '|' || ifnull(nationality, '') || '|' || "
                          "ifnull(transponder_2, '') || '|' || ifnull(regdate, '') || '|' || ifnull(picture, '') "
                          "FROM competitors ORDER BY uid";

} // namespace

TEST_F(CWebImportTest, NewEntriesAreInsertedWithTheirColumnsAndMissingClasses)
{
    const std::string nationality = ui().defaultNationality->currentText().toStdString();
    const unsigned long long crc = std::stoull(peers::Python(
        "import binascii, sys\nm = bytes.fromhex(sys.argv[1])\nprint(binascii.crc_hqx(m[:-2], 0x1D0F) ^ int.from_bytes(m[-2:], 'big'))\n",
        "0102"));
    EXPECT_TRUE(ImportList({{"5", "Anna", "Berg", "Senior", "11", "", "0102", "1714816800", ""},
                            {"5", "Bo", "Berg", "Senior", "12", "fin", "", "1714816860", ""},
                            {"", "Nils", "Nobody", "Junior", "13", "se", "", "1714816800", ""},
                            {"6", "Åsa", "Öst", "", "14", "äx", "", "", ""}})
                    .empty());
    // The local registration time is stored by the database as its instant, in ms.
    const std::vector<std::string> expected = {
        "5|Anna|Berg|Senior|11|" + nationality + "|" + std::to_string(crc) + "|1714816800000|",
        "5|Bo|Berg|Senior|12|FIN||1714816860000|",
        "6|Åsa|Öst||14|ÄX|||"};
    EXPECT_EQ(expected[0] + "\n" + expected[1] + "\n" + expected[2], Cli(kRows));
    EXPECT_EQ(7181u, crc);
    // The class of the entry without a registration id is added all the same.
    EXPECT_EQ("Junior\nSenior", Cli("SELECT name FROM classes ORDER BY name"));
    EXPECT_EQ(3u, ui().competitors->GetRowCount()) << "the view holds the rows";
    EXPECT_EQ("text/html;text/json", Shell("cat '" + service + "/accept'"));
    EXPECT_EQ(Url("/list"), ui().racekernelURL->text().toStdString());
    EXPECT_EQ(Url("/list"), getSetting(QStringLiteral("importCompetitorsFromWebSite")).toString().toStdString());

    // The next import offers the address used last.
    dialogs.url.clear();
    app().importCompetitorsFromWebSiteClicked();
    EXPECT_EQ(Url("/list"), dialogs.shown);
}

TEST_F(CWebImportTest, AStoredRegistrationIsUpdatedOnlyByALaterOne)
{
    ASSERT_TRUE(ImportList({{"7", "Anna", "Berg", "Senior", "11", "SE", "", "1714816800", ""}}).empty());
    settingswindow::LogLines().clear();
    ASSERT_TRUE(ImportList({{"7", "Anne", "Berg", "Senior", "21", "SE", "", "1714816800", ""}}).empty());
    EXPECT_EQ("7|Anna|11", Cli("SELECT regid || '|' || firstname || '|' || number FROM competitors"));
    EXPECT_EQ(1, LinesHolding("Skip regid 7"));

    ASSERT_TRUE(ImportList({{"7", "Anne", "Berg", "Senior", "21", "SE", "", "1714816801", ""}}).empty());
    EXPECT_EQ("7|Anne|21|1714816801000",
              Cli("SELECT regid || '|' || firstname || '|' || number || '|' || regdate FROM competitors"));
    std::string updates;
    for (const std::string& line : settingswindow::LogLines())
        if (line.find("Update ") != std::string::npos)
            updates += line + "\n";
    EXPECT_EQ(1, LinesHolding("Update Anne Berg " + LocalTime("1714816800") + "<" + LocalTime("1714816801"))) << updates;
    EXPECT_EQ(1u, ui().competitors->GetRowCount());
}

TEST_F(CWebImportTest, AnUpdateWritesOnlyTheColumnsTheSiteSends)
{
    ASSERT_TRUE(ImportList({{"7", "Anna", "Berg", "Senior", "11", "SE", "0102", "100", ""}}).empty());
    // Placed in groups and given what only this desk knows.
    ASSERT_TRUE(AddRow(ui().groups, {{"name", "Fast"}}));
    ASSERT_EQ(1u, ui().competitors->GetRowCount());
    CRow local = ui().competitors->GetRow(0);
    for (const auto& cell : std::vector<std::pair<const char*, const char*>>{
             {"racinggroup", "Fast"}, {"qualify", "Q2"}, {"heat", "H1"}, {"email", "anna@example.org"},
             {"club", "KC North"}, {"visitcount", "4"}, {"shortnumber", "17"}, {"team", "Red"}})
        local[cell.first] = CVariant(CString(cell.second));
    ASSERT_TRUE(ui().competitors->Update(0, local, false));
    const char* const kLocal = "SELECT racinggroup || '|' || qualify || '|' || heat || '|' || email || '|' || club || '|' || "
                               "visitcount || '|' || shortnumber || '|' || team FROM competitors";
    const std::string placed = "Fast|Q2|H1|anna@example.org|KC North|4|17|Red";
    ASSERT_EQ(placed, Cli(kLocal));

    // A later registration with a new name and number, its class left out and its rfid empty.
    ASSERT_TRUE(ImportList({{"7", "Anne", "Berg", "", "21", "fi", "", "200", ""}}).empty());
    EXPECT_EQ("7|Anne|Berg|Senior|21|FI||200000|", Cli(kRows)) << "the sent columns change, the class stays";
    EXPECT_EQ(placed, Cli(kLocal));
    CVariant group;
    ASSERT_TRUE(ui().competitors->GetValue(0, CString("racinggroup"), group));
    EXPECT_EQ("Fast", std::string(group.toString().c_str())) << "the view keeps the group too";
    EXPECT_EQ(1u, ui().competitors->GetRowCount());
}

TEST_F(CWebImportTest, EveryRowChangeReachesTheViewsOnTheGuiThread)
{
    std::vector<bool> onGui;
    QObject::connect(ui().competitors, &CTableEditor::RowInserted, [&](int, CRow&) { onGui.push_back(QThread::currentThread() == qApp->thread()); });
    QObject::connect(ui().competitors, &CTableEditor::RowUpdated, [&](int, CRow&) { onGui.push_back(QThread::currentThread() == qApp->thread()); });
    QObject::connect(ui().classes, &CTableEditor::RowInserted, [&](int, CRow&) { onGui.push_back(QThread::currentThread() == qApp->thread()); });
    ASSERT_TRUE(ImportList({{"1", "A", "B", "C1", "1", "", "", "100", ""}, {"2", "D", "E", "C2", "2", "", "", "100", ""}}).empty());
    ASSERT_TRUE(ImportList({{"1", "A", "B", "C1", "1", "", "", "200", ""}}).empty());
    EXPECT_EQ(std::vector<bool>(5, true), onGui) << "two classes, two inserts, one update";
}

TEST_F(CWebImportTest, ManyEntriesImportConcurrentlyWithTheProgressPolling)
{
    std::vector<SEntry> entries;
    for (int i = 0; i < 300; ++i)
        entries.push_back({std::to_string(1000 + i), "F" + std::to_string(i), "S", "C" + std::to_string(i % 7),
                           std::to_string(i), "", "A1B2", "100", ""});
    ASSERT_TRUE(ImportList(entries).empty());
    EXPECT_EQ("300", Cli("SELECT COUNT(*) FROM competitors"));
    EXPECT_EQ("7", Cli("SELECT COUNT(*) FROM classes"));
}

TEST_F(CWebImportTest, PhotosAreStoredAsJpegAtMost500WideAndExistingOnesReused)
{
    ASSERT_TRUE(ImportList({{"1", "Anna", "Berg", "Senior", "1", "", "", "100", Url("/photo/400.png")},
                            {"2", "Bo", "Ek", "Senior", "2", "", "", "100", Url("/photo/1000.png")},
                            {"3", "Cy", "Fors", "Senior", "3", "", "", "100", Url("/photo/bad.png")}})
                    .empty());
    EXPECT_EQ("1|senior_berg_anna.jpg\n2|senior_ek_bo.jpg\n3|", Cli("SELECT regid || '|' || ifnull(picture, '') FROM competitors ORDER BY uid"));
    const std::string sizes = peers::Python(
        "import sys\nfrom PIL import Image\nfor n in sys.argv[1:]:\n    i = Image.open(n)\n    print(i.format, i.size[0], i.size[1])\n",
        "'" + photos + "senior_berg_anna.jpg' '" + photos + "senior_ek_bo.jpg'");
    EXPECT_EQ("JPEG 400 200\nJPEG 500 250\n", sizes);
    EXPECT_EQ(3, PhotoRequests());

    // Present under each extension: taken as it is, nothing asked.
    for (const char* extension : {".png", ".jpg", ".jpeg"})
    {
        ASSERT_EQ("", Shell("rm -f '" + photos + "'senior_new_* && touch '" + photos + "senior_new_" + extension + "'"));
        const std::string id = std::string("9") + extension;
        ASSERT_TRUE(ImportList({{id, "", "New", "Senior", "9", "", "", "100", Url("/photo/400.png")}}).empty());
        EXPECT_EQ(std::string("senior_new_") + extension,
                  Cli("SELECT picture FROM competitors WHERE regid = '" + id + "'"));
    }
    EXPECT_EQ(3, PhotoRequests());
}

TEST_F(CWebImportTest, PhotoNamesFromTheServiceStayInsideThePhotoFolder)
{
    ASSERT_TRUE(ImportList({{"1", "c", "a/b", "../../x", "1", "", "", "100", Url("/photo/400.png")},
                            {"2", "d\\e", "f\x01", "..", "2", "", "", "100", Url("/photo/400.png")}})
                    .empty());
    EXPECT_EQ(".._.._x_a_b_c.jpg\n.._f__d_e.jpg", Cli("SELECT picture FROM competitors ORDER BY uid"));
    EXPECT_EQ(".._.._x_a_b_c.jpg\n.._f__d_e.jpg", Shell("ls -A '" + photos + "'"));
    EXPECT_EQ("", Shell("find '" + root + "' -name '*.jpg' -not -path '" + photos + "*'"));
}

TEST_F(CWebImportTest, AFailedRequestSaysWhyAndChangesNothing)
{
    ASSERT_TRUE(ImportList({{"1", "Anna", "Berg", "Senior", "1", "", "", "100", ""}}).empty());
    const std::string before = Cli(kRows);
    int closed = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(0, bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length));
    const std::string closedPort = std::to_string(ntohs(address.sin_port));
    CImportFromWebSite::SetRequestTimeOut(3000);
    struct SCase
    {
        std::string url, reply, message;
    };
    const std::vector<SCase> cases = {
        {"http://127.0.0.1:" + closedPort + "/list", "", "Failed to open connection?"},
        {Url("/close"), "", "Competitor data not found from the response?"},
        {Url("/missing"), "", "Competitor data not found from the response?"},
        {Url("/slow"), "", "Competitor data not found from the response?"},
        {Url("/huge"), "", "Competitor data not found from the response?"},
        {Url("/list"), "{\"participants\":[{\"entryid\":\"2\",", "Failed to parse response?"},
        {Url("/list"), "", "Failed to parse response?"},
        {Url("/list"), "{\"entrants\":[{\"entryid\":\"2\"}]}", "Failed to get competitor data from server?"},
    };
    for (const SCase& c : cases)
    {
        WriteReply(c.reply);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(std::vector<std::string>{"warning Error: " + c.message}, Import(c.url)) << c.url << " " << c.reply;
        EXPECT_LT(clock.elapsed(), 20000) << c.url;
        EXPECT_EQ(before, Cli(kRows)) << c.url;
    }
    close(closed);
}

TEST_F(CWebImportTest, ARefusedInsertOrUpdateEndsTheImportKeepingTheRowsBefore)
{
    ASSERT_TRUE(ImportList({{"1", "Anna", "Berg", "Senior", "1", "", "", "100", ""}}).empty());
    ASSERT_EQ("", Cli("CREATE TRIGGER refuse BEFORE INSERT ON competitors WHEN NEW.regid = '3' "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    // The table editor tells the database's reason first.
    EXPECT_EQ((std::vector<std::string>{"warning Error: Insert row failed? Error = refused", "warning Error: Database insert failed?"}),
              ImportList({{"2", "Bo", "Ek", "Senior", "2", "", "", "100", ""},
                          {"3", "Cy", "Fors", "Senior", "3", "", "", "100", ""},
                          {"4", "Di", "Gran", "Senior", "4", "", "", "100", ""}}));
    EXPECT_EQ("1\n2", Cli("SELECT regid FROM competitors ORDER BY uid"));

    ASSERT_EQ("", Cli("CREATE TRIGGER refuseUpdate BEFORE UPDATE ON competitors WHEN NEW.regid = '2' "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    EXPECT_EQ((std::vector<std::string>{"warning Error: Update row failed? Error = refused", "warning Error: Database update failed?"}),
              ImportList({{"1", "Anne", "Berg", "Senior", "1", "", "", "200", ""},
                          {"2", "Bob", "Ek", "Senior", "2", "", "", "200", ""},
                          {"5", "Ed", "Holm", "Senior", "5", "", "", "200", ""}}));
    EXPECT_EQ("1|Anne\n2|Bo", Cli("SELECT regid || '|' || firstname FROM competitors ORDER BY uid"));
}

TEST_F(CWebImportTest, HttpsChecksTheServiceCertificate)
{
    ASSERT_FALSE(certkit::Folder().empty()) << "openssl could not make the test certificates";
    tlsPeer = std::make_unique<peers::CPeerProcess>(std::vector<std::string>{
        "/usr/bin/python3", std::string(LW_TEST_DATA_DIR) + "/registration_service.py", service,
        certkit::Path("p256", ".chain.pem"), certkit::Path("p256", ".key")});
    ASSERT_GT(tlsPeer->port, 0);
    WriteReply(Reply({{"1", "Anna", "Berg", "Senior", "1", "", "", "100", ""}}));
    const std::string url = "https://localhost:" + std::to_string(tlsPeer->port) + "/list";

    CSecureSocket::SetTrustFolder(CString());
    EXPECT_EQ(std::vector<std::string>{"warning Error: Failed to open connection?"}, Import(url))
        << "an untrusted certificate";
    EXPECT_EQ("", Cli("SELECT regid FROM competitors"));

    CSecureSocket::SetTrustFolder(CString(certkit::TrustFolder().c_str()));
    EXPECT_TRUE(Import(url).empty());
    EXPECT_EQ("1", Cli("SELECT regid FROM competitors"));
}

TEST_F(CWebImportTest, CancelledOrEmptyAddressImportsNothing)
{
    dialogs.url.clear();
    EXPECT_TRUE(Import("").empty());
    EXPECT_EQ(1, dialogs.queries);
    EXPECT_TRUE(Import("   ").empty());
    EXPECT_EQ("0", Cli("SELECT COUNT(*) FROM competitors"));
    EXPECT_EQ(0u, ui().competitors->GetRowCount());
}

// ---- The two dialogs ----

class CWebImportDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override { TestApp(); }
};

TEST_F(CWebImportDialogsTest, QueryUrlHandsBackItsTextOnOkOnly)
{
    CQueryUrl query(nullptr, QStringLiteral("http://a/"));
    EXPECT_EQ(QSize(345, 96), query.size());
    EXPECT_EQ("Enter URL", query.windowTitle().toStdString());
    QLineEdit* edit = query.findChild<QLineEdit*>(QStringLiteral("URL"));
    ASSERT_TRUE(edit);
    EXPECT_EQ("http://a/", edit->text().toStdString());
    edit->setText(QStringLiteral("http://b/"));
    QDialogButtonBox* box = query.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    box->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(QDialog::Rejected, query.result());
    EXPECT_TRUE(query.url.isEmpty());
    box->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(QDialog::Accepted, query.result());
    EXPECT_EQ("http://b/", query.url.toStdString());
}

TEST_F(CWebImportDialogsTest, SelectRegIdTakesUpToTenDigitsAndCancelLeavesTheNumber)
{
    struct SCase
    {
        const char* typed;
        const char* shown;
        unsigned stored;
    };
    const SCase cases[] = {{"123", "123", 123}, {"12a3b", "123", 123}, {"123456789012", "1234567890", 1234567890},
                           {"abc", "", 0}, {"4294967295", "4294967295", 4294967295u}};
    for (const SCase& c : cases)
    {
        unsigned number = 77;
        CSelectRegId select(nullptr, &number);
        EXPECT_EQ(QSize(288, 84), select.size());
        EXPECT_EQ("Find user", select.windowTitle().toStdString());
        QLineEdit* edit = select.findChild<QLineEdit*>(QStringLiteral("lineEdit"));
        ASSERT_TRUE(edit);
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(c.shown, edit->text().toStdString()) << c.typed;
        select.findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        EXPECT_EQ(77u, number);
        EXPECT_EQ(QDialog::Rejected, select.QDialog::result());
        select.findChild<QPushButton*>(QStringLiteral("findButton"))->click();
        EXPECT_EQ(c.stored, number) << c.typed;
        EXPECT_EQ(QDialog::Accepted, select.QDialog::result());
    }
}
