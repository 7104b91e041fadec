// The results upload client against a results service written with Python's http.server on
// 127.0.0.1 (data/upload_fake.py), with the documents read back by jq.

#include "common/feeds/CUploadClient.h"

#include "common/database/CRows.h"
#include "common/race/CRaceState.h"
#include "tests/base/LogCapture.h"
#include "tests/base/SocketPeers.h"
#include "tests/web/PeerProcess.h"
#include "tests/web/Peers.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <time.h>

#include <string>
#include <vector>

namespace
{
// Runs the upload client over real HTTP against a Python service that the fixture starts anew for
// each test. The URL tells the service what to do: answer with the bytes given in hex in the path,
// or drop the connection. The service reports connections and posts as lines on its output and
// saves each body to a file; NextPost and Body fetch these, and jq checks the JSON. The client's
// result, its Posted flag and the captured log are compared with what the service saw. Lines are
// consumed as they are read, so a test that uploads several times reads each post before the next
// upload.
const std::string kData = LW_TEST_DATA_DIR;

// Builds the string from pointer and count, so zero bytes inside the data are kept and no
// terminator is needed.
std::string Text(const CByteArray& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
}

CByteArray Bytes(const std::string& text)
{
    return CByteArray(text.data(), unsigned(text.size()));
}

// The loop variable is an unsigned char so that bytes from 0x80 up shift to 8 to 15; a signed char
// could give a negative index. The letter o, 0x6f, becomes "6f".
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

using peers::Jq;

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort()
{
    // Port 0 lets the system choose a free port. The number is read while the socket is still
    // open; after the close nothing listens there and a connection is refused.
    const int fd = peers::ListenLoopback(0);
    const int port = peers::PortOf(fd);
    close(fd);
    return port;
}

class CUploadClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and the test body is not run, but TearDown still is. The
        // folder is then empty and no service has been started.
        if (!peers::HasProgram("/usr/bin/python3") || !peers::HasProgram("/usr/bin/jq"))
            GTEST_SKIP() << "python3 and jq are needed (scripts/packages lists them)";
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // chose.
        char pattern[] = "/tmp/lw_upload_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        fake.reset(new peers::CPeerProcess({"/usr/bin/python3", kData + "/upload_fake.py", folder}));
        ASSERT_GT(fake->port, 0);
    }

    void TearDown() override
    {
        // The service is stopped before its folder is removed, as it saves the posted bodies
        // there.
        fake.reset();
        // Empty after a skip or a failed mkdtemp, when there is nothing to remove.
        if (!folder.empty())
            peers::Run("rm -rf '" + folder + "'");
    }

    // The service's address that answers the reply.
    CString Answering(const std::string& reply) const
    {
        // Hex lets a reply hold spaces, quotes, braces or a line feed without any escaping in the
        // URL. "ok" gives /r/6f6b/upload.php, and an empty reply gives /r//upload.php.
        return CString(
            ("http://127.0.0.1:" + std::to_string(fake->port) + "/r/" + Hex(reply) + "/upload.php").c_str());
    }
    CString Dropping() const
    {
        return CString(("http://127.0.0.1:" + std::to_string(fake->port) + "/drop/upload.php").c_str());
    }

    // The next POST the fake saw, as its JSON line; the connections before it are counted.
    std::string NextPost(int* connections = nullptr)
    {
        for (;;)
        {
            // A time-out yields an empty line, which is not "CONNECT" either, so the loop ends and
            // the caller gets an empty string. The ten seconds apply to each line, not to the
            // whole wait.
            const std::string line = fake->ReadLine(10000);
            if (line != "CONNECT")
                return line;
            if (connections)
                ++*connections;
        }
    }
    // The body the fake saved for the post.
    static std::string Body(const std::string& post) { return peers::ReadFile(Unquoted(Jq(post, ".body"))); }
    // Takes off the outer quotes of a JSON string as jq prints it and leaves escapes inside it
    // alone. That is enough for the paths of the saved bodies. Text without a leading quote comes
    // back unchanged.
    static std::string Unquoted(const std::string& text)
    {
        return text.size() >= 2 && text.front() == '"' ? text.substr(1, text.size() - 2) : text;
    }

    std::string folder;
    std::unique_ptr<peers::CPeerProcess> fake;
    // A member, so every test of the fixture has a capture for its whole length. The tests query
    // it through the class's static functions.
    CLogCapture log;
};

// Epoch milliseconds of a local wall-clock time today.
unsigned long long LocalMs(int hour, int minute, int second)
{
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // With -1 mktime works out for itself whether daylight saving time applies at that hour. The
    // flag left from the present moment could shift the result by an hour if the clocks change
    // today.
    local.tm_isdst = -1;
    return static_cast<unsigned long long>(mktime(&local)) * 1000ull;
}

