#include "common/base/CFile.h"

#include "common/base/CByteArray.h"
#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "common/base/CStringArray.h"
#include "tests/base/LogCapture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

std::string Str(const CString& s)
{
    CString copy(s);
    return copy.c_str(0);
}

CByteArray Bytes(const std::string& s)
{
    return CByteArray(s.data(), static_cast<unsigned int>(s.size()));
}

std::string Text(const CByteArray& b)
{
    return std::string(reinterpret_cast<const char*>(b.data), b.count);
}

std::string ReadDisk(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteDisk(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::vector<std::string> List(const CStringArray& a)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < a.count; i++)
        out.push_back(Str(a.data[i]));
    return out;
}

// A fresh folder under /tmp for each test, removed afterwards.
class CFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/lw_file_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_dir = folder;
    }
    void TearDown() override
    {
        std::string command = "rm -rf '" + m_dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    CString CPath(const std::string& name) const { return CString(Path(name).c_str()); }

    std::string m_dir;
};

} // namespace

TEST_F(CFileTest, ModesCreateKeepOrTruncate)
{
    // Mode 1 creates a missing file and keeps an existing one readable and writable.
    {
        CFile f(CPath("one"), 1);
        ASSERT_TRUE(f.IsOpen());
        EXPECT_TRUE(f.Write(Bytes("hello"), -1));
    }
    {
        CFile f(CPath("one"), 1);
        EXPECT_EQ(Text(f.Read(0, 0)), "hello");
        EXPECT_TRUE(f.Write(Bytes("J"), 0));
        EXPECT_TRUE(f.Write(Bytes("!"), -1));
    }
    EXPECT_EQ(ReadDisk(Path("one")), "J!llo"); // "!" went to the current position

    // Mode 2 empties the file at open.
    {
        CFile f(CPath("one"), 2);
        ASSERT_TRUE(f.IsOpen());
    }
    EXPECT_EQ(ReadDisk(Path("one")), "");

    // Mode 3 appends, wherever the position is.
    WriteDisk(Path("log"), "a");
    {
        CFile f(CPath("log"), 3);
        EXPECT_TRUE(f.Write(Bytes("b"), 0));
        EXPECT_EQ(Text(f.Read(0, 0)), "ab");
    }

    // Mode 0 does not create; a mode outside 0-3 opens nothing and closes the old stream.
    CFile f(CPath("missing"), 0);
    EXPECT_FALSE(f.IsOpen());
    ASSERT_TRUE(f.Open(CPath("log"), 0));
    EXPECT_FALSE(f.Open(CPath("log"), 7));
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.Close());
    EXPECT_EQ(Str(f.GetPath()), Path("log"));
}

TEST_F(CFileTest, RangedReads)
{
    WriteDisk(Path("data"), "0123456789abcdefghijklmno"); // 25 bytes
    CFile f(CPath("data"), 0);
    EXPECT_EQ(f.Size(), 25);
    CByteArray out;
    ASSERT_TRUE(f.Read(out, 10, 0));
    EXPECT_EQ(Text(out), "abcdefghijklmno");
    EXPECT_FALSE(f.Read(out, 30, 0));
    EXPECT_EQ(out.count, 0u);
    ASSERT_TRUE(f.Read(out, 2, 3));
    EXPECT_EQ(Text(out), "234");
    // From the current position, to the end.
    ASSERT_TRUE(f.Read(out, -1, 0));
    EXPECT_EQ(Text(out), "56789abcdefghijklmno");
    EXPECT_FALSE(f.HasMoreData());
    // Fewer bytes than asked still count as a read.
    ASSERT_TRUE(f.Read(out, 20, 100));
    EXPECT_EQ(Text(out), "klmno");
    EXPECT_EQ(f.Tell(), 25);

    // The size counts bytes still in the stream's buffer, in every writing mode, and keeps
    // the position.
    for (int mode : {1, 2, 3})
    {
        WriteDisk(Path("sized"), "0123456789abcdefghijklmno");
        CFile w(CPath("sized"), mode);
        ASSERT_TRUE(w.Write(Bytes("12345"), -1)) << mode;
        EXPECT_EQ(w.Size(), mode == 1 ? 25 : mode == 2 ? 5 : 30) << mode;
        EXPECT_EQ(w.Tell(), mode == 3 ? 30 : 5) << mode;
    }

    CFile closed;
    EXPECT_FALSE(closed.Read(out, 0, 0));
    EXPECT_EQ(closed.Read(0, 0).count, 0u);
    EXPECT_EQ(closed.Size(), 0);
    EXPECT_FALSE(closed.Write(Bytes("x"), 0));
}

