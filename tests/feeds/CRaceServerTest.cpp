// The race web server on free ports of 127.0.0.1, asked by curl: where documents come from (the
// resources, a document-root folder, the "documentRoot" folder below the user folder), include
// copies replaced per connection, a port held by another process, hostile paths and the count
// of open connections. HOME points at a fresh folder for each test.
#include "common/feeds/CRaceServer.h"

#include "common/base/CFile.h"
#include "common/base/CLogger.h"
#include "common/base/CSocket.h"
#include "common/race/CRaceState.h"
#include "common/widgets/FolderPaths.h"
#include "tests/base/LogCapture.h"
#include "tests/web/PeerProcess.h"
#include "tests/web/Peers.h"
#include "tests/feeds/FeedsTestKit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The program's resources as the repository's resources/ folder holds them.
bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Gives each test an empty HOME and leaves the start of the server to the test, because the files
// in place and the document root differ. HOME is a subfolder of the temporary folder, so a test
// can put a document root beside it and can list HOME to prove that nothing was created there.
class CRaceServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lw_raceserver_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        home = folder + "/home";
        mkdir(home.c_str(), 0700);
        const char* old = getenv("HOME");
        // Copied at once, as the setenv below may invalidate the pointer; null becomes an empty
        // string.
        oldHome = old ? old : "";
        setenv("HOME", home.c_str(), 1);
        SetResourceReader(&ReadRepositoryResource);
    }

    void TearDown() override
    {
        // Stops the server before the document root, the resource reader and HOME change under its
        // connections. The document root is static in CWebServer and would otherwise stay set for
        // the next test.
        server.reset();
        CWebServer::SetDocumentRoot(CString(), true);
        SetResourceReader(nullptr);
        setenv("HOME", oldHome.c_str(), 1);
        peers::Run("rm -rf '" + folder + "'");
    }

    // Pass ":" for the program's resources or a folder path for a document root on disk. Port 0
    // avoids clashes with other programs; the port the system chose is kept for Get.
    void StartServer(const std::string& documentRoot)
    {
        server.reset(new CRaceServer(&raceState, CString(documentRoot.c_str()), CString("smtp.example"),
                                     CString("https://auth.example"), CString("secret"), 0));
        ASSERT_TRUE(server->IsRunning());
        port = server->GetPort();
    }

    // A file below the user folder, with the folders it needs.
    void WriteUserFile(const std::string& name, const std::string& bytes)
    {
        const std::string path = home + "/lapwright/" + name;
        peers::Run("mkdir -p \"$(dirname '" + path + "')\"");
        peers::WriteFile(path, bytes);
    }

    // Has two modes. Without httpCode it returns the body; with it the body is thrown away and the
    // status is stored as a number, which is 0 when curl got no response at all. A test that needs
    // both asks twice.
    std::string Get(const std::string& target, int* httpCode = nullptr, const std::string& options = "")
    {
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + target;
        if (!httpCode)
            return peers::Run("curl -s --max-time 30 " + options + " '" + url + "'");
        const std::string out = peers::Run("curl -s --max-time 30 -o /dev/null -w '%{http_code}' " + options +
                                           " '" + url + "'");
        *httpCode = std::atoi(out.c_str());
        return out;
    }

    std::string folder;
    std::string home;
    std::string oldHome;
    CRaceState raceState;
    std::unique_ptr<CRaceServer> server;
    int port = 0;
};

