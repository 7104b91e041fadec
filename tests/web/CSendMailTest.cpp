// Mail addresses and SMTP sending against Debian's python3-aiosmtpd and raw Python socket
// servers on 127.0.0.1, plain and with implicit TLS; the messages are read back with Python's
// email package.

#include "common/web/CSendMail.h"

#include "common/base/CStringArray.h"
#include "common/script/ScriptMail.h"
#include "common/tls/CSecureSocket.h"
#include "common/tls/TlsSockets.h"
#include "common/web/WebHooks.h"

#include "tests/base/LogCapture.h"
#include "tests/base/SocketPeers.h"
#include "tests/tls/CertKit.h"
#include "tests/web/PeerProcess.h"
#include "tests/web/Peers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace
{
const std::string kData = LW_TEST_DATA_DIR;

std::string Str(const CString& text)
{
    const CByteArray bytes = text.toByteArray(0);
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
}

#define LW_REQUIRE_AIOSMTPD()                                                                                \
    do                                                                                                       \
    {                                                                                                        \
        LW_REQUIRE_PEER("/usr/bin/python3");                                                                 \
        if (!peers::HasPythonModule("aiosmtpd"))                                                             \
            GTEST_SKIP() << "python3-aiosmtpd is not installed (scripts/packages lists it)";                 \
    } while (0)

// The wait for one reply line in the tests that do not test that wait: a TLS handshake with a
// Python peer under the sanitizers on a loaded machine takes seconds, not milliseconds.
constexpr int kReplyMs = 60000;

// A mail peer; every row of the chain that speaks without TLS points at it.
struct SSmtpPeer : peers::CPeerProcess
{
    explicit SSmtpPeer(const char* mode, const std::string& folder = std::string())
        : peers::CPeerProcess(
              folder.empty()
                  ? std::vector<std::string>{"/usr/bin/python3", kData + "/smtp_peer.py", mode}
                  : std::vector<std::string>{"/usr/bin/python3", kData + "/smtp_peer.py", mode, folder})
    {
        PointRowsAt(port);
        CSendMail::STimes quick;
        quick.replyMs = kReplyMs;
        quick.retryPauseMs = 20;
        quick.reopenPauseMs = 20;
        CSendMail::SetTimes(quick);
    }
    ~SSmtpPeer()
    {
        PointRowsAt(0);
        CSendMail::SetTimes(CSendMail::STimes());
    }
    static void PointRowsAt(int port)
    {
        for (CSendMail::TransferProtocol row :
             {CSendMail::port25, CSendMail::port25Ssl, CSendMail::port465Ssl, CSendMail::port10025})
            CSendMail::SetRowPort(row, port);
    }
};

struct STempFolder
{
    STempFolder()
    {
        char pattern[] = "/tmp/lw_mail_XXXXXX";
        if (mkdtemp(pattern))
            path = pattern;
    }
    ~STempFolder() { peers::Run("rm -rf " + path); }
    std::string path;
};

std::string ReadMessage(const std::string& file)
{
    return peers::Run("/usr/bin/python3 " + kData + "/mail_read.py " + file + " 2>&1");
}

std::string Sha256(const CByteArray& bytes)
{
    const std::string path = peers::TempPath(".bin");
    peers::WriteFile(path, std::string(reinterpret_cast<const char*>(bytes.data), bytes.count));
    const std::string out = peers::Run("sha256sum " + path);
    unlink(path.c_str());
    return out.substr(0, 64);
}

void Address(CSendMail& mail, const CString& server, const char* from, std::initializer_list<const char*> to)
{
    mail.server = server;
    mail.from = CMailAddress(CString(from));
    for (const char* recipient : to)
        mail.recipients.Append(CMailAddress(CString(recipient)), 1);
}

CByteArray PdfLike()
{
    CByteArray bytes;
    bytes.Random(50000, false);
    return bytes;
}
} // namespace

