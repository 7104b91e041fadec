// The data connector's thread against a competitor registry written with Python's http.server
// on 127.0.0.1 (data/query_fake.py), which reads each query back with urllib.parse.parse_qs.

#include "common/feeds/CDataConnector.h"

#include "common/base/CAvlThreadSafeTree.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/decoders/CDecoderSettings.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceState.h"
#include "common/script/CParser.h"
#include "tests/base/LogCapture.h"
#include "tests/base/SocketPeers.h"
#include "tests/web/PeerProcess.h"
#include "tests/web/Peers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace
{
// Runs a data connector on its own thread against a local registry process and checks both ends:
// the queries that arrive there, and the events and log lines that come back. A test pushes events
// into the connector, reads each recorded query as a JSON line, then looks for the result in a
// queue or the log. Because the work happens on another thread, results are polled with a time
// limit rather than read straight after a push. The fixture ends the connector before the registry
// and the queue it was given.
const std::string kData = LW_TEST_DATA_DIR;

std::string Utf8(const CString& text)
{
    // The byte array has to stay a named local: the string copies count bytes from its data
    // pointer before it goes out of scope.
    const CByteArray bytes = text.toByteArray(0);
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
}

using peers::Jq;

CEvent Lookup(const std::string& transponder)
{
    CEvent event(CEvent::CompetitorLookup, 0, 0);
    event.competitor.transponder_1 = CString(transponder.c_str());
    return event;
}

CEvent RunEnd()
{
    return CEvent(CEvent::RunStop, 0, 0);
}

class CDataConnectorConcurrentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip here leaves out the test body, yet TearDown() still runs, with both pointers
        // null.
        if (!peers::HasProgram("/usr/bin/python3") || !peers::HasProgram("/usr/bin/jq"))
            GTEST_SKIP() << "python3 and jq are needed (scripts/packages lists them)";
        fake.reset(new peers::CPeerProcess({"/usr/bin/python3", kData + "/query_fake.py"}));
        ASSERT_GT(fake->port, 0);
        settings.type = DecoderDataConnector;
        settings.address = CString(("http://127.0.0.1:" + std::to_string(fake->port)).c_str());
        // The blank and "&" here, and the blank, slash and two-byte letter in the password, would
        // each break or change a query if sent unencoded.
        settings.username = CString("lw user&1");
        settings.password = CString("S3cret pw/\xc3\xa4");
    }

    void TearDown() override
    {
        // The connector goes first, while the registry it talks to and the queue it points at
        // still exist.
        connector.reset();
        // The default password is static and outlives the fixture, so it is cleared to keep it out
        // of the next test.
        CDataConnector::SetDefaultPassword(CString());
        fake.reset();
    }

    void Start()
    {
        connector.reset(new CDataConnector(&owner, settings));
        ASSERT_TRUE(peers::WaitFor([&] { return connector->isConnected(); }, 15)) << "never connected";
    }

    // The next query the fake read, as its JSON line; empty after the wait.
    std::string NextQuery(int ms = 10000) { return fake->ReadLine(ms); }

    CDecoderSettings settings;
    // Declared before the connector, which holds its address, so it is also destroyed after it.
    CEvents owner{64};
    std::unique_ptr<peers::CPeerProcess> fake;
    std::unique_ptr<CDataConnector> connector;
    CLogCapture log;
};
} // namespace

TEST_F(CDataConnectorConcurrentTest, SendsTheFourValuesPercentEncoded)
{
    Start();
    ASSERT_TRUE(connector->PushEvent(Lookup("12 34/\xc3\xa4")));
    const std::string query = NextQuery();
    ASSERT_FALSE(query.empty()) << "no request";
    EXPECT_EQ(Jq(query, ".path"), "\"/query.php\"");
    // parse_qs gives a list for each key, hence the arrays; a value sent twice would show as a
    // second element.
    EXPECT_EQ(Jq(query, ".values"),
              "{\"mode\":[\"user\"],\"username\":[\"lw user&1\"],\"password\":[\"S3cret pw/\xc3\xa4\"],"
              "\"transponder\":[\"12 34/\xc3\xa4\"]}")
        << query;
    // keys_unsorted keeps the order of arrival, where plain keys would sort the names and hide a
    // change of order.
    EXPECT_EQ(Jq(query, ".values | keys_unsorted"), "[\"mode\",\"username\",\"password\",\"transponder\"]");
    // Nothing of the values goes raw: no blank, no "&" of a value, no byte above ASCII.
    EXPECT_EQ(Jq(query, ".query | test(\"[ \\u0080-\\uffff]\")"), "false");
    // Four pairs give four parts. The "&" inside "lw user&1" would make a fifth if it went out
    // raw.
    EXPECT_EQ(Jq(query, ".query | split(\"&\") | length"), "4");
    // Checked on the raw query, since parse_qs decodes "+" and "%20" alike: the blank must be %20,
    // the slash %2F and the letter its two UTF-8 bytes.
    EXPECT_EQ(Jq(query, ".query | endswith(\"&transponder=12%2034%2F%C3%A4\")"), "true") << query;
}

