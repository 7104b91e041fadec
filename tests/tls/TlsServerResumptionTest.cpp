// Resumption on our server with real clients on 127.0.0.1: by session id up to TLS 1.2
// (s_client -sess_out/-sess_in, also when the client offers tickets, -reconnect, gnutls-cli
// --resume), by ticket under TLS 1.3 (two tickets of 3600 s, "Reused, TLSv1.3", -reconnect,
// gnutls-cli --resume, our own client), and a tampered ticket or a server without a session
// cache gives a full handshake that works.

#include "common/tls/ServerSessions.h"
#include "common/tls/SessionCaches.h"
#include "tests/tls/SocketPairKit.h"
#include "tests/tls/TlsServerKit.h"
#include "tests/tls/TlsTestKit.h"

#include <fstream>
#include <sstream>

namespace
{
// Fixture tests run a CTestTlsServer inside the test process, connect clients to it repeatedly and
// check whether later connections resumed. The client's side is read from its printed text with
// Has and Count, the server's side from its connection list, the captured log and
// ServerSessionCache. That cache and ClientTicketStore are global, so tests can count, alter and
// backdate entries directly, and the fixture clears state around each test. Credentials are
// declared before the server that is given their pointer, so they are destroyed after it. The last
// test needs no server and inspects alert records on an SSocketPair.
bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The search moves on by one character after a hit, so overlapping matches count too: "aa" in
// "aaa" is found at 0 and 1 and gives 2.
int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A file for s_client's session, removed with the object.
struct SSessionFile
{
    SSessionFile()
    {
        // mkstemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/lw_tls_session_XXXXXX";
        const int fd = mkstemp(pattern);
        // Only the unique name is needed, since openssl opens the path itself; the descriptor
        // would otherwise leak.
        if (fd >= 0)
            close(fd);
        path = pattern;
    }
    // The destructor removes the file by name, so a copy of the object would delete it while the
    // other still uses it. Keep it a local that outlives the last command using the path.
    ~SSessionFile() { unlink(path.c_str()); }
    std::string path;
};

// Reads the whole file unchanged, zero bytes included. A file that can't be opened gives an empty
// string, which the caller notices when its search finds nothing.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TlsServerResumptionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The tests compare the cache's size with absolute numbers such as 1 and 0, so an entry
        // left by an earlier test would break them.
        ServerSessionCache().Clear();
        ForgetSessions();
        TrustTestRoot();
    }
    void TearDown() override
    {
        ServerSessionCache().Clear();
        ForgetSessions();
    }
    // As a member it exists before SetUp and until after TearDown, so it spans the whole test.
    CLogCapture capture;
};

struct SSessionIdCase
{
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    // Put on the s_client command line of both connections, so that the second offers the session
    // under the same settings as the first.
    const char* options;
    bool legacy;
};

// WithParamInterface adds GetParam to the existing fixture. TestWithParam would bring in a second
// testing::Test base.
class TlsServerSessionIdTest : public TlsServerResumptionTest,
                               public testing::WithParamInterface<SSessionIdCase>
{
};

// GoogleTest uses this to print the parameter; without it a failure would show the struct's raw
// bytes. It is found by argument lookup, so it must stay in the namespace of SSessionIdCase.
std::ostream& operator<<(std::ostream& out, const SSessionIdCase& c)
{
    return out << c.name;
}
} // namespace

TEST_P(TlsServerSessionIdTest, SessionOutAndInResumesBySessionId)
{
    const SSessionIdCase& c = GetParam();
    // Declared ahead of the server and thus destroyed after it, so the switch holds for both
    // handshakes.
    SLegacySwitch legacy(c.legacy);
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("rsa2048");
    CTestTlsServer server(credentials.get());
    ASSERT_TRUE(server.Start());
    SSessionFile session;
    const std::string first =
        OpensslClient(server.Port(), std::string(c.options) + " -sess_out " + session.path);
    // s_client names the suite's first version ("SSLv3" for AES128-SHA), the session its own.
    ASSERT_TRUE(Has(first, "New, ") && Has(first, "Protocol  : TLSv1.2")) << first;
    // Resumption stays by session id: no TLS 1.2 ticket is sent, not even an empty one.
    EXPECT_FALSE(Has(first, "TLS session ticket:")) << first;
    // The full handshake stored exactly one session, which is the one the second connection has to
    // find.
    EXPECT_EQ(ServerSessionCache().GetCount(), 1u);
    const std::string second =
        OpensslClient(server.Port(), std::string(c.options) + " -sess_in " + session.path);
    EXPECT_TRUE(Has(second, "Reused, ") && Has(second, "Protocol  : TLSv1.2")) << second << CapturedLog();
    // This text comes from the server's page, where 4 stands for TLS 1.2, so it also shows that
    // application data passes under the resumed keys.
    EXPECT_TRUE(Has(second, "version=4 suite=")) << second;
    // The assertion stops the test here if the second connection was not recorded, because the
    // next line reads index 1.
    ASSERT_TRUE(server.WaitForConnections(2));
    EXPECT_TRUE(server.Connections()[1].handshake);
    // A resumed session stores nothing new.
    EXPECT_EQ(ServerSessionCache().GetCount(), 1u);
}