TEST(CMailAddressTest, ParsesNameAndAddress)
{
    struct Case
    {
        const char* text;
        const char* address;
        const char* name;
    } cases[] = {
        {"  Anna Berg  <  anna@example.org  > trailing", "anna@example.org", "Anna Berg"},
        {"  anna@example.org ", "  anna@example.org ", ""},
        {"Anna < anna@example.org ", " anna@example.org ", "Anna"},
        {"Race Office <office@track.example>", "office@track.example", "Race Office"},
        {"<office@track.example>", "office@track.example", ""},
    };
    for (const Case& c : cases)
    {
        const CMailAddress address{CString(c.text)};
        EXPECT_EQ(Str(address.address), c.address) << c.text;
        EXPECT_EQ(Str(address.name), c.name) << c.text;
    }
}

TEST(CMailAddressTest, FormatsAndFindsTheDomain)
{
    EXPECT_EQ(Str(CMailAddress(CString("ben@example.org"), CString()).toString()), "ben@example.org");
    const CMailAddress named(CString("ben@example.org"), CString("Ben Kart"));
    EXPECT_EQ(Str(named.toString()), "Ben Kart <ben@example.org>");
    const CMailAddress back{named.toString()};
    EXPECT_EQ(Str(back.address), "ben@example.org");
    EXPECT_EQ(Str(back.name), "Ben Kart");
    EXPECT_EQ(Str(CMailAddress(CString("nobody"), CString()).GetDomain()), "");
    EXPECT_EQ(Str(CMailAddress(CString("a@b@c.org"), CString()).GetDomain()), "b@c.org");
}

TEST(CSendMailTest, ParsesReplyLines)
{
    struct Case
    {
        const char* line;
        bool accepted;
        int code;
        const char* error; // null: the error text stays as it was
    } cases[] = {
        {"250 OK", true, 250, nullptr},
        {"250-first line", true, 250, nullptr},
        {"235 2.7.0 Authentication successful", true, -1, nullptr},
        {"251 forwarding", true, 251, nullptr},
        {"501 bad address", false, 501, "bad address Syntax error in parameters or arguments"},
        {"550 5.1.1 No such user", false, 550,
         "5.1.1 No such user Requested action not taken: mailbox unavailable (e.g., mailbox not found, no "
         "access, or "
         "command rejected for policy reasons)"},
        {"452 full", false, 452, "full Requested action not taken: insufficient system storage"},
        {"530 5.7.0 Authentication required", false, 530, "5.7.0 Authentication required"},
        {"250", false, -1, nullptr},
        {"abc def", false, -1, nullptr},
    };
    for (const Case& c : cases)
    {
        CSendMail mail(CSendMail::autoDetect);
        const std::string before = Str(mail.GetLastError());
        EXPECT_EQ(mail.ParseReply(CString(c.line)), c.accepted) << c.line;
        EXPECT_EQ(mail.GetLastReplyCode(), c.code) << c.line;
        EXPECT_EQ(Str(mail.GetLastError()), c.error ? std::string(c.error) : before) << c.line;
    }
    CLogCapture log;
    CSendMail mail(CSendMail::autoDetect);
    mail.ParseReply(CString("235 2.7.0 Authentication successful"));
    EXPECT_TRUE(CLogCapture::Contains("WARNING: Unknown response: 235 2.7.0 Authentication successful"));
}

TEST(CSendMailTest, WireDataHasCrLfLinesAndDoubledDots)
{
    struct Case
    {
        std::string in;
        std::string out;
    } cases[] = {
        {"a\nb\n", "a\r\nb\r\n"}, {"a\r\nb\r\n", "a\r\nb\r\n"}, {".\n..x\n", "..\r\n...x\r\n"},
        {"x.\n.", "x.\r\n.."},    {"lone\rcr", "lone\r\ncr"},
    };
    for (const Case& c : cases)
    {
        const CByteArray wire = CSendMail::ToWireData(CByteArray(c.in.data(), unsigned(c.in.size())));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(wire.data), wire.count), c.out) << c.in;
    }
}

