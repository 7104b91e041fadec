/*
 * Checks how a web address in a picture column becomes a file name in the picture folder, and how
 * a row's picture file is chosen. Conformed appends a row to a CRows with a picture header, which
 * starts the conversion; that reaches the fake client through the hook and leaves its traces in
 * the folder and in the list of fetched addresses. Folder, hook and the fake's state are global,
 * so the fixture sets them up afresh around each test.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/base/CByteArray.h"
#include "common/base/CFile.h"
#include "common/database/CRows.h"
#include "common/database/ImageDownload.h"
#include "tests/base/LogCapture.h"

namespace {

std::string Str(const CString& text)
{
    return std::string(text.c_str());
}

// A picture folder of its own for each test, removed with the files in it.
class CPictureFolder
{
public:
    CPictureFolder()
    {
        // mkdtemp writes the final name over the X's, so the pattern must be a writable array. If
        // it fails, the path stays empty.
        char pattern[] = "/tmp/lw_pictures_XXXXXX";
        if (mkdtemp(pattern))
            m_path = pattern;
        CVariant::SetImageFolder(CString(m_path.c_str()));
    }
    ~CPictureFolder()
    {
        // The image folder is a global setting; it is cleared so that it doesn't go on naming a
        // removed folder.
        CVariant::SetImageFolder(CString());
        RemoveTempFolder(m_path);
    }
    void Add(const std::string& name) const
    {
        SaveFile(CString((m_path + "/" + name).c_str()), CByteArray("x", 1));
    }
    bool Has(const std::string& name) const
    {
        return FileExists(CString((m_path + "/" + name).c_str()));
    }

private:
    std::string m_path;
};

// The test's stand-in for the HTTP client: the last path segment, percent-decoded, and a fetch
// that records the address and saves a body only when told to.
struct SFakeClient
{
    // The hook holds plain function pointers, which carry no object, so the fake keeps its state
    // in function-local statics.
    static std::vector<std::string>& Fetched()
    {
        static std::vector<std::string> fetched;
        return fetched;
    }
    static bool& Succeeds()
    {
        static bool succeeds = true;
        return succeeds;
    }
    static CString FileName(const CString& url)
    {
        std::string text = Str(url);
        // The query goes first, so a slash inside it can't be taken for the last path separator.
        // Decoding comes last: "a%2Fb.png" stays one segment and turns into "a/b.png".
        text = text.substr(0, text.find_first_of("?#"));
        const size_t slash = text.rfind('/');
        const std::string segment = slash == std::string::npos ? text : text.substr(slash + 1);
        return CString(segment.c_str()).PercentDecode();
    }
    static bool Fetch(const CString& url, const CString& path)
    {
        // Recorded before the outcome is known, so failed attempts count as well.
        Fetched().push_back(Str(url));
        return Succeeds() && SaveFile(path, CByteArray("png", 3));
    }
};

const SImageDownloadHook FakeHook = {&SFakeClient::FileName, &SFakeClient::Fetch};

class ImageDownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SFakeClient::Fetched().clear();
        SFakeClient::Succeeds() = true;
        SetImageDownloadHook(&FakeHook);
    }
    void TearDown() override { SetImageDownloadHook(nullptr); }

    // The picture value after a row holding it is conformed to a picture header.
    static std::string Conformed(const std::string& value)
    {
        // The header asks for an image file while the row brings a plain string; Append does the
        // conversion, and the type check proves that it ran.
        CRow h;
        h.Append(CString("pic"), CVariant::imagefile);
        CRows rows(h);
        CRow row;
        row["pic"] = CVariant(CString(value.c_str()));
        rows.Append(row);
        EXPECT_EQ(unsigned(CVariant::imagefile), rows.data[0]["pic"].GetType());
        return Str(rows.data[0]["pic"].toString());
    }

    CPictureFolder folder;
};

}  // namespace

TEST_F(ImageDownloadTest, FetchedPictureGetsItsDecodedName)
{
    EXPECT_EQ("a b.png", Conformed("http://host/pics/a%20b.png?size=1"));
    EXPECT_TRUE(folder.Has("a b.png"));
    ASSERT_EQ(1u, SFakeClient::Fetched().size());
    // Conforming again fetches nothing: the value is a plain name now.
    EXPECT_EQ("a b.png", Conformed("a b.png"));
    EXPECT_EQ(1u, SFakeClient::Fetched().size());
}

TEST_F(ImageDownloadTest, FailedFetchStillNamesTheFile)
{
    SFakeClient::Succeeds() = false;
    // The value changes to the file name even though no file arrived.
    EXPECT_EQ("c.jpg", Conformed("https://host/c.jpg"));
    EXPECT_FALSE(folder.Has("c.jpg"));
    EXPECT_EQ(1u, SFakeClient::Fetched().size());
}

TEST_F(ImageDownloadTest, ExistingFileIsNotFetched)
{
    folder.Add("d.png");
    EXPECT_EQ("d.png", Conformed("http://host/x/d.png"));
    EXPECT_TRUE(SFakeClient::Fetched().empty());
}

TEST_F(ImageDownloadTest, UnusableNamesLeaveTheValue)
{
    // After decoding, these give an empty name, "..", ".", or a name with a slash, backslash or
    // colon. Each is refused before a fetch, and the address stays as it was.
    for (const char* url : {"http://host/", "http://host/..", "http://host/.", "http://host/a%2Fb.png",
                            "http://host/a%5Cb.png", "http://host/c:d.png", "http://host/%2E%2E"})
    {
        EXPECT_EQ(url, Conformed(url)) << url;
    }
    EXPECT_TRUE(SFakeClient::Fetched().empty());
}

TEST_F(ImageDownloadTest, WithoutAHookTheValueStaysAndALineIsLogged)
{
    SetImageDownloadHook(nullptr);
    CLogCapture capture;
    EXPECT_EQ("http://host/e.png", Conformed("http://host/e.png"));
    EXPECT_EQ(1, CLogCapture::Count("No picture download available for http://host/e.png"));
    // Values that are not web addresses need no hook.
    EXPECT_EQ("local.png", Conformed("local.png"));
    EXPECT_EQ(1, CLogCapture::Count("No picture download"));
}

TEST_F(ImageDownloadTest, PictureFileNameRule)
{
    // Builds a new row on each call, so the results differ just by the files in the folder and by
    // check. The empty firstname is skipped along with its separator: "12.Doe", not "12..Doe".
    auto name = [](bool check) {
        CRow row;
        row["regid"] = CVariant(CString("12"));
        row["firstname"] = CVariant(CString(""));
        row["surname"] = CVariant(CString("Doe"));
        row["photo"] = CVariant(CString("own.png"));
        CStringArray names;
        names.Append(CString("regid"), 1);
        names.Append(CString("firstname"), 1);
        names.Append(CString("surname"), 1);
        row.GetColumn(CString("photo")).SetNameList(names);
        return Str(row.GetImageFileName(row.IndexOf(CString("photo")), check));
    };
    // Tried in order: 12.Doe.jpg, 12.Doe.png, 12_Doe.png, and else 12_Doe.jpg.
    EXPECT_EQ("12_Doe.jpg", name(false));
    // Files are added from the lowest priority to the highest, so each new one must win over those
    // already there.
    folder.Add("12_Doe.png");
    EXPECT_EQ("12_Doe.png", name(false));
    folder.Add("12.Doe.png");
    EXPECT_EQ("12.Doe.png", name(false));
    folder.Add("12.Doe.jpg");
    EXPECT_EQ("12.Doe.jpg", name(false));
    // With the check the value itself wins when its file exists.
    EXPECT_EQ("12.Doe.jpg", name(true));
    folder.Add("own.png");
    EXPECT_EQ("own.png", name(true));
    EXPECT_EQ("12.Doe.jpg", name(false));

    CRow empty;
    CStringArray names;
    names.Append(CString("regid"), 1);
    names.Append(CString("surname"), 1);
    // Asking for column 0 of an empty row creates it, which with the two name columns makes the 3
    // counted below.
    empty.GetColumn(0).SetNameList(names);
    EXPECT_EQ("unknown.png", Str(empty.GetImageFileName(0, true)));
    EXPECT_EQ(3u, empty.GetCount()); // the missing name columns were appended
}
