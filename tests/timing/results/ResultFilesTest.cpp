// Result files without a window: names and paths, the written bytes (checked with jq and the
// shell), failed writes, and the runs read back from a file's bytes, documents written by Python.
#include "timing/results/ResultFiles.h"

#include "common/base/CFile.h"
#include "common/race/CRaceState.h"
#include "tests/race/RaceTestKit.h"
#include "tests/web/Peers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// Builds short races in memory, sends them through resultfiles and checks the outcome from outside
// that code: raw bytes, "find" listings, jq and plain shell calls. MakeRun supplies the finished
// race, the fixture a fresh temporary root with the chosen folder "out" inside it, and Files()
// lists what a save left anywhere below that root. The import tests go the other way: bytes enter
// ImportRows with a scratch state, and the rows and the returned kind are compared with the run
// that produced them. Str and Bytes turn the program's own types into std::string, so that gtest
// compares and prints contents.
std::string Str(const CString& text)
{
    // The named array keeps the buffer alive until the string has copied it, and the explicit
    // count below carries zero bytes along instead of stopping at them.
    const CByteArray bytes = text.toByteArray(0);
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
}

std::string Bytes(const CByteArray& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
}

// A finished run of three karts.
void MakeRun(CRaceState& out, const char* name, const char* group, const char* type, const char* heat)
{
    kit::CKit run;
    run.state.name = name;
    run.state.group = group;
    run.state.heat = heat;
    run.state.runType.name = type;
    run.state.runType.type = CRunType::Final;
    run.Command(1000, CEvent::RunStart);
    // Each kart passes three times, 40 s apart and 300 ms behind the one before: kart 1 at 5300,
    // 45300 and 85300, kart 3 last at 85900, which is still ahead of the stop at 90000.
    for (unsigned lap = 0; lap <= 2; ++lap)
        for (unsigned k = 1; k <= 3; ++k)
            run.Pass(5000 + lap * 40000 + k * 300, k);
    run.Command(90000, CEvent::RunStop);
    // The state is written out and read into the caller's object, so the tests start from one that
    // went through the binary form. ASSERT needs a void function, hence the out parameter; a
    // failure here ends this helper but not the test that called it.
    CByteArray bytes = run.state.toByteArray(0, false);
    CStream in(bytes, 0);
    ASSERT_TRUE(out.Read(in));
}

class CResultFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/lw_resultfiles_XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        root = pattern;
        // The chosen folder lies one level below the root. A group such as "../x" that escaped it
        // would land in the root, where Files() still lists it and TearDown still removes it.
        folder = root + "/out";
        ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    }
    void TearDown() override { peers::Run("rm -rf '" + root + "'"); }
    // Every file below the root, "find" sorted.
    std::string Files() { return peers::Run("cd '" + root + "' && find . -type f | LC_ALL=C sort"); }

    std::string root;
    std::string folder;
};

} // namespace

TEST(ResultFileNameTest, NamesStayInsideTheChosenFolder)
{
    // An empty group drops the folder level and an empty heat drops its underscore. Slashes and
    // backslashes become underscores throughout; a colon stays in the group but not in type or
    // heat, so "Heat 1:2" with "3:4" gives "17_Heat 1_2_3_4.json". A group that is just "." or
    // ".." becomes "_", while "../x" keeps its dots as ".._x".
    struct
    {
        const char* group;
        const char* type;
        const char* heat;
        const char* path;
    } cases[] = {
        {"A", "Final", "B", "/f/A/17_Final_B.json"},
        {"A", "Final", "", "/f/A/17_Final.json"},
        {"", "Final", "B", "/f/17_Final_B.json"},
        {"A:1", "Heat 1:2", "3:4", "/f/A:1/17_Heat 1_2_3_4.json"},
        {"../x", "Final", "", "/f/.._x/17_Final.json"},
        {"a/b", "Final", "", "/f/a_b/17_Final.json"},
        {"a\\b", "Final", "", "/f/a_b/17_Final.json"},
        {"..", "Final", "", "/f/_/17_Final.json"},
        {".", "Final", "", "/f/_/17_Final.json"},
        {"A", "../../etc/x", "/y", "/f/A/17_.._.._etc_x__y.json"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.group);
        EXPECT_EQ(c.path, Str(resultfiles::FilePath(CString("/f"), 17, CString(c.group), CString(c.type),
                                                    CString(c.heat))));
    }
}