TEST(CSendMailTest, DeliversAMessageThatTheEmailPackageReads)
{
    LW_REQUIRE_AIOSMTPD();
    STempFolder folder;
    SSmtpPeer peer("accept", folder.path);
    ASSERT_GT(peer.port, 0);
    CSendMail mail(CSendMail::autoDetect);
    Address(mail, CString("127.0.0.1"), "Race Office <office@track.example>",
            {"Anna Berg <anna@example.org>", "ben@example.org"});
    mail.subject =
        CString("Ergebnisse – Lauf 3 ✓ a long subject that goes on and on past any line length at all");
    mail.body = CString("<p>Results</p>\n.\n..two\n<p>Zoë 1:02.345</p>");
    const CByteArray pdf = PdfLike();
    mail.AddAttachment(CString("pdf"), CString("results_heat_3.pdf"), pdf);
    ASSERT_TRUE(mail.Send(true, false)) << Str(mail.GetLastError());
    ASSERT_EQ(peer.ReadLine(10000), "MESSAGE 1");
    EXPECT_EQ(peers::ReadFile(folder.path + "/1.rcpt"), "anna@example.org\nben@example.org");
    EXPECT_EQ(
        ReadMessage(folder.path + "/1.eml"),
        "type: multipart/mixed\n"
        "from: Race Office <office@track.example>\n"
        "reply-to: Race Office <office@track.example>\n"
        "return-path: Race Office <office@track.example>\n"
        "to: Anna Berg <anna@example.org>, ben@example.org\n"
        "subject: Ergebnisse – Lauf 3 ✓ a long subject that goes on and on past any line length at all\n"
        "bcc: absent\n"
        "date ok: True\n"
        "message-id: <DIGITS@track.example>\n"
        "bare lf: False\n"
        "html lines: ['<html><p>Results</p>', '.', '..two', '<p>Zoë 1:02.345</p></html>']\n"
        "attachment: application/pdf results_heat_3.pdf " +
            Sha256(pdf) + "\n");
    // The second message of the same object builds its body part anew.
    ASSERT_TRUE(mail.Send(true, true)) << Str(mail.GetLastError());
    ASSERT_EQ(peer.ReadLine(10000), "MESSAGE 2");
    const std::string second = ReadMessage(folder.path + "/2.eml");
    EXPECT_NE(second.find("attachment: application/pdf results_heat_3.pdf " + Sha256(pdf)), std::string::npos)
        << second;
    EXPECT_EQ(second.find("attachment:"), second.rfind("attachment:")) << second;
    EXPECT_EQ(CSendMail::GetCachedProtocol(CString("127.0.0.1")), CSendMail::port25);
}

TEST(CSendMailTest, HiddenRecipientsAppearInNoHeader)
{
    LW_REQUIRE_AIOSMTPD();
    STempFolder folder;
    SSmtpPeer peer("accept", folder.path);
    ASSERT_GT(peer.port, 0);
    CSendMail mail(CSendMail::autoDetect);
    Address(mail, CString("127.0.0.1"), "office@track.example",
            {"Anna <anna@example.org>", "ben@example.org"});
    mail.replyTo = CMailAddress(CString("Timing Desk <desk@track.example>"));
    mail.subject = CString();
    mail.body = CString("<html><b>hidden</b></html>");
    ASSERT_TRUE(mail.Send(false, false)) << Str(mail.GetLastError());
    ASSERT_EQ(peer.ReadLine(10000), "MESSAGE 1");
    EXPECT_EQ(peers::ReadFile(folder.path + "/1.rcpt"), "anna@example.org\nben@example.org");
    const std::string raw = peers::ReadFile(folder.path + "/1.eml");
    EXPECT_EQ(raw.find("anna@"), std::string::npos) << raw;
    EXPECT_EQ(raw.find("ben@"), std::string::npos) << raw;
    EXPECT_NE(raw.find("To: undisclosed-recipients:;\r\n"), std::string::npos) << raw;
    EXPECT_NE(raw.find("Subject: =?utf-8?B??=\r\n"), std::string::npos) << raw;
    const std::string read = ReadMessage(folder.path + "/1.eml");
    EXPECT_NE(
        read.find("from: Timing Desk <office@track.example>\nreply-to: Timing Desk <desk@track.example>\n"),
        std::string::npos)
        << read;
    EXPECT_NE(read.find("bcc: absent\n"), std::string::npos) << read;
    EXPECT_NE(read.find("html lines: ['<html><b>hidden</b></html>']"), std::string::npos) << read;
}