// The function at the end turns each case into a readable name, so the first one runs as
// OpensslClient/TlsServerSessionIdTest.SessionOutAndInResumesBySessionId/NoTicket. The AES128-SHA
// case sets the legacy switch, the other explicit cipher does not.
INSTANTIATE_TEST_SUITE_P(
    OpensslClient, TlsServerSessionIdTest,
    testing::Values(SSessionIdCase{"NoTicket", "-tls1_2 -no_ticket", false},
                    SSessionIdCase{"OffersTicket", "-tls1_2", false},
                    SSessionIdCase{"Ecdhe128", "-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", false},
                    SSessionIdCase{"LegacyNoTicket", "-tls1_2 -no_ticket", true},
                    SSessionIdCase{"LegacyRsaKeyTransport", "-tls1_2 -cipher AES128-SHA", true}),
    [](const testing::TestParamInfo<SSessionIdCase>& info) { return std::string(info.param.name); });

TEST_F(TlsServerResumptionTest, ServerWithoutSessionCacheGivesFullHandshakes)
{
    CSecureSocket::SetTlsLogLevel(1);
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("p256");
    // The last argument is what sets this server apart from those of the other tests. Page has to
    // be spelled out only because it stands before it.
    CTestTlsServer server(credentials.get(), CTestTlsServer::Page, false);
    ASSERT_TRUE(server.Start());
    SSessionFile session;
    const std::string first = OpensslClient(server.Port(), "-tls1_2 -sess_out " + session.path);
    ASSERT_TRUE(Has(first, "New, TLSv1.2")) << first;
    // The client still offers the id it saved, and the server, having no entry for it, must answer
    // with a full handshake and not with an error.
    const std::string second = OpensslClient(server.Port(), "-tls1_2 -sess_in " + session.path);
    EXPECT_TRUE(Has(second, "New, TLSv1.2")) << second;
    EXPECT_TRUE(Has(second, "version=4 suite=")) << second;
    EXPECT_EQ(ServerSessionCache().GetCount(), 0u);
    EXPECT_TRUE(CLogCapture::Contains("Restored sessions not supported; Do not store this session"))
        << CapturedLog();
    // The level is set by a static call and would stay in force for later tests.
    CSecureSocket::SetTlsLogLevel(0);
}

TEST_F(TlsServerResumptionTest, Tls13TicketsResumeWithSessionOutAndIn)
{
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("p256");
    CTestTlsServer server(credentials.get());
    ASSERT_TRUE(server.Start());
    SSessionFile session;
    const std::string first = OpensslClient(server.Port(), "-tls1_3 -sess_out " + session.path);
    ASSERT_TRUE(Has(first, "New, TLSv1.3")) << first;
    // s_client prints this line once per ticket, so the count is the number of tickets sent.
    EXPECT_EQ(Count(first, "Post-Handshake New Session Ticket arrived"), 2) << first;
    EXPECT_EQ(Count(first, "TLS session ticket lifetime hint: 3600 (seconds)"), 2) << first;
    const std::string second = OpensslClient(server.Port(), "-tls1_3 -sess_in " + session.path);
    EXPECT_TRUE(Has(second, "Reused, TLSv1.3")) << second << CapturedLog();
    EXPECT_TRUE(Has(second, "version=5 suite=")) << second;
    // Tickets keep no server state.
    EXPECT_EQ(ServerSessionCache().GetCount(), 0u);
}