TEST_F(CResultFilesTest, SavedFileIsTheRunsJsonEndingInTwoLineFeeds)
{
    CRaceState run;
    MakeRun(run, "Sunday", "A", "Final", "B");
    CString path;
    ASSERT_TRUE(resultfiles::Save(CString(folder.c_str()), 17, run, path));
    EXPECT_EQ(folder + "/A/17_Final_B.json", Str(path));
    const std::string bytes = peers::ReadFile(folder + "/A/17_Final_B.json");
    // Keeps the index arithmetic below in range: size() is unsigned, so size() - 3 on a shorter
    // file would wrap around.
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ("\n\n", bytes.substr(bytes.size() - 2));
    // Together with the line above this pins the number of line feeds to exactly two.
    EXPECT_NE('\n', bytes[bytes.size() - 3]);
    EXPECT_EQ(Bytes(run.toJson(0, true, true, 0)), bytes.substr(0, bytes.size() - 2));
    // Starts at a value other than success, so the check fails if no exit status is delivered.
    int status = -1;
    peers::Run("jq -e . '" + folder + "/A/17_Final_B.json' >/dev/null 2>&1", &status);
    EXPECT_EQ(0, status);
    EXPECT_EQ("\"Sunday\"\n", peers::Run("jq -c .header.name '" + folder + "/A/17_Final_B.json'"));

    // Saved again: replaced, nothing else left.
    run.name = "Monday";
    // The run's name is no part of the path, so renaming it to "Monday" still hits the same file.
    ASSERT_TRUE(resultfiles::Save(CString(folder.c_str()), 17, run, path));
    EXPECT_EQ("./out/A/17_Final_B.json\n", Files());
    EXPECT_NE(std::string::npos, peers::ReadFile(folder + "/A/17_Final_B.json").find("Monday"));
}

TEST_F(CResultFilesTest, GroupsThatNameOtherFoldersWriteInsideTheChosenOne)
{
    const char* groups[] = {"../x", "a/b", "..", "."};
    // The id counts up because ".." and "." both end in folder "_"; with one id the last save
    // would replace the one before, and the listing would be a file short.
    int id = 1;
    for (const char* group : groups)
    {
        CRaceState run;
        MakeRun(run, "Sunday", group, "Final", "");
        CString path;
        EXPECT_TRUE(resultfiles::Save(CString(folder.c_str()), id++, run, path)) << group;
    }
    // The order is by byte value, as LC_ALL=C sorts: "." comes before "_", and "_" before "a",
    // whatever order the groups were saved in.
    EXPECT_EQ("./out/.._x/1_Final.json\n./out/_/3_Final.json\n./out/_/4_Final.json\n./out/a_b/2_Final.json\n",
              Files());
}

TEST_F(CResultFilesTest, AWriteThatFailsLeavesNoFileBehind)
{
    // A folder where the file goes, and a plain file where the group folder goes: both fail
    // for root too.
    ASSERT_EQ(0, mkdir((folder + "/A").c_str(), 0700));
    // A directory under the very name of the result: a file can't be written over it.
    ASSERT_EQ(0, mkdir((folder + "/A/17_Final.json").c_str(), 0700));
    peers::WriteFile(folder + "/B", "plain");
    CRaceState a, b;
    MakeRun(a, "Sunday", "A", "Final", "");
    MakeRun(b, "Sunday", "B", "Final", "");
    CString path;
    EXPECT_FALSE(resultfiles::Save(CString(folder.c_str()), 17, a, path));
    // The path is filled in on failure as well, so a caller can say which file could not be
    // written.
    EXPECT_EQ(folder + "/A/17_Final.json", Str(path));
    EXPECT_FALSE(resultfiles::Save(CString(folder.c_str()), 18, b, path));
    EXPECT_EQ(folder + "/B/18_Final.json", Str(path));
    // The listing takes plain files and no directories, so the blocking folder is absent from it,
    // while a half-written file under any other name would show up.
    EXPECT_EQ("./out/B\n", Files());
    EXPECT_EQ("plain", peers::ReadFile(folder + "/B"));
}