TEST_F(CFileTest, LinesDropCarriageReturnsAndOptionallyEmptyLines)
{
    WriteDisk(Path("lines"), "A\r\n\nB\tC\x01\n\xc3\xa9\xff");
    struct SCase
    {
        bool keepEmpty;
        std::vector<std::string> lines;
    };
    const SCase cases[] = {
        {false, {"A", "B\tC", "\xc3\xa9\xc3\xbf"}},
        {true, {"A", "", "B\tC", "\xc3\xa9\xc3\xbf"}},
    };
    for (const SCase& c : cases)
    {
        CFile f(CPath("lines"), 0);
        std::vector<std::string> got;
        CString line;
        while (f.ReadLine(line, c.keepEmpty))
            got.push_back(Str(line));
        EXPECT_EQ(got, c.lines) << c.keepEmpty;
        // At the end the out argument stays as it was.
        line = "unchanged";
        EXPECT_FALSE(f.ReadLine(line, c.keepEmpty));
        EXPECT_EQ(Str(line), "unchanged");
        EXPECT_EQ(Str(f.ReadLine(c.keepEmpty)), "");
    }
}

TEST_F(CFileTest, WriteLineWritesUtf8AndOneLineFeed)
{
    {
        CFile f(CPath("out"), 2);
        EXPECT_TRUE(f.WriteLine(CString("caf\xc3\xa9")));
        EXPECT_TRUE(f.WriteLine(CString()));
        EXPECT_TRUE(f.WriteByte('x'));
    }
    EXPECT_EQ(ReadDisk(Path("out")), "caf\xc3\xa9\n\nx");
}

TEST_F(CFileTest, WriteZeros)
{
    WriteDisk(Path("z"), "abcdef");
    {
        CFile f(CPath("z"), 1);
        EXPECT_TRUE(f.WriteZeros(2, 2));
        EXPECT_FALSE(f.WriteZeros(10, 0));
    }
    EXPECT_EQ(ReadDisk(Path("z")), std::string("ab\0\0ef", 6));
    {
        CFile f(CPath("z"), 1);
        EXPECT_TRUE(f.WriteZeros(4, 0));
    }
    EXPECT_EQ(ReadDisk(Path("z")), std::string("ab\0\0\0\0", 6));
}

TEST_F(CFileTest, ExistsRemoveRenameSize)
{
    EXPECT_FALSE(FileExists(CPath("f")));
    EXPECT_EQ(FileSize(CPath("f")), 0);
    // A folder opens for reading on Linux, yet it is no file.
    mkdir(Path("folder").c_str(), 0755);
    EXPECT_FALSE(FileExists(CPath("folder")));
    EXPECT_FALSE(FileExists(CString(m_dir.c_str())));
    EXPECT_TRUE(FileExists(CString("/dev/null")));
    WriteDisk(Path("f"), "12345");
    EXPECT_TRUE(FileExists(CPath("f")));
    EXPECT_EQ(FileSize(CPath("f")), 5);
    EXPECT_TRUE(RenameFile(CPath("f"), CPath("g \xc3\xa9")));
    EXPECT_FALSE(FileExists(CPath("f")));
    EXPECT_EQ(ReadDisk(Path("g \xc3\xa9")), "12345");
    EXPECT_TRUE(RemoveFile(CPath("g \xc3\xa9")));
    EXPECT_FALSE(RemoveFile(CPath("g \xc3\xa9")));
    EXPECT_FALSE(RenameFile(CPath("nothing"), CPath("other")));
}

TEST_F(CFileTest, PathsKeepEveryUnicodeCharacter)
{
    // Greek and a euro sign would be lost in an 8-bit Latin form.
    const std::string name = "\xce\xb1\xce\xb2 \xe2\x82\xac.txt";
    ASSERT_TRUE(SaveFile(CPath(name), Bytes("x")));
    EXPECT_EQ(ReadDisk(Path(name)), "x");
    EXPECT_TRUE(FileExists(CPath(name)));
    EXPECT_EQ(List(ListFolder(CString(m_dir.c_str()), CString("*"), false, false)),
              std::vector<std::string>{name});
}