TEST(CSendMailTest, DisplayNamesThatWouldSplitTheAddressListAreEncodedWords)
{
    LW_REQUIRE_AIOSMTPD();
    STempFolder folder;
    SSmtpPeer peer("accept", folder.path);
    ASSERT_GT(peer.port, 0);
    CSendMail mail(CSendMail::autoDetect);
    mail.server = CString("127.0.0.1");
    mail.from = CMailAddress(CString("office@track.example"), CString("Race Office, Track <1>"));
    const char* names[] = {"M\xc3\xa4kinen, Pekka", "Sean O\"Brien", "Plain Name", "",
                           "A very long name with \xc3\xbc and more text to go past one encoded word"};
    const char* addresses[] = {"pekka@example.fi", "sean@example.ie", "plain@example.org", "bare@example.org",
                               "long@example.org"};
    for (int i = 0; i < 5; ++i)
        mail.recipients.Append(CMailAddress(CString(addresses[i]), CString(names[i])), 1);
    mail.body = CString("x");
    ASSERT_TRUE(mail.Send(true, false)) << Str(mail.GetLastError());
    ASSERT_EQ(peer.ReadLine(10000), "MESSAGE 1");
    const std::string raw = peers::ReadFile(folder.path + "/1.eml");
    EXPECT_NE(raw.find("Plain Name <plain@example.org>"), std::string::npos) << raw;
    EXPECT_EQ(raw.find("Pekka"), std::string::npos) << raw;
    // Read as a mail reader splits the list: every address with its name.
    const std::string read = peers::Python(
        "import sys\n"
        "from email import message_from_binary_file\n"
        "from email.header import decode_header, make_header\n"
        "from email.utils import getaddresses\n"
        "m = message_from_binary_file(open(sys.argv[1], 'rb'))\n"
        "for name in ('From', 'To'):\n"
        "    for n, a in getaddresses([m[name]]):\n"
        "        print('%s|%s' % (str(make_header(decode_header(n))), a))\n",
        folder.path + "/1.eml");
    EXPECT_EQ("Race Office, Track <1>|office@track.example\n"
              "M\xc3\xa4kinen, Pekka|pekka@example.fi\n"
              "Sean O\"Brien|sean@example.ie\n"
              "Plain Name|plain@example.org\n"
              "|bare@example.org\n"
              "A very long name with \xc3\xbc and more text to go past one encoded word|long@example.org\n",
              read);
    const std::string lines = "\r\n" + raw;
    for (const std::string& line : {std::string("From:"), std::string("To:")})
    {
        const size_t at = lines.find("\r\n" + line);
        ASSERT_NE(at, std::string::npos) << line;
        const std::string header = lines.substr(at + 2, lines.find("\r\n", at + 2) - at - 2);
        // No encoded word is longer than a header line may hold.
        size_t word = 0;
        while ((word = header.find("=?", word)) != std::string::npos)
        {
            const size_t end = header.find("?=", word + 10);
            ASSERT_NE(end, std::string::npos) << header;
            EXPECT_LE(end + 2 - word, 75u) << header;
            word = end + 2;
        }
    }
}

TEST(CSendMailTest, RefusedRecipientIsLeftOutAndTheOthersGetTheMessage)
{
    LW_REQUIRE_AIOSMTPD();
    STempFolder folder;
    SSmtpPeer peer("rcpt550", folder.path);
    ASSERT_GT(peer.port, 0);
    CSendMail mail(CSendMail::autoDetect);
    Address(mail, CString("127.0.0.1"), "office@track.example",
            {"Nobody <nobody@example.org>", "Anna <anna@example.org>"});
    mail.subject = CString("Heat 2");
    mail.body = CString("results");
    ASSERT_TRUE(mail.Send(true, false)) << Str(mail.GetLastError());
    ASSERT_EQ(peer.ReadLine(10000), "MESSAGE 1");
    EXPECT_EQ(peers::ReadFile(folder.path + "/1.rcpt"), "anna@example.org");
    EXPECT_NE(ReadMessage(folder.path + "/1.eml").find("to: Anna <anna@example.org>\n"), std::string::npos);
    ASSERT_EQ(mail.GetRefused().count, 1u);
    EXPECT_EQ(Str(mail.GetRefused().data[0].address), "nobody@example.org");

    // Nobody accepted: no DATA, false with the server's reason.
    CSendMail none(CSendMail::autoDetect);
    Address(none, CString("127.0.0.1"), "office@track.example", {"nobody@example.org"});
    none.body = CString("x");
    EXPECT_FALSE(none.Send(true, false));
    EXPECT_NE(Str(none.GetLastError()).find("No such user here"), std::string::npos)
        << Str(none.GetLastError());
    EXPECT_EQ(peer.ReadLine(500), "");
}