TEST_F(CResultFilesTest, ASavedFileReadsBackAsTheSameRun)
{
    CRaceState run;
    MakeRun(run, "Sunday", "A", "Final", "B");
    CString path;
    ASSERT_TRUE(resultfiles::Save(CString(folder.c_str()), 17, run, path));
    CRaceState scratch;
    std::vector<CRow> rows;
    ASSERT_EQ(resultfiles::EImport::Run, resultfiles::ImportRows(LoadFile(path), scratch, rows));
    ASSERT_EQ(1u, rows.size());
    // The expected row comes from the run in memory, not from the file, so a value lost in saving
    // or reading shows as a difference.
    CRow original = run.toSummaryRow();
    for (const char* column : {"name", "type", "heat", "racinggroup", "start", "stop", "laps"})
        EXPECT_EQ(Str(original[column].toString(CString())), Str(rows[0][column].toString(CString()))) << column;
    // Compared with a literal as well, since two empty texts would also have passed as equal
    // above.
    EXPECT_EQ("Sunday", Str(rows[0]["name"].toString(CString())));
}

TEST_F(CResultFilesTest, AStopBeforeTheStartBecomesTheStart)
{
    CRaceState run;
    MakeRun(run, "Sunday", "A", "Final", "");
    const unsigned long long start = run.firstStartTime;
    // Guards the unsigned subtraction below: with a smaller start the stop would wrap to a huge
    // time and no longer lie before it.
    ASSERT_GT(start, 1000u);
    run.stopTime = start - 1000;
    CRaceState scratch;
    std::vector<CRow> rows;
    ASSERT_EQ(resultfiles::EImport::Run, resultfiles::ImportRows(resultfiles::Content(run), scratch, rows));
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(Str(CString::fromUInt64(start)), Str(rows[0]["stop"].toString(CString())));
    // The correction reaches the state that was read, not just the row made from it.
    EXPECT_EQ(start, scratch.stopTime);
}

TEST_F(CResultFilesTest, DocumentsGiveTheirRacestateRunsInDocumentOrder)
{
    const char* names[] = {"First", "Second", "Third"};
    for (int i = 0; i < 3; ++i)
    {
        CRaceState run;
        MakeRun(run, names[i], "A", "Final", "");
        peers::WriteFile(root + "/" + std::to_string(i) + ".json", Bytes(run.toJson(0, true, true, 0)));
    }
    // Members at three depths, with members named so that are no runs between them.
    const std::string out = peers::Python(
        "import json, sys\n"
        "r = [open(sys.argv[1] + '/%d.json' % i).read() for i in range(3)]\n"
        "doc = {'racestate': r[0],\n"
        "       'list': [{'racestate': 'no run'}, {'deeper': {'racestate': r[1]}}],\n"
        "       'empty': {'racestate': ''}, 'number': {'racestate': 5}, 'obj': {'racestate': {'a': 1}},\n"
        "       'last': [[{'racestate': r[2]}]]}\n"
        "open(sys.argv[1] + '/doc.json', 'w').write(json.dumps(doc, indent=1))\n"
        "print('ok')\n",
        "'" + root + "'");
    // The script prints this after writing the document, so a Python error stops the test here.
    ASSERT_EQ("ok\n", out);
    CRaceState scratch;
    std::vector<CRow> rows;
    ASSERT_EQ(resultfiles::EImport::Document,
              resultfiles::ImportRows(LoadFile(CString((root + "/doc.json").c_str())), scratch, rows));
    ASSERT_EQ(3u, rows.size());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(names[i], Str(rows[i]["name"].toString(CString())));
}

TEST_F(CResultFilesTest, BytesThatAreNoJsonAreSaidSo)
{
    // Separates bytes that can't be parsed from valid JSON that holds no run: the latter counts as
    // a document, with zero rows.
    struct
    {
        const char* bytes;
        resultfiles::EImport kind;
    } cases[] = {
        {"not json at all {", resultfiles::EImport::NotJson},
        {"{\"a\": ", resultfiles::EImport::NotJson},
        {"{\"racestate\": \"no run\"}", resultfiles::EImport::Document},
        {"[1, 2, 3]", resultfiles::EImport::Document},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        CRaceState scratch;
        std::vector<CRow> rows;
        CByteArray bytes(c.bytes, unsigned(strlen(c.bytes)));
        EXPECT_EQ(c.kind, resultfiles::ImportRows(bytes, scratch, rows));
        EXPECT_TRUE(rows.empty());
    }
}