std::string LocalText(unsigned long long ms)
{
    // The milliseconds are cut off, not rounded, since the text has whole seconds only. It uses
    // the same local zone as LocalMs, so 14:32:05 comes back as 14:32:05.
    const time_t seconds = static_cast<time_t>(ms / 1000);
    tm local;
    localtime_r(&seconds, &local);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

CRow Header()
{
    CRow header;
    // The first argument is the title shown for the column, the second the key under which rows
    // store their value. In the document this becomes "pos":"Pos.".
    header.Append(CString("Pos."), CString("pos"), CVariant::number);
    header.Append(CString("Name"), CString("name"), CVariant::string);
    header.Append(CString("Points"), CString("points"), CVariant::number);
    return header;
}

// Rows whose keys are out of order and one of which lacks a column of the header.
CRows Rows(unsigned count)
{
    CRows rows;
    for (unsigned i = 0; i < count; ++i)
    {
        CRow row;
        row["pos"] = CVariant(static_cast<int>(i + 1));
        row["name"] = CVariant(CString(("Driver " + std::to_string(i)).c_str()));
        // The second row has no points, which lets a test see that a missing column is left out of
        // the row and not written as null or empty text.
        if (i != 1)
            row["points"] = CVariant(static_cast<int>(100 - i));
        rows.AppendCopy(row);
    }
    return rows;
}

void FillRun(CRaceState& run)
{
    run.name = CString("Final A");
    run.track = CString("Home Track");
    run.length = CString("1100");
    run.group = CString("Senior");
    // The two times differ so that a test can tell which of them ends up in the document's start
    // field.
    run.startTime = LocalMs(14, 10, 0);
    run.stopTime = LocalMs(14, 32, 5);
}
} // namespace

TEST_F(CUploadClientTest, AcceptsOnlyOkOrAStatusCodeOf200AsWritten)
{
    struct SCase
    {
        const char* reply;
        bool accepted;
    } cases[] = {
        {"ok", true},
        {"OK", false},
        {"ok\n", false},
        {" ok", false},
        {"{\"statusCode\":200,\"message\":\"x\"}", true},
        {"{\"statusCode\": 200}", false},
        {"error: {\"statusCode\":2000}", true},
        {"", false},
    };
    for (const SCase& c : cases)
    {
        CUploadClient client(Answering(c.reply));
        EXPECT_EQ(client.Upload(Bytes("{\"a\":1}")), c.accepted) << c.reply;
        EXPECT_EQ(Text(client.reply), c.reply) << "the reply stays for the caller";
        // Posted tells whether the exchange took place, not whether the answer was liked, so it is
        // true for the refused replies as well.
        EXPECT_TRUE(client.Posted()) << c.reply;
        // Has to be read in every round: a post left in the service's output would be taken for
        // that of the next case.
        const std::string post = NextPost();
        EXPECT_EQ(Body(post), "{\"a\":1}") << c.reply;
    }
}

TEST_F(CUploadClientTest, ADroppedConnectionIsAFailureWithTheRequestDumpOnly)
{
    CUploadClient client(Dropping());
    EXPECT_FALSE(client.Upload(Bytes("{\"dropped\":true}")));
    EXPECT_FALSE(client.Posted());
    // Reading this post also takes its lines out of the way. The silence checked at the end then
    // means that no second attempt was made.
    EXPECT_FALSE(NextPost().empty()) << "the post reached the service";
    EXPECT_TRUE(CLogCapture::Contains("Request:"));
    EXPECT_FALSE(CLogCapture::Contains("Response:"));
    // Posted once only: the service may have taken it.
    EXPECT_EQ(fake->ReadLine(300), "");
}

TEST_F(CUploadClientTest, ARefusedAnswerDumpsRequestAndResponse)
{
    CUploadClient client(Answering("refused"));
    EXPECT_FALSE(client.Upload(Bytes("{\"b\":2}")));
    EXPECT_TRUE(CLogCapture::Contains("Request:"));
    EXPECT_TRUE(CLogCapture::Contains("Response:"));
    // The hex dump shows the reply's bytes: "refused".
    EXPECT_TRUE(CLogCapture::Contains("72 65 66 75 73 65 64")) << "dump of the reply";
}

