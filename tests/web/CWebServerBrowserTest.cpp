/*
 * Loads a small page in a headless Chromium and checks how its WebSocket to the fixture's server
 * fares. Each test writes the page into the web folder, starts a Python listener, then the
 * browser, and blocks on the listener's output until the page has reported. The listener's first
 * line is its port, which must be read before the page's query can be built; its second is the
 * outcome. Both processes are kept in members, so that TearDown ends them even when an assertion
 * leaves a test early.
 */
#include "common/web/CWebServer.h"
#include "tests/web/Peers.h"
#include "tests/web/WebServerFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

using webtest::CWebServerFixture;

namespace
{
const char* const kChromium = "/usr/bin/chromium";

// The page opens the WebSocket named in its query, sends a frame and reports what happened to
// the listener named there.
const char* const kPage = R"(<!DOCTYPE html>
<html><body><script>
const params = new URLSearchParams(location.search);
let reported = false;
function report(text) {
  if (reported) return;
  reported = true;
  fetch(params.get('report') + '?' + encodeURIComponent(text), {mode: 'no-cors'});
}
try {
  const ws = new WebSocket(params.get('ws'));
  ws.onopen = () => ws.send('hello');
  ws.onmessage = (m) => { report('ok ' + m.data + ' ext=' + ws.extensions); ws.close(); };
  ws.onerror = () => report('refused');
} catch (e) { report('error ' + e); }
setTimeout(() => report('timeout'), 60000);
</script></body></html>
)";

// Serves the files of a folder and takes one report at /report: prints its port, then the
// report's query (or "timeout" when none came within the bound).
const char* const kListener = R"(
import http.server, functools, sys, threading, urllib.parse
folder, bound = sys.argv[1], float(sys.argv[2])
class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith('/report'):
            self.send_response(204)
            self.end_headers()
            print(urllib.parse.unquote(self.path.partition('?')[2]), flush=True)
            threading.Thread(target=self.server.shutdown).start()
            return
        super().do_GET()
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Handler, directory=folder))
print(server.server_address[1], flush=True)
timer = threading.Timer(bound, lambda: (print('timeout', flush=True), server.shutdown()))
timer.start()
server.serve_forever()
timer.cancel()
)";

class CWebServerBrowserTest : public CWebServerFixture
{
protected:
    void TearDown() override
    {
        // The browser's profile lies below the fixture's folder, so the browser ends before the
        // fixture's own teardown.
        StopBrowser();
        CWebServerFixture::TearDown();
    }

    // Starts the listener; its port, 0 when it did not start.
    int StartListener()
    {
        script = peers::TempPath(".py");
        peers::WriteFile(script, kListener);
        // The page reports by itself 60 s after loading; the bound of 120 s is for a browser that
        // never gets that far.
        listenerOut = popen(("/usr/bin/python3 " + script + " '" + root + "' 120").c_str(), "r");
        if (!listenerOut)
            return 0;
        // A listener that ended without printing gives an empty line, which atoi turns into 0.
        return std::atoi(ReadLine().c_str());
    }

    // Blocks until the listener prints a line or ends; at the end of its output the result is
    // empty.
    std::string ReadLine()
    {
        char line[4096];
        if (!listenerOut || !fgets(line, sizeof line, listenerOut))
            return std::string();
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text;
    }

    void StartBrowser(const std::string& url)
    {
        profile = folder + "/profile";
        // Made before the fork: the child of a process with threads must not allocate.
        std::vector<std::string> args = {kChromium,
                                         "--headless",
                                         "--disable-gpu",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--no-first-run",
                                         "--user-data-dir=" + profile};
        // Chromium does not start as root with its sandbox on.
        if (geteuid() == 0)
            args.push_back("--no-sandbox");
        args.push_back(url);
        // These pointers lead into the strings of args, which must stay unchanged until execv; the
        // null ends the list.
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        browser = fork();
        if (browser == 0)
        {
            // A group of its own lets StopBrowser reach the browser's helper processes too.
            setpgid(0, 0);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            execv(kChromium, argv.data());
            // Reached only when execv fails; _exit skips the exit handlers and buffers inherited
            // from the test process.
            _exit(127);
        }
    }

    // Does nothing for what was not started, or on a second call. The test for a positive pid also
    // keeps the -1 of a failed fork away from kill.
    void StopBrowser()
    {
        if (browser > 0)
        {
            kill(-browser, SIGKILL);
            // The child may not have reached its setpgid yet, and then the group does not exist.
            kill(browser, SIGKILL);
            waitpid(browser, nullptr, 0);
            browser = 0;
        }
        if (listenerOut)
        {
            // This also waits for the listener to exit, which it does by itself after a report.
            pclose(listenerOut);
            listenerOut = nullptr;
            unlink(script.c_str());
        }
    }

    // The values go in unescaped, which works since neither holds a '&', '+', '%' or '#'.
    std::string PageQuery(int listener) const
    {
        return "?ws=ws://127.0.0.1:" + std::to_string(port) + "/web/ws.script&report=http://127.0.0.1:" +
               std::to_string(listener) + "/report";
    }

    FILE* listenerOut = nullptr;
    std::string script;
    std::string profile;
    pid_t browser = 0;
};

TEST_F(CWebServerBrowserTest, PageOfTheServerExchangesFramesOverItsWebSocket)
{
    LW_REQUIRE_PEER(kChromium);
    Write("web/chrome.html", kPage);
    const int listener = StartListener();
    ASSERT_GT(listener, 0);
    StartBrowser(Url("/web/chrome.html") + PageQuery(listener));
    const std::string outcome = ReadLine();
    // A prefix is compared, as the extension's parameters may follow its name.
    EXPECT_EQ(outcome.rfind("ok echo:1:hello ext=permessage-deflate", 0), 0u) << outcome;
}

// The page comes from the listener's port but connects to the server's, so the failed handshake
// must reach it as onerror, which reports "refused".
TEST_F(CWebServerBrowserTest, SamePageFromAnotherOriginIsRefused)
{
    LW_REQUIRE_PEER(kChromium);
    Write("web/chrome.html", kPage);
    const int listener = StartListener();
    ASSERT_GT(listener, 0);
    // The listener serves the same folder on its own port: another origin.
    StartBrowser("http://127.0.0.1:" + std::to_string(listener) + "/web/chrome.html" + PageQuery(listener));
    EXPECT_EQ(ReadLine(), "refused");
}
} // namespace