TEST(CSendMailTest, RefusedDataFailsWithTheServersText)
{
    LW_REQUIRE_AIOSMTPD();
    STempFolder folder;
    SSmtpPeer peer("data550", folder.path);
    ASSERT_GT(peer.port, 0);
    CSendMail mail(CSendMail::autoDetect);
    Address(mail, CString("127.0.0.1"), "office@track.example", {"anna@example.org"});
    mail.body = CString("x");
    EXPECT_FALSE(mail.Send(true, false));
    EXPECT_NE(Str(mail.GetLastError()).find("5.7.1 Message refused"), std::string::npos)
        << Str(mail.GetLastError());
}

TEST(CSendMailTest, Greeting421IsTriedTenTimes)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    SSmtpPeer peer("greet421");
    ASSERT_GT(peer.port, 0);
    CLogCapture log;
    CSendMail mail(CSendMail::autoDetect);
    Address(mail, CString("127.0.0.1"), "office@track.example", {"anna@example.org"});
    EXPECT_FALSE(mail.Send(true, false));
    // Ten connections, each told of before its greeting went out, and no eleventh.
    int connections = 0;
    while (connections < 10 && peer.ReadLine(30000) == "CONNECT")
        ++connections;
    EXPECT_EQ(connections, 10);
    EXPECT_EQ(peer.ReadLine(2000), "");
    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(CLogCapture::Count("TryCouner = " + std::to_string(i) + ": Disconnect and try again..."), 1)
            << i;
    EXPECT_FALSE(CLogCapture::Contains("TryCouner = 10"));
    EXPECT_NE(Str(mail.GetLastError()).find("4.3.2 Too busy, try later"), std::string::npos);
}

TEST(CSendMailTest, RefusedSenderQuitsSoTheNextCallStartsClean)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    SSmtpPeer peer("auth530");
    ASSERT_GT(peer.port, 0);
    CSendMail mail(CSendMail::autoDetect);
    Address(mail, CString("127.0.0.1"), "office@track.example", {"anna@example.org"});
    for (int call = 0; call < 2; ++call)
    {
        EXPECT_FALSE(mail.Send(true, false)) << call;
        EXPECT_EQ(Str(mail.GetLastError()), "5.7.0 Authentication required") << call;
        EXPECT_EQ(peer.ReadLine(10000), "QUIT") << call;
    }
}

TEST(CSendMailTest, StalledServerFailsAfterTheReplyTime)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    SSmtpPeer peer("stall");
    ASSERT_GT(peer.port, 0);
    CSendMail::STimes quick = CSendMail::GetTimes();
    quick.replyMs = 300;
    CSendMail::SetTimes(quick);
    CSendMail mail(CSendMail::autoDetect);
    Address(mail, CString("127.0.0.1"), "office@track.example", {"anna@example.org"});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(mail.Send(true, false));
    EXPECT_EQ(Str(mail.GetLastError()), "Error while reading lines");
    EXPECT_LT(peers::SecondsSince(start), 20.0);
}

TEST(CSendMailTest, ServerReachedOnALaterRowIsNotTriedOnEarlierOnes)
{
    LW_REQUIRE_AIOSMTPD();
    STempFolder folder;
    SSmtpPeer peer("accept", folder.path);
    ASSERT_GT(peer.port, 0);
    // Only the last row reaches the server.
    const int closed = peers::HeldClosedPort();
    ASSERT_GT(closed, 0);
    SSmtpPeer::PointRowsAt(closed);
    CSendMail::SetRowPort(CSendMail::port10025, peer.port);
    const CString server("localhost");
    {
        CSendMail mail(CSendMail::autoDetect);
        Address(mail, server, "office@track.example", {"anna@example.org"});
        mail.body = CString("x");
        ASSERT_TRUE(mail.Send(true, false)) << Str(mail.GetLastError());
        EXPECT_EQ(mail.GetProtocol(), CSendMail::port10025);
    }
    EXPECT_EQ(CSendMail::GetCachedProtocol(server), CSendMail::port10025);
    // Port 25 now leads to the server, the last row nowhere: a new object still starts at the
    // last row, fails, and leaves the remembered row alone.
    SSmtpPeer::PointRowsAt(peer.port);
    CSendMail::SetRowPort(CSendMail::port10025, closed);
    CSendMail again(CSendMail::autoDetect);
    Address(again, server, "office@track.example", {"anna@example.org"});
    again.body = CString("x");
    EXPECT_FALSE(again.Send(true, false));
    EXPECT_EQ(Str(again.GetLastError()), "Failed to open connection to localhost");
    EXPECT_EQ(CSendMail::GetCachedProtocol(server), CSendMail::port10025);
}