// A page that exists in both places comes from the resources, so the user's help.script is never
// shown; only.script and style.css exist in the user folder alone and are served from there.
TEST_F(CRaceServerTest, ResourcesComeFirstAndTheUserFolderFillsIn)
{
    WriteUserFile("documentRoot/help.script", "'user copy of help'");
    WriteUserFile("documentRoot/web/only.script", "'from the user folder'");
    WriteUserFile("documentRoot/web/style.css", "p { color: blue }");
    StartServer(":");
    // The root is stored with a slash at its end.
    EXPECT_EQ(std::string(CWebServer::GetDocumentRoot().c_str()), ":/");

    const std::string help = Get("/help.script");
    EXPECT_TRUE(Contains(help, "Script functions")) << help;
    EXPECT_FALSE(Contains(help, "user copy"));
    EXPECT_TRUE(Contains(Get("/web/help.script"), "Script functions"));
    EXPECT_EQ(Get("/web/only.script"), "from the user folder");
    EXPECT_EQ(Get("/web/style.css"), "p { color: blue }");
    // A resource that is no page goes out as it is.
    const std::string include = Get("/include/bootstrap.include");
    // Compared byte for byte with the file in the repository: an include asked for directly is
    // sent as text and not run as a script.
    EXPECT_EQ(include, peers::ReadFile(std::string(LW_RESOURCES_DIR) + "/include/bootstrap.include"));
    int code = 0;
    // A missing script and a missing plain file are both tried, and both must end in 404.
    Get("/web/nowhere.script", &code);
    EXPECT_EQ(code, 404);
    Get("/web/nowhere.css", &code);
    EXPECT_EQ(code, 404);
}

// Here the order is turned round: the folder's help.script wins over the resource of that name,
// and /help.script, which the folder lacks, comes from the resources.
TEST_F(CRaceServerTest, ADocumentRootFolderComesFirstAndTheResourcesFillIn)
{
    const std::string root = folder + "/root";
    peers::Run("mkdir -p '" + root + "/web'");
    peers::WriteFile(root + "/web/help.script", "'folder copy of help'");
    peers::WriteFile(root + "/web/mine.css", "td { }");
    StartServer(root);
    EXPECT_EQ(std::string(CWebServer::GetDocumentRoot().c_str()), root + "/");

    EXPECT_EQ(Get("/web/help.script"), "folder copy of help");
    EXPECT_EQ(Get("/web/mine.css"), "td { }");
    // Missing from the folder: the resource of the same name, whose includes the folder holds.
    EXPECT_TRUE(Contains(Get("/help.script"), "Loading failed"));
    // The page alone was not enough, since its includes are looked up in the folder. Copying them
    // in while the server runs repairs the next request without a restart.
    peers::Run("cp -r '" + std::string(LW_RESOURCES_DIR) + "/include' '" + root + "/'");
    EXPECT_TRUE(Contains(Get("/help.script"), "Script functions"));
    EXPECT_EQ(Get("/include/helpers.include"),
              peers::ReadFile(std::string(LW_RESOURCES_DIR) + "/include/helpers.include"));
}

// Each Get is a new curl process and so a new connection, which is what makes the server look at
// the include again. The three requests see the resource copy, then the user's copy, then the
// resource copy once more.
TEST_F(CRaceServerTest, AnIncludeBelowTheUserFolderReplacesTheResourceCopyForTheNextConnection)
{
    WriteUserFile("documentRoot/web/inc.script", "include(\"include/helpers.include\") pageTitle('Heat 1')");
    StartServer(":");
    EXPECT_EQ(Get("/web/inc.script"), "<title>Heat 1</title>");

    // Defines the same function with other output: the title comes as "own Heat 1" in place of the
    // title element.
    WriteUserFile("documentRoot/include/helpers.include", "pageTitle($t) { 'own ' $t }");
    EXPECT_EQ(Get("/web/inc.script"), "own Heat 1");

    ASSERT_EQ(unlink((home + "/lapwright/documentRoot/include/helpers.include").c_str()), 0);
    EXPECT_EQ(Get("/web/inc.script"), "<title>Heat 1</title>");
}

TEST_F(CRaceServerTest, AMissingIncludeIsLoggedAndTheConnectionGoesOn)
{
    CLogCapture log;
    // A folder where a file is expected cannot be loaded.
    WriteUserFile("documentRoot/include/broken.include/x", "");
    WriteUserFile("documentRoot/web/plain.script", "'served'");
    StartServer(":");
    EXPECT_EQ(Get("/web/plain.script"), "served");
    // Only files are listed; a folder there is no include.
    EXPECT_FALSE(CLogCapture::Contains("Failed to load"));

    // With no reader the resource includes cannot be loaded, while plain.script lies in the user
    // folder and can still be served.
    SetResourceReader(nullptr);
    EXPECT_EQ(Get("/web/plain.script"), "served");
    EXPECT_TRUE(WaitFor([] { return CLogCapture::Contains("Failed to load :/include/helpers.include"); }));
    EXPECT_TRUE(CLogCapture::Contains("Failed to load :/include/competitors.include"));
}