TEST_F(TlsServerResumptionTest, TamperedTicketGivesAFullHandshake)
{
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("p256");
    CTestTlsServer server(credentials.get());
    ASSERT_TRUE(server.Start());
    SSessionFile session, tampered;
    ASSERT_TRUE(Has(OpensslClient(server.Port(), "-tls1_3 -sess_out " + session.path), "New, TLSv1.3"));
    // The ticket's bytes as openssl shows them, found in the session's DER and one changed.
    const std::string text = CommandOutput("openssl sess_id -in " + session.path + " -noout -text");
    const size_t at = text.find("TLS session ticket:");
    ASSERT_NE(at, std::string::npos) << text;
    std::string dump;
    std::istringstream lines(text.substr(at));
    std::string line;
    // Skips the heading, so that the loop starts at the first row of the hex dump.
    std::getline(lines, line);
    // A row reads like "0010 - " followed by 16 bytes of three columns each, then the same bytes
    // as characters. Skipping 3 characters from the separator and taking 48 keeps the hex and cuts
    // off the character column. The first line without the separator ends the dump.
    while (std::getline(lines, line) && line.find(" - ") != std::string::npos)
        dump += line.substr(line.find(" - ") + 3, 48);
    const CByteArray ticket = Hex(dump);
    // The byte changed below is at offset 30 of the ticket, so the length must be well past that.
    ASSERT_GE(ticket.count, 60u) << text;
    const std::string der = session.path + ".der";
    CommandOutput("openssl sess_id -in " + session.path + " -outform DER -out " + der);
    std::string bytes = ReadText(der);
    // The ticket lies in the DER as raw bytes, and its first 16 are enough to locate it. The
    // length is passed explicitly because the bytes may include zeros.
    const size_t in = bytes.find(std::string(reinterpret_cast<const char*>(ticket.data), 16));
    ASSERT_NE(in, std::string::npos);
    // The exclusive or flips one bit, so the byte is sure to differ (0x41 becomes 0x61) while the
    // length stays. The DER therefore still parses, and only the ticket's content is wrong.
    bytes[in + 30] = char(bytes[in + 30] ^ 0x20);
    {
        // The inner block closes the stream, which flushes the bytes before openssl reads the
        // file.
        std::ofstream out(der, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // Converted back because s_client reads its -sess_in file as PEM.
    CommandOutput("openssl sess_id -inform DER -in " + der + " -out " + tampered.path);
    // This name was derived from the session's path and belongs to no SSessionFile, so it is
    // removed by hand.
    unlink(der.c_str());

    const std::string second = OpensslClient(server.Port(), "-tls1_3 -sess_in " + tampered.path);
    EXPECT_TRUE(Has(second, "New, TLSv1.3")) << second << CapturedLog();
    EXPECT_TRUE(Has(second, "version=5 suite=")) << second;
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Session ticket decryption failed")) << CapturedLog();
    // The untouched ticket still resumes.
    EXPECT_TRUE(Has(OpensslClient(server.Port(), "-tls1_3 -sess_in " + session.path), "Reused, TLSv1.3"));
}

TEST_F(TlsServerResumptionTest, ReconnectResumesEachTime)
{
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("rsa2048");
    CTestTlsServer server(credentials.get());
    ASSERT_TRUE(server.Start());
    // The first connection is new, the five after it resume.
    const std::string out = OpensslClient(server.Port(), "-tls1_2 -reconnect");
    EXPECT_EQ(Count(out, "New, TLSv1.2"), 1) << out << CapturedLog();
    EXPECT_EQ(Count(out, "Reused, TLSv1.2"), 5) << out << CapturedLog();
    // Under TLS 1.3 s_client reconnects before it has read a ticket (also from s_server): six
    // full handshakes, each one working.
    const std::string tls13 = OpensslClient(server.Port(), "-tls1_3 -reconnect");
    EXPECT_EQ(Count(tls13, "New, TLSv1.3"), 6) << tls13 << CapturedLog();
    EXPECT_TRUE(Has(tls13, "version=5 suite=")) << tls13;
}

TEST_F(TlsServerResumptionTest, GnutlsResumes)
{
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("p256");
    CTestTlsServer server(credentials.get());
    ASSERT_TRUE(server.Start());
    // Each priority string leaves one protocol version enabled, so a resumed session can't come
    // from the other one. ECDHE-ECDSA fits the p256 credentials.
    struct
    {
        const char* priority;
        const char* version;
    } cases[] = {{"NORMAL:-VERS-ALL:+VERS-TLS1.3:-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1", "TLS1.3"},
                 {"NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+ECDHE-ECDSA:-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1",
                  "TLS1.2"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.priority);
        const std::string out = GnutlsClient(server.Port(), std::string("--resume --priority ") + c.priority);
        // With --resume a single gnutls-cli run makes both connections, so no session file is
        // needed.
        EXPECT_TRUE(Has(out, "This is a resumed session")) << out << CapturedLog();
        // The session's description opens with the version, so the text looked for is "(TLS1.3-"
        // or "(TLS1.2-".
        EXPECT_TRUE(Has(out, std::string("(") + c.version + "-")) << out;
    }
}

TEST_F(TlsServerResumptionTest, OurClientResumesByTicketAndATamperedTicketGivesAFullHandshake)
{
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("p256");
    CTestTlsServer server(credentials.get(), CTestTlsServer::Echo);
    ASSERT_TRUE(server.Start());
    // Echoes one message and ends; false when the connection failed.
    auto talk = [&](bool& resumed)
    {
        std::unique_ptr<CSecureSocket> client = ConnectTo(server.Port(), 5);
        if (!client->GetStatus())
            return false;
        // Written only after a good connection. On a failure the caller's value is left as it was,
        // so callers assert talk's result before they look at it.
        resumed = client->GetCipherSpec().sessionResumption;
        const char message[] = "lap 17";
        // The array has 7 bytes with its terminating zero; only the 6 visible characters go out,
        // and 6 are read back.
        if (client->SendBytes(message, 6) != 6)
            return false;
        // The tickets arrive before the echo.
        const std::string echo = ReadAll(*client, 6);
        client->CloseSession();
        return echo == "lap 17";
    };
    // Starts as true so that the check for false proves talk has set it.
    bool resumed = true;
    ASSERT_TRUE(talk(resumed)) << CapturedLog();
    EXPECT_FALSE(resumed);
    // Gives the store's key for our server if there is exactly one, otherwise an empty array,
    // which the assertion below rejects.
    const CByteArray name = []
    {
        CArray<CByteArray> keys;
        ClientTicketStore().GetKeys(keys);
        return keys.count == 1 ? keys.data[0] : CByteArray();
    }();
    ASSERT_NE(name.count, 0u);
    ASSERT_EQ(ClientTicketStore().Find(name)->GetCount(), 2u);

    ASSERT_TRUE(talk(resumed)) << CapturedLog();
    EXPECT_TRUE(resumed);

    // Every ticket kept for the server with one byte changed.
    {
        // The tickets are changed in place through the store's root, which needs the write lock.
        // The block ends before the next talk, so the lock is free again when the client connects.
        CRWLock::WriteScope scope(ClientTicketStore().GetLock());
        CList<CSecureSocketMessages::SSessionTicket>* list =
            CClientTicketStore::Find(ClientTicketStore().GetRoot(), name);
        ASSERT_TRUE(list && list->GetCount() >= 1);
        // Each step moves the head to the tail, so after as many steps as there were tickets each
        // has been changed once and the order is restored: A B, then B A', then A' B'.
        for (unsigned k = list->GetCount(); k > 0; --k)
        {
            CSecureSocketMessages::SSessionTicket ticket = list->RemoveHead();
            ticket.ticket.data[ticket.ticket.count / 2] ^= 1;
            list->AddTail(ticket);
        }
    }
    ASSERT_TRUE(talk(resumed)) << CapturedLog();
    EXPECT_FALSE(resumed);
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Session ticket decryption failed")) << CapturedLog();
}

TEST_F(TlsServerResumptionTest, SessionStoredHalfAnHourAgoResumesAndOneOfAnHourAgoIsGoneAfterTheNextStore)
{
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("p256");
    CTestTlsServer server(credentials.get());
    ASSERT_TRUE(server.Start());
    SSessionFile session;
    ASSERT_TRUE(Has(OpensslClient(server.Port(), "-tls1_2 -sess_out " + session.path), "New, TLSv1.2"));
    CArray<CByteArray> ids;
    // The id comes from the cache itself, so that the same entry can be backdated and looked up
    // later.
    ServerSessionCache().GetKeys(ids);
    ASSERT_EQ(ids.count, 1u);
    // Moves the entry's last store back by the minutes.
    auto backdate = [&](int minutes)
    {
        // storedAt is changed inside the live entry, hence the write lock. The time is set from
        // now and not from the old value: 30 gives 1800 seconds ago, and the later 61 gives 3660,
        // not 91 minutes.
        CRWLock::WriteScope scope(ServerSessionCache().GetLock());
        if (CSecureSocketMessages::CStoredSession* entry =
                CServerSessionCache::Find(ServerSessionCache().GetRoot(), ids.data[0]))
            entry->storedAt = CurrentDateTimeUtc().AddSeconds(-60 * minutes);
    };
    backdate(30);
    EXPECT_TRUE(Has(OpensslClient(server.Port(), "-tls1_2 -sess_in " + session.path), "Reused, TLSv1.2"));
    backdate(61);
    // Another client's full handshake stores its session, and the sweep after it expires ours.
    ASSERT_TRUE(Has(OpensslClient(server.Port(), "-tls1_2"), "New, TLSv1.2"));
    EXPECT_EQ(ServerSessionCache().Find(ids.data[0]), nullptr);
    // The client's file still holds the expired id, so this offers a session the server no longer
    // knows.
    const std::string late = OpensslClient(server.Port(), "-tls1_2 -sess_in " + session.path);
    EXPECT_TRUE(Has(late, "New, TLSv1.2")) << late;
    EXPECT_TRUE(Has(late, "version=4 suite=")) << late;
}

TEST_F(TlsServerResumptionTest, SessionClosedInOrderStaysResumableForTheClient)
{
    // s_time reads each page to the server's close_notify and then resumes: a fatal-level
    // close_notify would make it drop the session (RFC 5246 section 7.2).
    std::unique_ptr<CSecureSocketCredentials> credentials = ServerCredentials("rsa2048");
    CTestTlsServer server(credentials.get());
    ASSERT_TRUE(server.Start());
    for (const char* version : {"-tls1_2", "-tls1_3"})
    {
        SCOPED_TRACE(version);
        const std::string out =
            CommandOutput("timeout 30 openssl s_time -connect localhost:" + std::to_string(server.Port()) +
                          " -www / -time 1 -reuse " + version + " 2>&1");
        // "starting" and its newline take 9 characters, so the marks begin at that offset and run
        // to the next newline. s_time makes the connection that creates the session before it
        // prints this word, so even the first mark should be "r".
        const size_t marks = out.find("starting");
        ASSERT_NE(marks, std::string::npos) << out;
        const std::string line = out.substr(marks + 9, out.find('\n', marks + 9) - marks - 9);
        ASSERT_FALSE(line.empty()) << out;
        // One mark per connection: "r" resumed, "*" new.
        EXPECT_EQ(line.find('*'), std::string::npos) << out;
        // Without this a line holding neither mark would pass.
        EXPECT_NE(line.find('r'), std::string::npos) << out;
    }
}

TEST(TlsServerCloseTest, OrderlyCloseIsAWarningInEveryVersion)
{
    for (int version : {4, 5})
    {
        SCOPED_TRACE(version);
        SSocketPair pair;
        ASSERT_TRUE(pair.Keyed(version));
        pair.socket->CloseSession();
        int type = 0;
        CByteArray content;
        ASSERT_TRUE(pair.TakeRecord(type, content, true));
        EXPECT_EQ(21, type);
        // Level 1 is a warning and description 0 is close_notify, sent in a record of type 21, an
        // alert.
        EXPECT_EQ("0100", ToHex(content));
    }
    // Every alert of a failure stays fatal, a close_notify after a failed handshake too.
    for (int description : {0, 40})
    {
        SSocketPair pair;
        ASSERT_TRUE(pair.Keyed(4));
        // Unlike CloseSession, SendAlert puts level 2, fatal, before the description, so 0 gives
        // 0200 and 40, which is 0x28, gives 0228.
        pair.socket->SendAlert(description);
        int type = 0;
        CByteArray content;
        ASSERT_TRUE(pair.TakeRecord(type, content, true));
        EXPECT_EQ(description == 0 ? "0200" : "0228", ToHex(content));
    }
}
