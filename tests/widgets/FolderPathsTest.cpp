// The folder rules: paths in the user's data folder below a temporary home folder and in the start
// folder, the folders they create (checked on disk), the failure line, and paths resolved from
// several threads while the folders are being made.
#include "common/widgets/CAppFolders.h"
#include "common/widgets/FolderPaths.h"
#include "common/widgets/QtConvert.h"
#include "tests/base/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// The length comes from the byte count, so the bytes need no terminating zero. Together with
// Text() below it lets the tests write paths as std::string and compare them byte for byte.
std::string Std(const CString& text)
{
    const CByteArray bytes = text.toByteArray(0);
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
}

CString Text(const std::string& text)
{
    return CString(CByteArray(text.data(), static_cast<unsigned>(text.size())));
}

// Every folder below the root, relative to it.
std::set<std::string> FoldersBelow(const std::string& root)
{
    std::set<std::string> folders;
    // The iterator does not yield the root itself, so a root without subfolders gives an empty
    // set. Plain files are passed over: for "lapwright/settings/a.bin" the set holds "lapwright"
    // and "lapwright/settings".
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (entry.is_directory())
            folders.insert(fs::relative(entry.path(), root).string());
    return folders;
}

// A temporary home folder ($HOME) and start folder, with "lapwright/" as the user folder; the
// environment and the folder texts are put back afterwards.
class FolderPathsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp() writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/lw_folders_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_base = pattern;
        fs::create_directory(Home());
        fs::create_directory(Start());
        const char* home = std::getenv("HOME");
        m_hadHome = home != nullptr;
        // Copied before setenv() below, which may invalidate the pointer that getenv() returned.
        m_savedHome = home ? home : "";
        m_savedStart = GetAppStartFolder();
        m_savedUser = GetAppUserFolder();
        setenv("HOME", Home().c_str(), 1);
        // Comes after the old start and user folders were saved above, since it overwrites both
        // for the whole process.
        SetAppFolders(Text(Start()), CString("lapwright/"));
    }

    void TearDown() override
    {
        SetAppFolders(m_savedStart, m_savedUser);
        // An unset HOME differs from an empty one, which is why the flag is kept beside the text.
        if (m_hadHome)
            setenv("HOME", m_savedHome.c_str(), 1);
        else
            unsetenv("HOME");
        // With an error code remove_all() reports a failed removal here instead of throwing out of
        // TearDown().
        std::error_code ignored;
        fs::remove_all(m_base, ignored);
    }

    std::string Home() const { return m_base + "/home"; }
    std::string Start() const { return m_base + "/start"; }

    std::string m_base;
    bool m_hadHome = false;
    std::string m_savedHome;
    CString m_savedStart, m_savedUser;
};

struct SUserCase
{
    const char* path;
    // The result with "@" for the home folder; the path itself when it has none.
    const char* expected;
    // The folders below the home folder afterwards.
    std::set<std::string> folders;
};

// Replaces the first "@" alone: "@/lapwright/x" with home "/tmp/h" gives "/tmp/h/lapwright/x". A
// pattern without "@" comes back unchanged, which suits the paths that must not be moved below the
// home folder.
std::string Expand(const char* pattern, const std::string& home)
{
    std::string text(pattern);
    const size_t at = text.find('@');
    return at == std::string::npos ? text : text.replace(at, 1, home);
}
} // namespace

TEST_F(FolderPathsTest, UserFolderPathResolvesBelowTheHomeFolderAndCreatesItsFolders)
{
    // Empty paths, and those starting with "/", two backslashes or one character and a colon, come
    // back as given and create nothing. That is why "a:b/c:d.txt" stays while "ab:c/d:e.txt" goes
    // below the user folder with each ":" turned into "-". Runs of slashes become one. The part
    // after the last slash counts as a file name and gets no folder, so "events/" creates "events"
    // but "race.log" creates just "lapwright". A single backslash inside a name is no separator.
    const std::vector<SUserCase> cases = {
        {"", "", {}},
        {"/var/lib/x.db", "/var/lib/x.db", {}},
        {"/", "/", {}},
        {"\\\\server\\share\\x.db", "\\\\server\\share\\x.db", {}},
        {"C:x", "C:x", {}},
        {"C:/events/race.db", "C:/events/race.db", {}},
        {"settings/application.bin", "@/lapwright/settings/application.bin", {"lapwright", "lapwright/settings"}},
        {"events/", "@/lapwright/events/", {"lapwright", "lapwright/events"}},
        {"race.log", "@/lapwright/race.log", {"lapwright"}},
        {"ab:c", "@/lapwright/ab-c", {"lapwright"}},
        {"a:b/c:d.txt", "a:b/c:d.txt", {}},
        {"ab:c/d:e.txt", "@/lapwright/ab-c/d-e.txt", {"lapwright", "lapwright/ab-c"}},
        {"x//y///z.txt", "@/lapwright/x/y/z.txt", {"lapwright", "lapwright/x", "lapwright/x/y"}},
        {"documentRoot/include/", "@/lapwright/documentRoot/include/",
         {"lapwright", "lapwright/documentRoot", "lapwright/documentRoot/include"}},
        {"a\\b.txt", "@/lapwright/a\\b.txt", {"lapwright"}},
    };
    CLogCapture log;
    for (const SUserCase& c : cases)
    {
        SCOPED_TRACE(c.path);
        // Starts from an empty home folder, or the folders of an earlier case would be counted in
        // this one.
        fs::remove_all(Home());
        fs::create_directory(Home());
        EXPECT_EQ(Expand(c.expected, Home()), Std(UserFolderPath(Text(c.path))));
        // Checked before the Qt forms run, so these folders come from the UserFolderPath() call
        // above alone.
        EXPECT_EQ(c.folders, FoldersBelow(Home()));
        // The Qt forms give the same.
        EXPECT_EQ(Expand(c.expected, Home()), userFolderPath(QString::fromStdString(c.path)).toStdString());
        EXPECT_EQ(Expand(c.expected, Home()), Std(userFolderPath(Text(c.path))));
    }
    // Covers all the cases at once: neither creating folders nor finding them already there may
    // log a failure.
    EXPECT_FALSE(CLogCapture::Contains("Failed to create"));
}

