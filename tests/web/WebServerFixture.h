#pragma once
// The web server on a free port of 127.0.0.1 over a fresh document root in a temporary folder,
// for the tests that speak to it with real peers. The folder holds "web/" with the pages the
// tests ask for, and a file beside the root that no request may reach.

#include "common/base/CSocket.h"
#include "common/web/CHttpProtocol.h"
#include "common/web/CSocketServer.h"
#include "common/web/CWebServer.h"
#include "common/web/CWebSession.h"
#include "tests/web/Peers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace webtest
{
// Waits up to the bound for the condition, looking every 10 ms.
inline bool WaitFor(const std::function<bool()>& condition, int ms = 30000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// 4 KiB of text, the static file of the load tests.
inline std::string FourKilobytes()
{
    std::string text;
    while (text.size() < 4096)
        text += "Lap times of the heat, line " + std::to_string(text.size()) + "\n";
    text.resize(4096);
    return text;
}

class CWebServerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lw_webroot_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        root = folder + "/root/";
        mkdir(root.c_str(), 0700);
        mkdir((root + "web").c_str(), 0700);
        peers::WriteFile(folder + "/secret.txt", "outside the root\n");
        Write("index.script", "page(){ 'start page' }");
        Write("web/a.css", "body { color: red }\n");
        Write("web/x.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\1\2\3", 4));
        Write("web/X.PNG", std::string("\x89PNG\r\n\x1a\n", 8));
        Write("web/pic.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
        Write("web/file.txt", FourKilobytes());
        Write("web/page.html", "<!DOCTYPE html><p>Heat 1</p>\n");
        Write("web/a.script.txt", "'ran as script'");
        Write("web/vars.script",
              "'g=' $GET.a ';b=' $GET.b ';hg=' $HTTPGET ';hp=' $HTTPPOST ';p=' $POST.a ';r=' $httpReason "
              "';peer=' $peerName ';url=' $URL ';host=' $HEADER.host");
        Write("web/upload.script", "$POST.f");
        Write("web/uploadnames.script", "$POST.name ',' $POST.filename");
        Write("web/broken.script", "page(){ f(x %) }");
        Write("web/fails.script", "page(){ nosuchfunction(1) }");
        Write("web/silent.script", "if (0) { 'never' }");
        Write("web/small.script", "page(){ div(id=1){ 'Hello' } }");
        Write("web/ws.script", "if ($wsData) { 'echo:' $wsOpCode ':' $wsData }");
        Write("web/async.script", "async(){ sleep(300) 'done' } 'answered'");
        CWebServer::SetDocumentRoot(CString(root.c_str()), true);
        CWebSession::SetMaxSessions(CWebSession::kDefaultMaxSessions);
        Start(idleTimeOutMs);
    }

    void TearDown() override
    {
        Stop();
        CWebServer::SetDocumentRoot(CString(), true);
        CWebServer::SetClock(nullptr);
        CWebSession::SetClock(nullptr);
        CWebSession::SetMaxSessions(CWebSession::kDefaultMaxSessions);
        CWebSession::Sessions().Clear();
        peers::Run("rm -rf '" + folder + "'");
    }

    void Start(unsigned idle)
    {
        listener.reset(new CSocket(0));
        if (credentials)
            listener->SetServerOptions(credentials, true, 0);
        server.reset(new CSocketServer<CWebServer>(listener.get(), idle));
        ASSERT_TRUE(server->IsRunning());
        port = listener->GetPort();
    }

    void Stop()
    {
        if (server)
            server->RequestStop();
        server.reset();
        listener.reset();
        // Background pages of the test end with it.
        WaitFor([] {
            CWebServer::ReapBackgroundPages();
            return CWebServer::GetBackgroundPageCount() == 0;
        });
    }

    void Write(const std::string& name, const std::string& bytes) { peers::WriteFile(root + name, bytes); }

    std::string Url(const std::string& target) const
    {
        return "http://127.0.0.1:" + std::to_string(port) + target;
    }

    // curl with the arguments, silent, with a time limit; its standard output.
    std::string Curl(const std::string& arguments, int* status = nullptr) const
    {
        return peers::Run("curl -s --max-time 30 " + arguments, status);
    }

    std::string folder;
    std::string root;
    unsigned idleTimeOutMs = 20000;
    // Set before SetUp for a TLS listener; not owned.
    CSecureSocketCredentials* credentials = nullptr;
    std::unique_ptr<CSocket> listener;
    std::unique_ptr<CSocketServer<CWebServer> > server;
    int port = 0;
};
} // namespace webtest