// The port must be held by another process, so nc takes it. The server object is still constructed
// and has to answer its queries with stopped values: not running, no connections, port 0.
TEST_F(CRaceServerTest, APortHeldByAnotherProcessLeavesTheServerStopped)
{
    if (!peers::HasProgram("/usr/bin/nc"))
        GTEST_SKIP() << "nc is not installed";
    int held = 0;
    {
        // Listening on port 0 finds a free port number; the inner block closes the probe again so
        // that nc can bind it.
        CSocket probe(0);
        ASSERT_TRUE(probe.Listen(1));
        held = probe.GetPort();
    }
    peers::CPeerProcess nc({"/usr/bin/nc", "-l", "127.0.0.1", std::to_string(held)}, false);
    // nc needs a moment to start. A server created before it listens would get the port itself and
    // run.
    ASSERT_TRUE(WaitFor([&] {
        return Contains(peers::Run("ss -Hltn 'sport = :" + std::to_string(held) + "'"), "LISTEN");
    }));

    CLogCapture log;
    CRaceServer blocked(&raceState, CString(":"), CString(), CString(), CString(), held);
    EXPECT_FALSE(blocked.IsRunning());
    EXPECT_EQ(blocked.Count(), 0);
    EXPECT_EQ(blocked.GetPort(), 0);
    EXPECT_EQ(CLogCapture::Count("Faild to start listener?"), 1);
    EXPECT_EQ(CLogCapture::Count("Socket server failed to start!"), 1);
    // This has to come before the second server is created, because that one logs the same message
    // when it starts.
    EXPECT_FALSE(CLogCapture::Contains("Web server is up and running!"));

    CRaceServer free(&raceState, CString(":"), CString(), CString(), CString(), 0);
    EXPECT_TRUE(free.IsRunning());
    EXPECT_TRUE(CLogCapture::Contains("Web server is up and running!"));
}

// "%20.." decodes to a blank and two dots. Blanks round a path part are trimmed, so such a part
// would turn into ".." unless it is refused.
TEST_F(CRaceServerTest, PathsWithBlankDotPartsAreNotFoundAndCreateNoFolder)
{
    peers::WriteFile(home + "/secret.txt", "outside");
    StartServer(":");
    // The last probe names folders that do not exist, so the listing at the end would show them if
    // the lookup created any.
    const char* const probes[] = {
        "/%20../secret.txt",         "/web/%20../%20../secret.txt", "/%20..%20/%20..%20/secret.txt",
        "/web/%20.%20/help.script",  "/%20../%20../%20../etc/passwd", "/web/%20...%20/x.script",
        "/new/folder/%20../page.script",
    };
    for (const char* probe : probes)
    {
        int code = 0;
        // The option keeps curl from tidying dot parts itself, so the server gets the path as
        // written here.
        Get(probe, &code, "--path-as-is");
        EXPECT_EQ(code, 404) << probe;
        EXPECT_FALSE(Contains(Get(probe, nullptr, "--path-as-is"), "outside")) << probe;
    }
    // Nothing below HOME but what the test put there.
    EXPECT_EQ(peers::Run("cd '" + home + "' && find . | sort"), ".\n./secret.txt\n");
}