TEST_F(CDataConnectorConcurrentTest, AsksOncePerTransponderAndRunAndQueuesWhatItFinds)
{
    Start();
    // Pushed together: the repeated transponder is never asked twice in the run.
    ASSERT_TRUE(connector->PushEvent(Lookup("1001")));
    ASSERT_TRUE(connector->PushEvent(Lookup("1001")));
    ASSERT_TRUE(connector->PushEvent(Lookup("1002")));
    EXPECT_EQ(Jq(NextQuery(), ".values.transponder[0]"), "\"1001\"");
    // Had the repeated 1001 been sent, it would be read here in place of 1002.
    EXPECT_EQ(Jq(NextQuery(), ".values.transponder[0]"), "\"1002\"");

    CEvent found;
    ASSERT_TRUE(peers::WaitFor([&] { return owner.Pop(found); }, 10));
    EXPECT_EQ(found.type, CEvent::CompetitorData);
    EXPECT_EQ(Utf8(found.competitor.regid), "R-1001");
    EXPECT_EQ(Utf8(found.competitor.firstname), "Ann");
    EXPECT_EQ(Utf8(found.competitor.surname), "Driver");
    EXPECT_EQ(Utf8(found.competitor.classname), "Senior");
    EXPECT_EQ(Utf8(found.competitor.transponder_1), "1001");
    EXPECT_EQ(found.decoderInfo.decoderType, unsigned(DecoderDataConnector));
    EXPECT_GT(found.time, 0u);
    ASSERT_TRUE(peers::WaitFor([&] { return owner.Pop(found); }, 10));
    EXPECT_EQ(Utf8(found.competitor.regid), "R-1002");
    EXPECT_TRUE(CLogCapture::Contains("CONTROL EVENT: queryDriverData: 1001"));
    EXPECT_EQ(CLogCapture::Count("CONTROL EVENT: queryDriverData: 1001"), 1);
    // One line for 1001 and one for 1002; both events were popped above, so the log is already
    // complete.
    EXPECT_EQ(CLogCapture::Count("CONTROL EVENT: User data found from server"), 2);

    // A new run asks again.
    ASSERT_TRUE(connector->PushEvent(RunEnd()));
    ASSERT_TRUE(connector->PushEvent(Lookup("1001")));
    EXPECT_EQ(Jq(NextQuery(), ".values.transponder[0]"), "\"1001\"");
}

TEST_F(CDataConnectorConcurrentTest, AnAnswerWithoutIdIsNotFoundAndQueuesNothing)
{
    Start();
    ASSERT_TRUE(connector->PushEvent(Lookup("unknown-7")));
    EXPECT_FALSE(NextQuery().empty());
    // Waiting for this line first gives the check below its meaning: before it, an empty queue
    // could just mean the answer had not been handled yet.
    ASSERT_TRUE(
        peers::WaitFor([] { return CLogCapture::Contains("CONTROL EVENT: User data not found"); }, 10));
    CEvent event;
    EXPECT_FALSE(owner.Pop(event));
    EXPECT_FALSE(CLogCapture::Contains("User data found from server"));
}

TEST_F(CDataConnectorConcurrentTest, AnEmptyPasswordSendsTheDefaultPassword)
{
    struct SCase
    {
        const char* defaultPassword;
        const char* sent;
    } cases[] = {{"Dflt-Pw.123", "\"Dflt-Pw.123\""}, {"", "\"\""}};
    settings.password = CString();
    for (const SCase& c : cases)
    {
        CDataConnector::SetDefaultPassword(CString(c.defaultPassword));
        Start();
        ASSERT_TRUE(connector->PushEvent(Lookup("2002")));
        const std::string query = NextQuery();
        EXPECT_EQ(Jq(query, ".values.password[0]"), c.sent) << query;
        // Ends this connector before the next pass changes the default. The next one also starts
        // with no memory of 2002, which a connector would not ask for twice in a run.
        connector.reset();
    }
}

TEST_F(CDataConnectorConcurrentTest, LogsCompetitorDataAndNeverThePassword)
{
    Start();
    CEvent data(CEvent::CompetitorData, 0, 0);
    data.competitor.number = CString("12");
    data.competitor.surname = CString("Smith");
    data.competitor.firstname = CString("John");
    ASSERT_TRUE(connector->PushEvent(data));
    ASSERT_TRUE(connector->PushEvent(Lookup("3003")));
    EXPECT_FALSE(NextQuery().empty());
    // The lookup was pushed after the competitor data, so its answer serves as the sign that the
    // log can be examined.
    ASSERT_TRUE(peers::WaitFor([] { return CLogCapture::Contains("User data found from server"); }, 10));
    EXPECT_TRUE(CLogCapture::Contains("CONTROL EVENT: driverData: #12, Smith John"));
    // The plain http:// address is named once as a risk; the password itself never shows.
    EXPECT_EQ(CLogCapture::Count("password travels unencrypted"), 1);
    EXPECT_EQ(CLogCapture::Count("S3cret"), 0);
    EXPECT_EQ(CLogCapture::Count("S3cret+pw"), 0);
    EXPECT_EQ(CLogCapture::Count("S3cret%20pw"), 0);
}