TEST(CSendMailTest, ScriptMailHookSendsOneMessage)
{
    LW_REQUIRE_AIOSMTPD();
    STempFolder folder;
    SSmtpPeer peer("accept", folder.path);
    ASSERT_GT(peer.port, 0);
    RegisterWebHooks();
    CString error;
    ASSERT_TRUE(SendScriptMail(CString("127.0.0.1"), CString("Office <office@track.example>"),
                               CString("desk@track.example"), CString("Anna <anna@example.org>"),
                               CString("Heat 1"), CString("<b>1. Anna</b>"), error))
        << Str(error);
    ASSERT_EQ(peer.ReadLine(10000), "MESSAGE 1");
    EXPECT_EQ(peers::ReadFile(folder.path + "/1.rcpt"), "anna@example.org");
    const std::string read = ReadMessage(folder.path + "/1.eml");
    EXPECT_NE(read.find("to: Anna <anna@example.org>\n"), std::string::npos) << read;
    EXPECT_NE(read.find("reply-to: desk@track.example\n"), std::string::npos) << read;
    EXPECT_NE(read.find("html lines: ['<html><b>1. Anna</b></html>']"), std::string::npos) << read;
    // A failure gives the mail client's error text.
    SSmtpPeer::PointRowsAt(1);
    EXPECT_FALSE(SendScriptMail(CString("127.0.0.1"), CString("office@track.example"), CString(),
                                CString("anna@example.org"), CString("x"), CString("x"), error));
    EXPECT_EQ(Str(error), "Failed to open connection to 127.0.0.1");
}

namespace
{
// The mail rows over TLS as the programs open them: the TLS sockets registered, the TLS tests'
// root trusted, the peers' certificate naming localhost and 127.0.0.1.
class CSendMailTlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LW_REQUIRE_AIOSMTPD();
        ASSERT_FALSE(certkit::Folder().empty()) << "openssl could not make the test certificates";
        RegisterTlsSockets();
        CSecureSocket::SetTrustFolder(CString(certkit::TrustFolder().c_str()));
        CSendMail::STimes quick;
        quick.replyMs = kReplyMs;
        quick.retryPauseMs = 20;
        quick.reopenPauseMs = 20;
        CSendMail::SetTimes(quick);
        closed = ClosedPort();
        SSmtpPeer::PointRowsAt(closed);
    }

    void TearDown() override
    {
        SSmtpPeer::PointRowsAt(0);
        CSendMail::SetTimes(CSendMail::STimes());
        CSecureSocket::SetTrustFolder(CString());
    }

    static int ClosedPort() { return peers::HeldClosedPort(); }

    // A server text no other test has used, so that no row is remembered for it: localhost
    // with some letters in upper case, which the resolver and the certificate check ignore.
    static CString FreshServer()
    {
        static unsigned next = 1;
        std::string name = "localhost";
        const unsigned bits = next++;
        for (size_t i = 0; i < name.size(); ++i)
            if (bits & (1u << i))
                name[i] = char(name[i] - 'a' + 'A');
        return CString(name.c_str());
    }

    // The ports of the connections opened to the server, in order, as the socket logs them.
    static std::vector<int> ConnectedPorts(const CString& server)
    {
        const std::string start = "Connect(" + Str(server) + ":";
        std::vector<int> ports;
        for (const std::string& text : CLogCapture::Texts())
            if (text.compare(0, start.size(), start) == 0 && text.find(") - IN") != std::string::npos)
                ports.push_back(std::atoi(text.c_str() + start.size()));
        return ports;
    }

    // When each of those connections began, in milliseconds of the day, from the log's times.
    static std::vector<long> ConnectTimes(const CString& server)
    {
        const std::string start = "Connect(" + Str(server) + ":";
        std::vector<long> times;
        for (const std::string& line : CLogCapture::Lines())
            if (line.size() > 12 && line.find(start) != std::string::npos &&
                line.find(") - IN") != std::string::npos)
                times.push_back(((std::atol(line.c_str()) * 60 + std::atol(line.c_str() + 3)) * 60 +
                                 std::atol(line.c_str() + 6)) *
                                    1000 +
                                std::atol(line.c_str() + 9));
        return times;
    }

    // A peer speaking TLS from its first byte, or a plain one; both announce their connections.
    static std::unique_ptr<peers::CPeerProcess> Peer(const char* mode, const std::string& folder, bool tls)
    {
        std::vector<std::string> argv = {"/usr/bin/python3", kData + "/smtp_peer.py", mode, folder,
                                         "--connections"};
        if (tls)
            argv.insert(argv.end(),
                        {"--tls", certkit::Path("p256", ".chain.pem"), certkit::Path("p256", ".key")});
        return std::unique_ptr<peers::CPeerProcess>(new peers::CPeerProcess(argv));
    }

    // The peer's next line that is not a connection.
    static std::string NextEvent(peers::CPeerProcess& peer, int ms = 10000)
    {
        for (;;)
        {
            const std::string line = peer.ReadLine(ms);
            if (line != "CONNECT")
                return line;
        }
    }

    int closed = 0;
    CLogCapture log;
};
} // namespace

