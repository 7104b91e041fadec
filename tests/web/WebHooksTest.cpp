// The seams the web library fills: the picture download of row sets fetches with the HTTP
// client from Python's http.server and keeps only answers that are pictures (2xx).

#include "common/web/WebHooks.h"

#include "common/base/CFile.h"
#include "common/base/CVariant.h"
#include "common/database/ImageDownload.h"

#include "tests/web/PeerProcess.h"
#include "tests/web/Peers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace
{
const std::string kData = LW_TEST_DATA_DIR;

struct SImageFolder
{
    SImageFolder()
    {
        char pattern[] = "/tmp/lw_images_XXXXXX";
        if (mkdtemp(pattern))
            path = pattern;
        CVariant::SetImageFolder(CString(path.c_str()));
    }
    ~SImageFolder()
    {
        CVariant::SetImageFolder(CString());
        peers::Run("rm -rf " + path);
    }
    std::string path;
};
} // namespace

TEST(WebHooksTest, PictureDownloadSavesOnlySuccessfulAnswers)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    peers::CPeerProcess server({"/usr/bin/python3", kData + "/http_peer.py", "keepalive"});
    ASSERT_GT(server.port, 0);
    RegisterWebHooks();
    SImageFolder folder;
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port);

    CString name;
    ASSERT_TRUE(DownloadImageFile(CString((base + "/bytes/4096").c_str()), name));
    EXPECT_EQ(name, CString("4096"));
    const std::string saved = peers::ReadFile(folder.path + "/4096");
    ASSERT_EQ(saved.size(), 4096u);
    for (size_t i = 0; i < saved.size(); ++i)
        ASSERT_EQ((unsigned char)saved[i], (unsigned char)((i * 7 + 3) & 0xFF)) << i;

    // A 404 page is no picture: nothing is saved, the cell still names the file.
    ASSERT_TRUE(DownloadImageFile(CString((base + "/photo%20kart.png").c_str()), name));
    EXPECT_EQ(name, CString("photo kart.png"));
    EXPECT_FALSE(FileExists(CString((folder.path + "/photo kart.png").c_str())));
}

TEST(WebHooksTest, PictureDownloadGivesUpOnASilentServer)
{
    // A listener that never accepts: the kernel completes the connection and takes the
    // request, and no answer ever comes.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    RegisterWebHooks();
    SImageFolder folder;
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/kart.png";

    const auto start = std::chrono::steady_clock::now();
    CString name;
    EXPECT_TRUE(DownloadImageFile(CString(url.c_str()), name));
    const auto waited = std::chrono::steady_clock::now() - start;
    close(listener);
    EXPECT_EQ(name, CString("kart.png"));
    EXPECT_FALSE(FileExists(CString((folder.path + "/kart.png").c_str())));
    // Ten seconds of silence end each of the GET's two tries (it tries once more on a new
    // connection), about 20 s in all; thirty seconds each would keep the row's thread for a
    // minute.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(waited).count(), 40);
}