TEST_F(CFileTest, CopyNeverEmptiesTheDestinationOnFailure)
{
    WriteDisk(Path("dest"), "keep me");
    EXPECT_FALSE(CopyFileContents(CPath("missing"), CPath("dest")));
    EXPECT_EQ(ReadDisk(Path("dest")), "keep me");
    WriteDisk(Path("empty"), "");
    EXPECT_FALSE(CopyFileContents(CPath("empty"), CPath("dest")));
    EXPECT_EQ(ReadDisk(Path("dest")), "keep me");

    WriteDisk(Path("src"), std::string("bin\0ary", 7));
    EXPECT_TRUE(CopyFileContents(CPath("src"), CPath("dest")));
    EXPECT_EQ(ReadDisk(Path("dest")), std::string("bin\0ary", 7));
    // Into a folder that does not exist.
    EXPECT_FALSE(CopyFileContents(CPath("src"), CPath("no/such/dest")));
}

TEST_F(CFileTest, SaveReplacesTheFileAndLeavesNoTemporaryBehind)
{
    EXPECT_TRUE(SaveFile(CPath("s"), Bytes("first")));
    EXPECT_EQ(ReadDisk(Path("s")), "first");
    chmod(Path("s").c_str(), 0640);
    EXPECT_TRUE(SaveFile(CPath("s"), Bytes("second, longer")));
    EXPECT_EQ(ReadDisk(Path("s")), "second, longer");
    struct stat st;
    ASSERT_EQ(stat(Path("s").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(SaveFile(CPath("s"), CByteArray()));
    EXPECT_TRUE(FileExists(CPath("s")));
    EXPECT_EQ(ReadDisk(Path("s")), "");
    EXPECT_FALSE(SaveFile(CPath("no/such/file"), Bytes("x")));
    EXPECT_EQ(List(ListFolder(CString(m_dir.c_str()), CString("*"), false, false)),
              std::vector<std::string>{"s"});
}

TEST_F(CFileTest, KilledSaveNeverLeavesATruncatedFile)
{
    // A child saves two contents in turn until it is killed; whenever that
    // happens, the target holds one of them whole.
    const std::string a(200000, 'a');
    const std::string b(300000, 'b');
    ASSERT_TRUE(SaveFile(CPath("target"), Bytes(a)));
    for (int round = 0; round < 5; round++)
    {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            close(ready[0]);
            const CByteArray first = Bytes(a), second = Bytes(b);
            for (unsigned i = 0;; i++)
            {
                SaveFile(CPath("target"), i % 2 ? second : first);
                if (i == 3)
                {
                    char c = 1;
                    if (write(ready[1], &c, 1) != 1)
                        _exit(1);
                }
            }
        }
        close(ready[1]);
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(700 * round));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const std::string content = ReadDisk(Path("target"));
        EXPECT_TRUE(content == a || content == b) << "round " << round << ", " << content.size()
                                                  << " bytes";
    }
}

TEST_F(CFileTest, MemoryFilesShadowDiskFilesOfTheSameSpelling)
{
    WriteDisk(Path("page.html"), "disk");
    EXPECT_EQ(Text(LoadFile(CPath("page.html"))), "disk");
    EXPECT_TRUE(AddMemoryFile(CPath("page.html"), Bytes("memory")));
    EXPECT_EQ(Text(LoadFile(CPath("page.html"))), "memory");
    // Another letter case is another file.
    EXPECT_EQ(LoadFile(CPath("PAGE.html")).count, 0u);
    EXPECT_FALSE(AddMemoryFile(CPath("page.html"), CByteArray()));
    EXPECT_EQ(Text(LoadFile(CPath("page.html"))), "disk");
    // A memory file needs no disk file.
    EXPECT_TRUE(AddMemoryFile(CString("resources/only-in-memory"), Bytes("m")));
    EXPECT_EQ(Text(LoadFile(CString("resources/only-in-memory"))), "m");
    EXPECT_EQ(LoadFile(CPath("missing")).count, 0u);
}

TEST_F(CFileTest, LoadMemoryFileNeverReadsTheDisk)
{
    WriteDisk(Path("disk-only.txt"), "disk");
    CByteArray out = Bytes("kept");
    EXPECT_FALSE(LoadMemoryFile(CPath("disk-only.txt"), out));
    EXPECT_EQ(Text(out), "kept");
    EXPECT_TRUE(AddMemoryFile(CPath("disk-only.txt"), Bytes("memory")));
    EXPECT_TRUE(LoadMemoryFile(CPath("disk-only.txt"), out));
    EXPECT_EQ(Text(out), "memory");
    AddMemoryFile(CPath("disk-only.txt"), CByteArray());
    EXPECT_FALSE(LoadMemoryFile(CPath("disk-only.txt"), out));
}