TEST_F(FolderPathsTest, NoCreateFormResolvesAlikeAndCreatesNothing)
{
    const char* paths[] = {"settings/application.bin", "events/", "ab:c/d.txt", "documentRoot/x.html"};
    for (const char* path : paths)
    {
        SCOPED_TRACE(path);
        // The creating form runs first in this comparison and leaves folders behind, so the home
        // folder is emptied before the check that the other form makes none.
        EXPECT_EQ(Std(UserFolderPath(Text(path))), Std(UserFolderPath(Text(path), false)));
        fs::remove_all(Home());
        fs::create_directory(Home());
        UserFolderPath(Text(path), false);
        EXPECT_TRUE(FoldersBelow(Home()).empty());
    }
}

TEST_F(FolderPathsTest, DoubledSlashesCollapseInTheHomeAndUserFoldersToo)
{
    // The joined text has slash runs at the end of the home folder, inside the user folder and at
    // its end, and in the path itself; each becomes a single "/".
    setenv("HOME", (Home() + "//").c_str(), 1);
    SetAppFolders(Text(Start()), CString("/data//lapwright//"));
    EXPECT_EQ(Home() + "/data/lapwright/settings/a.bin", Std(UserFolderPath(CString("settings//a.bin"))));
    EXPECT_TRUE(fs::is_directory(Home() + "/data/lapwright/settings"));
    // The user folder's own path keeps one trailing slash.
    EXPECT_EQ(Home() + "/data/lapwright/", Std(GetAppUserFolderPath()));
}

TEST_F(FolderPathsTest, FolderThatCannotBeMadeIsLoggedAndThePathStillReturned)
{
    // A file stands where the user folder must go.
    std::ofstream(Home() + "/lapwright") << "in the way";
    CLogCapture log;
    EXPECT_EQ(Home() + "/lapwright/settings/translator.bin",
              Std(UserFolderPath(CString("settings/translator.bin"))));
    // One line for the whole attempt, naming the full folder wanted and not the parent where the
    // creation got stuck.
    EXPECT_EQ(1, CLogCapture::Count("Failed to create '" + Home() + "/lapwright/settings'"));
    // The file in the way must survive with its text, so a failed creation may not clear the place
    // by removing it.
    EXPECT_TRUE(fs::is_regular_file(Home() + "/lapwright"));
    std::ifstream in(Home() + "/lapwright");
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ("in the way", kept);

    // Without a global logger the path comes back all the same.
    SetGlobalLogger(nullptr);
    EXPECT_EQ(Home() + "/lapwright/x.txt", Std(UserFolderPath(CString("x.txt"))));
}