TEST_F(CSendMailTlsTest, TlsRowsDeliverSayWhichAndAreRemembered)
{
    struct SCase
    {
        CSendMail::TransferProtocol row;
        const char* success;
        int rowsBefore; // rows tried in vain first
    };
    const SCase cases[] = {{CSendMail::port25Ssl, "Connected to port 25 with SSL", 0},
                           {CSendMail::port465Ssl, "Connected to port 465 with SSL", 2}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.success);
        CLogCapture::ClearTexts();
        STempFolder folder;
        std::unique_ptr<peers::CPeerProcess> peer = Peer("accept", folder.path, true);
        ASSERT_GT(peer->port, 0);
        SSmtpPeer::PointRowsAt(closed);
        CSendMail::SetRowPort(c.row, peer->port);
        const CString server = FreshServer();
        CSendMail mail(CSendMail::autoDetect);
        Address(mail, server, "office@track.example", {"anna@example.org"});
        mail.subject = CString("Heat 2");
        mail.body = CString("<p>1. Anna</p>");
        ASSERT_TRUE(mail.Send(true, false)) << Str(mail.GetLastError());
        ASSERT_EQ(NextEvent(*peer), "MESSAGE 1");
        EXPECT_EQ(peers::ReadFile(folder.path + "/1.rcpt"), "anna@example.org");
        EXPECT_NE(ReadMessage(folder.path + "/1.eml").find("html lines: ['<html><p>1. Anna</p></html>']"),
                  std::string::npos);
        EXPECT_TRUE(CLogCapture::Contains(c.success));
        EXPECT_EQ(mail.GetProtocol(), c.row);
        EXPECT_EQ(CSendMail::GetCachedProtocol(server), c.row);
        std::vector<int> expected(size_t(c.rowsBefore), closed);
        expected.push_back(peer->port);
        EXPECT_EQ(ConnectedPorts(server), expected);
    }
}