TEST_F(CFileTest, ReadDiskFileReadsOnlyWholeFilesFromTheDisk)
{
    const std::string big(300000, 'q');
    WriteDisk(Path("big.bin"), big);
    WriteDisk(Path("empty.txt"), "");
    WriteDisk(Path("shadowed.txt"), "disk");
    EXPECT_TRUE(AddMemoryFile(CPath("shadowed.txt"), Bytes("memory")));
    struct SCase
    {
        const char* name;
        bool ok;
        std::string content;
    } cases[] = {
        {"big.bin", true, big},
        {"empty.txt", true, ""},
        {"shadowed.txt", true, "disk"},
        {"missing.txt", false, ""},
        {"", false, ""}, // the test folder itself
    };
    for (const SCase& c : cases)
    {
        CByteArray out = Bytes("old");
        EXPECT_EQ(ReadDiskFile(CPath(c.name), out), c.ok) << c.name;
        EXPECT_EQ(Text(out), c.content) << c.name;
    }
    AddMemoryFile(CPath("shadowed.txt"), CByteArray());
}

TEST_F(CFileTest, ConcurrentMemoryFilesReadWhileOthersAreAdded)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
    {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; i++)
            {
                CString name = CString("mem/") + CString(std::to_string(t * 1000 + i % 20).c_str());
                AddMemoryFile(name, Bytes(std::string(1 + i % 7, 'x')));
                CByteArray got = LoadFile(name);
                EXPECT_GT(got.count, 0u);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
}

TEST_F(CFileTest, CurrentAndHomeFolders)
{
    const std::string old = Str(GetCurrentFolder());
    EXPECT_EQ(old.back(), '/');
    CString now = SetCurrentFolder(CString(m_dir.c_str()));
    char* real = realpath(m_dir.c_str(), nullptr);
    EXPECT_EQ(Str(now), std::string(real) + "/");
    free(real);
    SetCurrentFolder(CString(old.c_str()));
    EXPECT_EQ(Str(GetCurrentFolder()), old);

    const char* home = getenv("HOME");
    setenv("HOME", "/home/timing", 1);
    EXPECT_EQ(Str(GetHomePath()), "/home/timing/");
    if (home)
        setenv("HOME", home, 1);
}

TEST_F(CFileTest, ProgramFolderIsTheRunningBinarysFolderWhereverItStarts)
{
    char* real = realpath(LW_TEST_BINARY_DIR, nullptr);
    ASSERT_NE(real, nullptr);
    const std::string expected = std::string(real) + "/";
    free(real);
    const std::string old = Str(GetCurrentFolder());
    EXPECT_EQ(Str(GetProgramFolder()), expected);
    SetCurrentFolder(CString(m_dir.c_str()));
    EXPECT_EQ(Str(GetProgramFolder()), expected);
    SetCurrentFolder(CString(old.c_str()));
}

TEST_F(CFileTest, ExecReturnsTheCommandsOutput)
{
    CString out;
    EXPECT_TRUE(Exec(CString("printf 'one\\ntwo\\n'"), out));
    EXPECT_EQ(Str(out), "one\ntwo\n");
    // Output much longer than one read, with characters of two bytes throughout.
    EXPECT_TRUE(Exec(CString("/usr/bin/python3 -c \"print('\\u00e9' * 3000, end='')\""), out));
    EXPECT_EQ(out.Length(), 3000);
    EXPECT_EQ(out.GetAt(2999), CChar(0xE9));
    EXPECT_FALSE(Exec(CString("true"), out));
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_FALSE(Exec(CString("exit 3"), out));
}

