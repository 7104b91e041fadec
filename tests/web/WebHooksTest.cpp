// The seams the web library fills: the picture download of row sets fetches with the HTTP
// client from Python's http.server and keeps only answers that are pictures (2xx).

#include "common/web/WebHooks.h"

#include "common/base/CFile.h"
#include "common/base/CVariant.h"
#include "common/database/ImageDownload.h"

#include "tests/web/PeerProcess.h"
#include "tests/web/Peers.h"

#include <gtest/gtest.h>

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