TEST_F(CSendMailTlsTest, AServerReachedOverTlsIsNeverTriedWithoutIt)
{
    for (CSendMail::TransferProtocol row : {CSendMail::port25Ssl, CSendMail::port465Ssl})
    {
        SCOPED_TRACE(int(row));
        CLogCapture::ClearTexts();
        STempFolder folder;
        const CString server = FreshServer();
        {
            std::unique_ptr<peers::CPeerProcess> tls = Peer("accept", folder.path, true);
            ASSERT_GT(tls->port, 0);
            SSmtpPeer::PointRowsAt(closed);
            CSendMail::SetRowPort(row, tls->port);
            CSendMail mail(CSendMail::autoDetect);
            Address(mail, server, "office@track.example", {"anna@example.org"});
            ASSERT_TRUE(mail.Send(true, false)) << Str(mail.GetLastError());
        }
        // The TLS server is gone (someone breaks its connections); a plain one would take the
        // mail on both plain rows.
        std::unique_ptr<peers::CPeerProcess> plain = Peer("accept", folder.path, false);
        ASSERT_GT(plain->port, 0);
        SSmtpPeer::PointRowsAt(closed);
        CSendMail::SetRowPort(CSendMail::port25, plain->port);
        CSendMail::SetRowPort(CSendMail::port10025, plain->port);
        CLogCapture::ClearTexts();
        CSendMail again(CSendMail::autoDetect);
        Address(again, server, "office@track.example", {"anna@example.org"});
        EXPECT_FALSE(again.Send(true, false));
        EXPECT_EQ(Str(again.GetLastError()), "Failed to open connection to " + Str(server));
        EXPECT_TRUE(CLogCapture::Contains("ERROR: Connection failed!"));
        EXPECT_TRUE(CLogCapture::Contains("was reached with SSL before: no connection without SSL"));
        for (int port : ConnectedPorts(server))
            EXPECT_EQ(port, closed);
        EXPECT_EQ(plain->ReadLine(1000), "") << "the plain server was reached";
        EXPECT_EQ(CSendMail::GetCachedProtocol(server), row);
    }
}

TEST_F(CSendMailTlsTest, APlainServerFailsTheTlsRowAtOnceAndStillGetsItsMail)
{
    STempFolder folder;
    std::unique_ptr<peers::CPeerProcess> plain = Peer("accept", folder.path, false);
    ASSERT_GT(plain->port, 0);
    SSmtpPeer::PointRowsAt(plain->port);
    const CString server = FreshServer();
    CSendMail mail(CSendMail::autoDetect);
    Address(mail, server, "office@track.example", {"anna@example.org"});
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(mail.Send(true, false)) << Str(mail.GetLastError());
    const double seconds = peers::SecondsSince(start);
    const std::vector<long> times = ConnectTimes(server);
    ASSERT_EQ(times.size(), 2u);
    std::cout << "TLS row against a plain server failed after " << times[1] - times[0]
              << " ms; the whole message took " << seconds << " s\n";
    // The TLS row fails on the server's first plain bytes, not on a time-out (10 s to connect,
    // 30 s idle): the handshake's failure and the socket client's one pause of 1000 ms before it
    // gives a failed connection up, which a loaded machine stretches but keeps under the first
    // of those time-outs.
    EXPECT_LT(times[1] - times[0], 9000);
    EXPECT_EQ(plain->ReadLine(10000), "CONNECT");
    EXPECT_EQ(plain->ReadLine(10000), "CONNECT");
    EXPECT_EQ(plain->ReadLine(10000), "MESSAGE 1");
    EXPECT_TRUE(CLogCapture::Contains("Connected to port 25 without SSL"));
    EXPECT_FALSE(CLogCapture::Contains("Connected to port 25 with SSL"));
    EXPECT_EQ(mail.GetProtocol(), CSendMail::port25);
    EXPECT_EQ(CSendMail::GetCachedProtocol(server), CSendMail::port25);
}

TEST_F(CSendMailTlsTest, AServerDroppingTheConnectionAfterItsGreetingFailsClearly)
{
    for (bool tls : {false, true})
    {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        std::unique_ptr<peers::CPeerProcess> peer = Peer("greetdrop", std::string(), tls);
        ASSERT_GT(peer->port, 0);
        SSmtpPeer::PointRowsAt(closed);
        CSendMail::SetRowPort(tls ? CSendMail::port25Ssl : CSendMail::port25, peer->port);
        CSendMail mail(CSendMail::autoDetect);
        Address(mail, FreshServer(), "office@track.example", {"anna@example.org"});
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(mail.Send(true, false));
        EXPECT_EQ(Str(mail.GetLastError()), "Error while reading lines");
        EXPECT_LT(peers::SecondsSince(start), 20.0);
        EXPECT_EQ(peer->ReadLine(10000), "CONNECT");
    }
}