TEST_F(CDataConnectorConcurrentTest, DeletingWhileAnAnswerIsHeldBackReturnsOnceTheThreadEnded)
{
    // Counted before Start(), so that the connector's own thread is not part of the number
    // compared at the end.
    const int threadsBefore = CThread::GetThreadCount();
    Start();
    ASSERT_TRUE(connector->PushEvent(Lookup("hold-1")));
    ASSERT_FALSE(NextQuery().empty()) << "the request reached the registry";
    // The registry holds its answer for 30 s; the deletion must not wait for it.
    const auto start = std::chrono::steady_clock::now();
    connector.reset();
    // Half of the 30 s hold: a deletion that sat out the answer could not pass, while a slow
    // machine still has room.
    EXPECT_LT(peers::SecondsSince(start), 15.0);
    EXPECT_EQ(CThread::GetThreadCount(), threadsBefore);
    CEvent event;
    EXPECT_FALSE(owner.Pop(event));
}

TEST_F(CDataConnectorConcurrentTest, AnUnreachableRegistryKeepsTheEventsAndRetries)
{
    fake.reset();
    // Listening on port 0 lets the system pick a free port. Closing the socket then leaves an
    // address where nothing listens, so connecting fails.
    const int fd = peers::ListenLoopback(0);
    settings.address = CString(("http://127.0.0.1:" + std::to_string(peers::PortOf(fd))).c_str());
    close(fd);
    // Built directly because Start() waits for a connection, which cannot come about here.
    connector.reset(new CDataConnector(&owner, settings));
    ASSERT_TRUE(connector->PushEvent(Lookup("4004")));
    // A second failure line shows that the connector tries again by itself after the first.
    ASSERT_TRUE(peers::WaitFor([] { return CLogCapture::Count("Reconnect failed...") >= 2; }, 15));
    EXPECT_FALSE(connector->isConnected());
    EXPECT_EQ(connector->GetOwnQueue().Count(), 1u) << "the lookup waits for the registry";
    const auto start = std::chrono::steady_clock::now();
    connector.reset();
    EXPECT_LT(peers::SecondsSince(start), 5.0);
}

TEST_F(CDataConnectorConcurrentTest, TheFactoryMakesTheConnectorForItsType)
{
    // The creator has to be registered before CreateDecoders() runs, as the factory makes the
    // connector through it.
    RegisterDataConnector();
    CConfig config;
    // The address is the fixture's registry, but the account is "u" and "p", so the query below
    // proves that the values came from this text.
    ASSERT_TRUE(config.LoadAscii(CString(("decoder_0 { type = 24; address = \"" + Utf8(settings.address) +
                                          "\"; username = \"u\"; password = \"p\"; }")
                                             .c_str())));
    CAvlThreadSafeTree<unsigned int, unsigned int> lastNumbers;
    CAvlThreadSafeTree<unsigned int, unsigned long long> lastTimes;
    CArray<unsigned long long> transponders;
    CRaceState raceState;
    CreateDecoders(config, lastNumbers, lastTimes, transponders, raceState);
    ASSERT_EQ(GetDecoderCount(), 1);
    CDataConnector* made = dynamic_cast<CDataConnector*>(decoderList.data[0]);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(CLogCapture::Contains("Decoder type=Data Connector"));
    ASSERT_TRUE(peers::WaitFor([] { return IsDecoderConnected(0); }, 15));
    PushEventToDecoders(Lookup("5005"));
    const std::string query = NextQuery();
    EXPECT_EQ(Jq(query, ".values | [.username[0], .password[0], .transponder[0]]"), "[\"u\",\"p\",\"5005\"]");
    // What it finds goes to the process-wide queue.
    CEvent found;
    // The connector made by the factory was not given the fixture's queue, so the answer is
    // awaited in g_decoderEvents.
    EXPECT_TRUE(peers::WaitFor([&] { return g_decoderEvents.Pop(found); }, 10));
    EXPECT_EQ(Utf8(found.competitor.regid), "R-5005");
    // Ends the connector while the registry is still up; TearDown() does not know of this one. The
    // creator is withdrawn afterwards, as it would otherwise stay registered for later tests.
    DeleteDecoders();
    SetDecoderCreator(DecoderDataConnector, nullptr);
}