TEST_F(FolderPathsTest, StartFolderPathJoinsWithoutAbsoluteTestAndCreatesNothing)
{
    // Unlike in the user folder, "/etc/x.bin" and "C:x" are not taken as absolute here: they land
    // below the start folder as "/etc/x.bin" and "/C-x". An empty path gives the start folder with
    // a trailing slash.
    const std::pair<const char*, const char*> cases[] = {
        {"", "@/"},
        {"settings/translator.bin", "@/settings/translator.bin"},
        {"a:b/c:d.bin", "@/a-b/c-d.bin"},
        {"C:x", "@/C-x"},
        {"/etc/x.bin", "@/etc/x.bin"},
        {"x//y///z", "@/x/y/z"},
        {"events/", "@/events/"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(Expand(c.second, Start()), Std(StartFolderPath(Text(c.first))));
        EXPECT_EQ(Expand(c.second, Start()), startFolderPath(QString::fromStdString(c.first)).toStdString());
        EXPECT_EQ(Expand(c.second, Start()), Std(startFolderPath(Text(c.first))));
    }
    EXPECT_TRUE(FoldersBelow(Start()).empty());
    // A start folder given with a trailing "/" collapses too.
    SetAppFolders(Text(Start() + "/"), CString("lapwright/"));
    // The start folder's own slash and the joining one collapse, so even an empty path ends in a
    // single "/".
    EXPECT_EQ(Start() + "/", Std(StartFolderPath(CString())));
    EXPECT_EQ(Start() + "/a.bin", Std(StartFolderPath(CString("a.bin"))));
}

TEST_F(FolderPathsTest, ExistingFileIsAFileAndNotAFolder)
{
    std::ofstream(Start() + "/present.bin") << "x";
    std::ofstream(Start() + "/empty.bin");
    fs::create_directory(Start() + "/folder");
    fs::create_symlink(Start() + "/present.bin", Start() + "/link.bin");
    // A link counts by its target and an empty file is still a file. "/dev/null" exists but is no
    // regular file, so it gives false just as a folder or a missing name does.
    const std::pair<std::string, bool> cases[] = {
        {Start() + "/present.bin", true}, {Start() + "/empty.bin", true}, {Start() + "/link.bin", true},
        {Start() + "/folder", false},     {Start() + "/folder/", false},  {Start() + "/missing.bin", false},
        {"", false},                      {"/dev/null", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(c.second, IsExistingFile(Text(c.first)));
        EXPECT_EQ(c.second, fileExists(QString::fromStdString(c.first)));
    }
}

TEST_F(FolderPathsTest, AppFoldersSetsTheProcessWideTexts)
{
    // The non-ASCII letters show whether the text survives the way from QString to CString and
    // back.
    const QString start = QString::fromStdString(Start()) + QString::fromUtf8("/Räikkönen");
    CAppFolders folders(start, QStringLiteral("lapwright/"));
    EXPECT_EQ(start, CAppFolders::startFolder());
    EXPECT_EQ(QStringLiteral("lapwright/"), CAppFolders::userFolder());
    EXPECT_EQ(toCString(start), GetAppStartFolder());
    // The ":" becomes "-" while the two-byte "ü" next to it stays whole.
    EXPECT_EQ(start + QString::fromUtf8("/Zürich-1.bin"), startFolderPath(QString::fromUtf8("Zürich:1.bin")));
    {
        // A second one overwrites both; its end changes nothing.
        CAppFolders other(QStringLiteral("/elsewhere"), QStringLiteral("other/"));
    }
    // The first object is still alive here, yet the values of the second hold: the texts belong to
    // the process and not to an object.
    EXPECT_EQ(QStringLiteral("/elsewhere"), CAppFolders::startFolder());
    EXPECT_EQ(QString::fromStdString(Home()) + QStringLiteral("/other/x.txt"), userFolderPath(QStringLiteral("x.txt")));
    EXPECT_TRUE(fs::is_directory(Home() + "/other"));
}

// A thread may find a folder missing and then lose the race to create it. That must neither log a
// failure nor change the returned path, so the threads ask for the same new folders in the same
// rounds.
TEST_F(FolderPathsTest, ConcurrentResolvingCreatesEveryFolderOnce)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    CLogCapture log;
    std::atomic<int> ready{0};
    // The threads just count mismatches; the single check on the total follows after they have all
    // been joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread reports in and then waits for the other seven, so that they enter the
            // first round together and do not run one after another.
            ready.fetch_add(1);
            while (ready.load() < kThreads)
                std::this_thread::yield();
            for (int r = 0; r < kRounds; ++r)
            {
                // Every thread makes the same deep folders at once, and some of its own.
                const std::string shared = "shared/r" + std::to_string(r) + "/deep/file.txt";
                // For thread 2 in round 5 this is "t2/r5/f.txt", a folder no other thread asks
                // for, created beside the contested ones.
                const std::string own = "t" + std::to_string(t) + "/r" + std::to_string(r) + "/f.txt";
                if (Std(UserFolderPath(Text(shared))) != Home() + "/lapwright/" + shared)
                    wrong.fetch_add(1);
                if (Std(UserFolderPath(Text(own))) != Home() + "/lapwright/" + own)
                    wrong.fetch_add(1);
                if (Std(StartFolderPath(Text(own))) != Start() + "/" + own)
                    wrong.fetch_add(1);
                // Reads the process-wide text while the other threads resolve paths from it.
                if (GetAppUserFolder() != CString("lapwright/"))
                    wrong.fetch_add(1);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_FALSE(CLogCapture::Contains("Failed to create"));
    // Looks on the disk for 40 shared folders and 8 * 40 = 320 folders of single threads, because
    // a correct path alone does not prove that its folder was made.
    for (int r = 0; r < kRounds; ++r)
    {
        EXPECT_TRUE(fs::is_directory(Home() + "/lapwright/shared/r" + std::to_string(r) + "/deep"));
        for (int t = 0; t < kThreads; ++t)
            EXPECT_TRUE(fs::is_directory(Home() + "/lapwright/t" + std::to_string(t) + "/r" + std::to_string(r)));
    }
}