TEST_F(CUploadClientTest, WithoutBodyDumpsAFailureLogsOnlyTheSizes)
{
    CUploadClient client(Answering("refused"));
    client.dumpBodies = false;
    EXPECT_FALSE(client.Upload(Bytes("{\"b\":2}")));
    EXPECT_FALSE(CLogCapture::Contains("Request:"));
    EXPECT_FALSE(CLogCapture::Contains("Response:"));
    EXPECT_FALSE(CLogCapture::Contains("72 65 66 75 73 65 64"));
    // Both sizes are 7: the body {"b":2} and the reply refused each have seven bytes.
    EXPECT_TRUE(CLogCapture::Contains("Request of 7 bytes, response of 7 bytes"));
}

TEST_F(CUploadClientTest, AServiceThatCannotBeReachedSendsNothing)
{
    const int port = ClosedPort();
    CUploadClient client(CString(("http://127.0.0.1:" + std::to_string(port) + "/upload.php").c_str()));
    EXPECT_FALSE(client.Upload(Bytes("{}")));
    EXPECT_FALSE(client.Posted());
    EXPECT_TRUE(CLogCapture::Contains("Failed to open connection!"));
    // Without a connection no request went out, so none is dumped, unlike after a dropped
    // connection.
    EXPECT_FALSE(CLogCapture::Contains("Request:"));
}

TEST_F(CUploadClientTest, SendsTheCallersHeadersAndReplacesItsContentType)
{
    CUploadClient client(Answering("ok"));
    client.headers[CString("x-API-key")] = CString("K3y-0f-The-Service");
    // Lower case on purpose: header names do not depend on case, so the client has to recognise
    // this as the content type it sets itself.
    client.headers[CString("content-type")] = CString("text/plain");
    ASSERT_TRUE(client.Upload(Bytes("[1,2]")));
    const std::string post = NextPost();
    EXPECT_EQ(Jq(post, "[.headers[] | select(.[0] | ascii_downcase == \"x-api-key\") | .[1]]"),
              "[\"K3y-0f-The-Service\"]");
    // The expected array has one element. A second content type sent beside the caller's would
    // appear here as a second entry.
    EXPECT_EQ(Jq(post, "[.headers[] | select(.[0] | ascii_downcase == \"content-type\") | .[1]]"),
              "[\"application/json\"]");
    EXPECT_EQ(Jq(post, ".path"), "\"/r/6f6b/upload.php\"");
    // The key never reaches the log.
    EXPECT_EQ(CLogCapture::Count("K3y-0f-The-Service"), 0);
}

TEST_F(CUploadClientTest, TheKeyStaysOutOfTheLogWhenAnUploadFails)
{
    CUploadClient client(Answering("denied"));
    client.headers[CString("x-API-key")] = CString("K3y-0f-The-Service");
    EXPECT_FALSE(client.Upload(Bytes("{}")));
    NextPost();
    // Proves that the request was dumped in this run; without a dump the missing key would show
    // nothing.
    EXPECT_TRUE(CLogCapture::Contains("Request:"));
    EXPECT_EQ(CLogCapture::Count("K3y-0f-The-Service"), 0);
}

TEST_F(CUploadClientTest, HeatTableDocumentHasItsMembersInOrder)
{
    CRaceState run;
    FillRun(run);
    CUploadClient client(Answering("ok"));
    ASSERT_TRUE(client.Upload(Header(), Rows(3), run, CString("Heat points"), CString("B")));
    const std::string body = Body(NextPost());
    ASSERT_EQ(Jq(body, "type"), "\"object\"") << body;
    EXPECT_EQ(Jq(body, "keys_unsorted"), "[\"header\",\"table\"]");
    EXPECT_EQ(
        Jq(body, ".header | keys_unsorted"),
        "[\"version\",\"typename\",\"heat\",\"type\",\"start\",\"track\",\"length\",\"name\",\"group\"]");
    EXPECT_EQ(Jq(body, ".header | [.[] | type]"), "[\"string\",\"string\",\"string\",\"number\",\"string\","
                                                  "\"string\",\"string\",\"string\",\"string\"]");
    // The version is the text "3", while the type, 5 for a heat table, is a number. The type list
    // above tells the two apart.
    EXPECT_EQ(Jq(body, ".header | [.version, .typename, .heat, .type, .track, .length, .name, .group]"),
              "[\"3\",\"Heat points\",\"B\",5,\"Home Track\",\"1100\",\"Final A\",\"Senior\"]");
    // The stop time, not the start time.
    EXPECT_EQ(Jq(body, ".header.start"), "\"" + LocalText(run.stopTime) + "\"");
    EXPECT_EQ(Jq(body, ".header.start | endswith(\"14:32:05\")"), "true");

    EXPECT_EQ(Jq(body, ".table | keys_unsorted"), "[\"header\",\"row_0\",\"row_1\",\"row_2\"]");
    EXPECT_EQ(Jq(body, ".table.header"), "{\"pos\":\"Pos.\",\"name\":\"Name\",\"points\":\"Points\"}");
    EXPECT_EQ(Jq(body, ".table.row_0"), "{\"pos\":\"1\",\"name\":\"Driver 0\",\"points\":\"100\"}");
    EXPECT_EQ(Jq(body, ".table.row_1 | keys_unsorted"), "[\"pos\",\"name\"]")
        << "a missing column is left out";
    // Compact: jq's own compact form of the document is the document.
    EXPECT_EQ(Jq(body, "."), body);
}