TEST_F(CRaceServerTest, TheResourcePagesRunWithoutErrors)
{
    StartServer(":");
    const char* const pages[] = {"/", "/index.script", "/help.script", "/web/help.script"};
    for (const char* page : pages)
    {
        int code = 0;
        Get(page, &code);
        EXPECT_EQ(code, 200) << page;
        const std::string body = Get(page);
        // Script errors are looked for in the page text, as a status of 200 does not rule them
        // out; the closing tag below shows that the page was written to its end.
        EXPECT_FALSE(Contains(body, "errors")) << page << "\n" << body;
        EXPECT_TRUE(Contains(body, "</html>")) << page;
    }
    const std::string index = Get("/");
    // The race state is new and has no cars, so the index page must show zero.
    EXPECT_TRUE(Contains(index, "<th>Cars on track</th><td>0</td>")) << index;
    const std::string help = Get("/help.script");
    EXPECT_TRUE(Contains(help, "CRaceScript")) << help;
    EXPECT_TRUE(Contains(help, "getRaceTitle"));
}

struct SDocumentPathCase
{
    const char* path;
    bool found;
    const char* below; // below the user folder's documentRoot
};

// Calls the static path function directly, without a server. A part is trimmed first and judged
// afterwards: " web " becomes "web" and is accepted, while " .." and " . " become dot parts and
// are refused.
TEST_F(CRaceServerTest, UserDocumentPathRefusesBlankDotAndEmptyParts)
{
    // An absolute path does not escape: /srv/root/web/a.css is placed below documentRoot with all
    // its folders. The path ":/web/" fails because its last part is empty.
    const SDocumentPathCase cases[] = {
        {":/web/x.script", true, "web/x.script"},
        {":/ web / x.script ", true, "web/x.script"},
        {"/srv/root/web/a.css", true, "srv/root/web/a.css"},
        {":/web/ ../x.script", false, ""},
        {":/ ../../secret.txt", false, ""},
        {":/web/ . /x.script", false, ""},
        {":/web/../x.script", false, ""},
        {":/web//x.script", false, ""},
        {":/web/", false, ""},
        {":", false, ""},
    };
    for (const SDocumentPathCase& c : cases)
    {
        CString candidate;
        EXPECT_EQ(CMyWebServer::UserDocumentPath(CString(c.path), candidate), c.found) << c.path;
        if (c.found)
        {
            EXPECT_EQ(std::string(candidate.c_str()), home + "/lapwright/documentRoot/" + c.below) << c.path;
        }
    }
    // Working out a path must not create the folders in it, so HOME is still empty.
    EXPECT_EQ(peers::Run("cd '" + home + "' && find . | sort"), ".\n");
}

// The clients connect and send nothing, so the count follows connections and not requests. It
// changes on the server's side a little after the client acts, hence the waits.
TEST_F(CRaceServerTest, CountFollowsTheOpenConnections)
{
    StartServer(":");
    EXPECT_EQ(server->Count(), 0);
    std::vector<std::unique_ptr<CSocket> > clients;
    for (int i = 0; i < 3; ++i)
    {
        clients.emplace_back(new CSocket());
        ASSERT_TRUE(clients.back()->Connect(CString("127.0.0.1"), port));
        const int expected = i + 1;
        EXPECT_TRUE(WaitFor([&] { return server->Count() == expected; })) << server->Count();
    }
    // Destroying the socket object closes its connection.
    clients.pop_back();
    EXPECT_TRUE(WaitFor([&] { return server->Count() == 2; })) << server->Count();
    clients.clear();
    EXPECT_TRUE(WaitFor([&] { return server->Count() == 0; })) << server->Count();
}

TEST_F(CRaceServerTest, DeletingTheServerEndsItsConnections)
{
    StartServer(":");
    CSocket client;
    ASSERT_TRUE(client.Connect(CString("127.0.0.1"), port));
    // The connection must be held by the server before the server is deleted; otherwise the test
    // would not reach the case it is about.
    ASSERT_TRUE(WaitFor([&] { return server->Count() == 1; }));
    // The client is idle and still open, so deletion must end the connection itself and not wait
    // for the peer to leave.
    server.reset();
    // The peer sees the connection closed.
    char byte = 0;
    client.SetTimeOut(5000);
    EXPECT_LE(client.ReceiveBytes(&byte, 1), 0);
}
} // namespace