TEST_F(CFileTest, ListFolderMatchesPatternsAndSorts)
{
    for (const char* name : {"b.csv", "A.csv", "c.CSV", "notes", "x.csv.bak", ".hidden"})
        WriteDisk(Path(name), "");
    mkdir(Path("Sub").c_str(), 0755);
    mkdir(Path("data.csv").c_str(), 0755);
    const CString dir(m_dir.c_str());
    const CString twoSlashes((m_dir + "//").c_str());

    struct SCase
    {
        CString folder;
        const char* pattern;
        bool folders;
        bool withPath;
        std::vector<std::string> expected;
    };
    const SCase cases[] = {
        // Letter case does not matter, in the pattern or in the names.
        {dir, "*.csv", false, false, {"A.csv", "b.csv", "c.CSV"}},
        {dir, "*.CSV", false, false, {"A.csv", "b.csv", "c.CSV"}},
        {dir, "NOTES", false, false, {"notes"}},
        {twoSlashes, "*.csv", false, true, {m_dir + "/A.csv", m_dir + "/b.csv", m_dir + "/c.CSV"}},
        {dir, "?.csv", false, false, {"A.csv", "b.csv", "c.CSV"}},
        {dir, "a.*", false, false, {"A.csv"}},
        {dir, "*.*", false, false, {".hidden", "A.csv", "b.csv", "c.CSV", "notes", "x.csv.bak"}},
        {dir, "*", false, false, {".hidden", "A.csv", "b.csv", "c.CSV", "notes", "x.csv.bak"}},
        {dir, "*.*", true, false, {"data.csv", "Sub"}},
        {dir, "*.csv", true, false, {"data.csv"}},
        {dir, "DATA.*", true, false, {"data.csv"}},
        {dir, "nothing*", false, false, {}},
        {CString((m_dir + "/missing").c_str()), "*", false, false, {}},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(List(ListFolder(c.folder, CString(c.pattern), c.folders, c.withPath)),
                  c.expected)
            << c.pattern << " folders=" << c.folders;
}

TEST_F(CFileTest, FolderExistsLooksInTheCurrentFolder)
{
    mkdir(Path("settings").c_str(), 0755);
    WriteDisk(Path("plain"), "");
    const std::string old = Str(GetCurrentFolder());
    SetCurrentFolder(CString(m_dir.c_str()));
    EXPECT_TRUE(FolderExists(CString(".")));
    EXPECT_TRUE(FolderExists(CString("..")));
    EXPECT_TRUE(FolderExists(CString("settings")));
    EXPECT_TRUE(FolderExists(CString("set*")));
    EXPECT_FALSE(FolderExists(CString("plain")));
    EXPECT_FALSE(FolderExists(CString("Settings")));
    mkdir(Path("settings/inner").c_str(), 0755);
    EXPECT_TRUE(FolderExists(CString("settings/inner")));
    SetCurrentFolder(CString(old.c_str()));
}

TEST_F(CFileTest, CurrentFolderThatWasRemovedGivesALoneSlashAndAnErrorLine)
{
    CLogCapture log;
    const std::string old = Str(GetCurrentFolder());
    mkdir(Path("gone").c_str(), 0755);
    SetCurrentFolder(CPath("gone"));
    rmdir(Path("gone").c_str());
    EXPECT_EQ(Str(GetCurrentFolder()), "/");
    SetCurrentFolder(CString(old.c_str()));
    EXPECT_TRUE(log.Contains("ERROR: Failed to get current path?"));
}

namespace
{
bool ReadTwoResources(const CString& path, CByteArray& out)
{
    CString name(path);
    const std::string key = name.c_str(0);
    if (key == ":/web/page.script")
        out = CByteArray("resource page", 13);
    else if (key == ":/empty")
        out = CByteArray();
    else
        return false;
    return true;
}
} // namespace

TEST(CFileResources, ColonPathsGoToTheReaderAfterTheMemoryMap)
{
    SetResourceReader(&ReadTwoResources);
    CByteArray out;
    EXPECT_TRUE(ReadResource(CString(":/web/page.script"), out));
    EXPECT_EQ(Text(out), "resource page");
    EXPECT_EQ(Text(LoadFile(CString(":/web/page.script"))), "resource page");
    // A stored copy shadows the resource, as it shadows a disk file.
    EXPECT_TRUE(AddMemoryFile(CString(":/web/page.script"), Bytes("memory")));
    EXPECT_EQ(Text(LoadFile(CString(":/web/page.script"))), "memory");
    AddMemoryFile(CString(":/web/page.script"), CByteArray());

    out = Bytes("stale");
    EXPECT_FALSE(ReadResource(CString(":/web/missing.script"), out));
    EXPECT_EQ(out.count, 0u);
    EXPECT_EQ(LoadFile(CString(":/web/missing.script")).count, 0u);
    // Only ":" paths are resources.
    EXPECT_FALSE(ReadResource(CString("/web/page.script"), out));
    SetResourceReader(nullptr);
}

TEST(CFileResources, WithoutAReaderNothingIsFoundAndOneLineSaysSo)
{
    CLogCapture log;
    SetResourceReader(nullptr);
    CByteArray out = Bytes("stale");
    EXPECT_FALSE(ReadResource(CString(":/web/page.script"), out));
    EXPECT_EQ(out.count, 0u);
    EXPECT_EQ(CLogCapture::Count("No resources to read :/web/page.script"), 1);
    EXPECT_EQ(LoadFile(CString(":/include/helpers.include")).count, 0u);
    EXPECT_EQ(CLogCapture::Count("No resources to read :/include/helpers.include"), 1);
}