TEST_F(CUploadClientTest, RowsAreNumberedWithoutGapsInTableOrder)
{
    CRows rows = Rows(12);
    // Database keys in reverse order: the numbering follows the table.
    for (unsigned i = 0; i < rows.count; ++i)
        rows.data[i]["uid"] = CVariant(static_cast<int>(1000 - i));
    CByteArray document;
    CRaceState run;
    // Builds the document without sending it, so the service plays no part in this test.
    ASSERT_TRUE(
        CUploadClient::StandingsDocument(6, Header(), rows, CString("Cup"), CString("Junior"), document));
    const std::string body = Text(document);
    // keys_unsorted keeps the order of the document. Sorted keys would put row_10 before row_2 and
    // hide a wrong order.
    EXPECT_EQ(
        Jq(body, "[.table | keys_unsorted[] | select(startswith(\"row_\"))] == [range(12) | \"row_\\(.)\"]"),
        "true");
    // The first entry is the name title from the table's header member, so the slice from 1 leaves
    // the twelve drivers.
    EXPECT_EQ(Jq(body, "[.table[] | .name] | .[1:]"),
              "[\"Driver 0\",\"Driver 1\",\"Driver 2\",\"Driver 3\",\"Driver 4\",\"Driver 5\",\"Driver 6\","
              "\"Driver 7\",\"Driver 8\",\"Driver 9\",\"Driver 10\",\"Driver 11\"]");
}

TEST_F(CUploadClientTest, StandingsDocumentsCarryTheirTypeAndClass)
{
    struct SCase
    {
        int type;
        // An empty class still has to appear as "racingclass":"" and must not drop out of the
        // header.
        const char* racingClass;
    } cases[] = {{6, "KZ2"}, {7, ""}};
    for (const SCase& c : cases)
    {
        CUploadClient client(Answering("ok"));
        // The quotes in the name check the escaping: they must reach the service as \" or the
        // document would not parse.
        ASSERT_TRUE(
            client.Upload(c.type, Header(), Rows(2), CString("Winter \"Cup\""), CString(c.racingClass)));
        const std::string body = Body(NextPost());
        EXPECT_EQ(Jq(body, "keys_unsorted"), "[\"header\",\"table\"]") << c.type;
        EXPECT_EQ(Jq(body, ".header | keys_unsorted"), "[\"version\",\"type\",\"name\",\"racingclass\"]");
        EXPECT_EQ(Jq(body, ".header"), "{\"version\":\"3\",\"type\":" + std::to_string(c.type) +
                                           ",\"name\":\"Winter \\\"Cup\\\"\",\"racingclass\":\"" +
                                           c.racingClass + "\"}");
    }
}

TEST_F(CUploadClientTest, AnEmptyRowSetIsTrueWithoutAConnection)
{
    CRaceState run;
    {
        // This reply would be refused, so a result of true can only mean that nothing was posted.
        CUploadClient client(Answering("no"));
        EXPECT_TRUE(client.Upload(Header(), CRows(), run, CString("Heat points"), CString()));
        EXPECT_TRUE(client.Upload(7, Header(), CRows(), CString("Cup"), CString()));
    }
    // The next connection the service sees is the one of this upload.
    CUploadClient client(Answering("ok"));
    ASSERT_TRUE(client.Upload(Bytes("{\"after\":1}")));
    int connections = 0;
    const std::string post = NextPost(&connections);
    // The service reports connections in order, so one made for the empty row sets would be
    // counted here before the post.
    EXPECT_EQ(connections, 1);
    EXPECT_EQ(Body(post), "{\"after\":1}");
}

TEST_F(CUploadClientTest, PostsARunsJsonForm)
{
    CRaceState run;
    FillRun(run);
    CUploadClient client(Answering("{\"statusCode\":200}"));
    ASSERT_TRUE(client.Upload(run, 2));
    const std::string body = Body(NextPost());
    EXPECT_EQ(Jq(body, ".header.name"), "\"Final A\"") << body;
    // jq gives null for a member that is missing as well as for one that is null.
    EXPECT_EQ(Jq(body, ".header.rental"), "null") << "rental mode 2 never marks the run";
}
