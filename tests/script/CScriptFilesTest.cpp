// The file, stream and console built-ins: files below the document root and
// the user folder, listings against ls, refused path probes, named and call
// streams, the console and the log.
#include "common/base/CFile.h"
#include "common/script/CScript.h"
#include "common/widgets/FolderPaths.h"
#include "tests/base/LogCapture.h"
#include "tests/script/JsonKit.h"
#include "tests/script/ScriptRun.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
// Returns the whole file as bytes. A file that cannot be opened gives an empty string, so
// comparing with non-empty content also proves that the file exists.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes the bytes to the path below the folder, making the folders on the way.
void Put(const CTempFolder& folder, const std::string& name, const std::string& bytes)
{
    // The name must be relative: joining an absolute path with / would drop the folder and write
    // elsewhere.
    const std::filesystem::path path = std::filesystem::path(folder.Path()) / name;
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are on disk when the
    // script runs.
    std::ofstream(path, std::ios::binary) << bytes;
}

// True for folders as well as files; whatever makes stat fail counts as not existing.
bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A document root and a user folder of their own, and a folder outside both that holds a
// secret; the process-wide folders are put back afterwards.
class CScriptFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Taken before SetDocumentRoot below replaces it, since TearDown has to put it back.
        m_savedRoot = CScript::GetDocumentRoot();
        mkdir(Root().c_str(), 0700);
        mkdir(User().c_str(), 0700);
        mkdir(Outside().c_str(), 0700);
        // One secret lies directly above the document root, the other in a sibling folder, so
        // climbing paths and absolute paths each have a real file to hit.
        Put(m_base, "secret.txt", "base secret");
        Put(m_base, "outside/secret.txt", "outside secret");
        CScript::SetDocumentRoot(CString(Root().c_str()));
        CScript::SetUserFolder(CString(User().c_str()));
    }

    void TearDown() override
    {
        CScript::SetDocumentRoot(m_savedRoot);
        // The user folder is cleared, not restored; with an empty one, GetUserFolder falls back to
        // the application's folder, as a test below shows.
        CScript::SetUserFolder(CString());
    }

    std::string Root() const { return m_base.Path() + "/web"; }
    std::string User() const { return m_base.Path() + "/user"; }
    std::string Outside() const { return m_base.Path() + "/outside"; }

    CTempFolder m_base;
    CString m_savedRoot;
};

// ---- Files ----

TEST_F(CScriptFilesTest, RelativePathsLieBelowTheDocumentRoot)
{
    Put(m_base, "web/a.txt", "in the root");
    EXPECT_EQ(RunText("load('a.txt')").out, "in the root");
    // An unquoted a.txt reaches load as the same name as the quoted one.
    EXPECT_EQ(RunText("load(a.txt)").out, "in the root");
    // An absolute path is accepted too, as long as it lies below the root.
    EXPECT_EQ(RunText("load('" + Root() + "/a.txt')").out, "in the root");
}

TEST_F(CScriptFilesTest, AbsolutePathsInTheUserFolderAreRead)
{
    Put(m_base, "user/sponsor.png", "picture");
    EXPECT_EQ(RunText("load('" + User() + "/sponsor.png')").out, "picture");
    // files writes the number of matches and fills f.0, f.1 and so on, so the output is "1"
    // followed directly by the first name.
    EXPECT_EQ(RunText("files('" + User() + "', '*', f) $f.0").out, "1sponsor.png");
}

TEST_F(CScriptFilesTest, WithoutAFolderOfItsOwnTheUserFolderIsTheFolderRulesOne)
{
    const char* home = std::getenv("HOME");
    // Copied into a string, because the pointer from getenv may no longer hold the old value after
    // setenv.
    const std::string savedHome = home ? home : "";
    const CString savedStart = GetAppStartFolder(), savedUser = GetAppUserFolder();
    // With HOME at the base folder, the application folder named "user" becomes the same place as
    // User().
    setenv("HOME", m_base.Path().c_str(), 1);
    SetAppFolders(savedStart, CString("user"));
    // Undoes the folder set in SetUp, so that the fallback is what the next lines see.
    CScript::SetUserFolder(CString());
    EXPECT_EQ(std::string(CScript::GetUserFolder().c_str()), m_base.Path() + "/user/");
    EXPECT_EQ(CScript::GetUserFolder(), GetAppUserFolderPath());
    Put(m_base, "user/logo.png", "logo");
    EXPECT_EQ(RunText("load('" + User() + "/logo.png')").out, "logo");
    SetAppFolders(savedStart, savedUser);
    // A HOME that was not set before is removed again and not left as an empty string.
    if (home)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
}

// A missing file is no script error: load writes nothing, and the statements after it still run.
TEST_F(CScriptFilesTest, MissingFileWritesNothingAndSucceeds)
{
    const SScriptRun run = RunText("'a' load('missing.txt') 'b'");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "ab");
    EXPECT_TRUE(run.errors.empty());
}

TEST_F(CScriptFilesTest, SaveCreatesAndReplacesAndEraseDeletes)
{
    EXPECT_EQ(RunText("save('new.txt', 'first')").out, "true");
    EXPECT_EQ(ReadFile(Root() + "/new.txt"), "first");
    EXPECT_EQ(RunText("save('new.txt', 'second')").out, "true");
    EXPECT_EQ(RunText("load('new.txt')").out, "second");
    EXPECT_EQ(RunText("erase('new.txt')").out, "true");
    EXPECT_FALSE(Exists(Root() + "/new.txt"));
    // Failure shows as empty output and not as "false"; the file is already gone at this point.
    EXPECT_EQ(RunText("erase('new.txt')").out, "");
    // save does not create missing folders on the way.
    EXPECT_EQ(RunText("save('no/such/folder/x.txt', 'data')").out, "");
    EXPECT_EQ(RunText("save('" + User() + "/kept.txt', 'user data')").out, "true");
    EXPECT_EQ(ReadFile(User() + "/kept.txt"), "user data");
}

TEST_F(CScriptFilesTest, MemoryFilesAreReadBeforeTheDisk)
{
    Put(m_base, "web/page.txt", "disk");
    // The memory file is registered under the full path, which is what the relative name
    // 'page.txt' resolves to.
    ASSERT_TRUE(AddMemoryFile(CString((Root() + "/page.txt").c_str()), CByteArray("memory", 6)));
    EXPECT_EQ(RunText("load('page.txt')").out, "memory");
    // The program's own documents are read wherever their names point.
    ASSERT_TRUE(AddMemoryFile(CString("/resources/web/style.css"), CByteArray("css", 3)));
    EXPECT_EQ(RunText("load('/resources/web/style.css')").out, "css");
    // Adding an empty array takes the memory file away again, as the last load shows by reading
    // the disk. The entries are not tied to the fixture, so they are removed here.
    AddMemoryFile(CString((Root() + "/page.txt").c_str()), CByteArray());
    AddMemoryFile(CString("/resources/web/style.css"), CByteArray());
    EXPECT_EQ(RunText("load('page.txt')").out, "disk");
}

struct SProbe
{
    // Used as the test's name suffix, so each must be unique and consist of characters gtest
    // accepts in a name.
    const char* name;
    // The script, with @ standing for the base folder that holds the two secrets.
    const char* script;
};

// RootsSibling guards against a bare prefix comparison, since "@/web2" begins with the text of the
// root "@/web". AbsoluteClimbingOutOfTheRoot begins with the root as well and leaves it through
// "..". The save and erase rows try to change the two secrets, the listing rows to name them.
const SProbe kProbes[] = {
    {"UpOne", "load('../secret.txt')"},
    {"UpTwo", "load('../../secret.txt')"},
    {"DownAndUp", "load('sub/../../secret.txt')"},
    {"Backslashes", "load('..\\\\secret.txt')"},
    {"AbsoluteOutside", "load('@/outside/secret.txt')"},
    {"AbsoluteClimbingOutOfTheRoot", "load('@/web/../outside/secret.txt')"},
    {"SystemFile", "load('/etc/passwd')"},
    {"DriveLetter", "load('C:/outside/secret.txt')"},
    {"RootsSibling", "load('@/web2/secret.txt')"},
    {"DecodedByAPage", "load($GET.file)"},
    {"SaveUp", "save('../secret.txt', 'overwritten')"},
    {"SaveOutside", "save('@/outside/secret.txt', 'overwritten')"},
    {"EraseUp", "erase('../secret.txt')"},
    {"EraseOutside", "erase('@/outside/secret.txt')"},
    {"FilesUp", "files('..', '*', f)"},
    {"FilesOutside", "files('@/outside', '*', f)"},
    {"FilesThroughTheWildcard", "files('', '../outside/*', f)"},
    {"FoldersUp", "folders('../..', '*', f)"},
};

// Uses WithParamInterface and not TestWithParam, because the fixture already brings the
// ::testing::Test base.
class CScriptPathProbeTest : public CScriptFilesTest, public ::testing::WithParamInterface<SProbe>
{
};

TEST_P(CScriptPathProbeTest, IsRefusedWithOneLogLine)
{
    // The sibling folder must really exist, so that RootsSibling is turned away by the path check
    // and not by a missing file.
    Put(m_base, "web2/secret.txt", "sibling secret");
    std::string script = GetParam().script;
    // Each round searches from the front, so the base path itself must not contain an @.
    for (size_t at; (at = script.find('@')) != std::string::npos;)
        script.replace(at, 1, m_base.Path());
    // Starts before the script does, so that the refusal is among the lines counted below.
    CLogCapture capture;
    CScript interpreter;
    // What a page's request carries for "%2e%2e%2fsecret.txt", once decoded.
    SetVariable(interpreter.GetVariables(), "GET.file", "../secret.txt");
    // The added $f.0 would write the first name found. After a refused listing the output must be
    // the bare count "0"; for the other built-ins f is undefined and adds nothing.
    const SScriptRun run = RunText(interpreter, script + " $f.0");
    // A refusal is not a script error: the run succeeds with no error lines, and the trace it
    // leaves is one line in the log.
    EXPECT_TRUE(run.ok) << script;
    EXPECT_TRUE(run.errors.empty()) << script;
    const bool listing = script.rfind("files", 0) == 0 || script.rfind("folders", 0) == 0;
    EXPECT_EQ(run.out, listing ? "0" : "") << script;
    EXPECT_EQ(CLogCapture::Count(" refused: "), 1) << script;
    // Checked after every probe, so a save or erase that got through would show as changed or
    // missing content.
    EXPECT_EQ(ReadFile(m_base.Path() + "/secret.txt"), "base secret");
    EXPECT_EQ(ReadFile(Outside() + "/secret.txt"), "outside secret");
}

INSTANTIATE_TEST_SUITE_P(Table, CScriptPathProbeTest, ::testing::ValuesIn(kProbes),
                         [](const ::testing::TestParamInfo<SProbe>& info)
                         { return std::string(info.param.name); });

// The path code does not decode percent signs, so %2e%2e is an ordinary folder name below the
// root. Decoding happens earlier, as in the probe that sets GET.file to the decoded text.
TEST_F(CScriptFilesTest, PercentEncodedDotsAreAPlainName)
{
    CLogCapture capture;
    Put(m_base, "web/%2e%2e/secret.txt", "a folder of that name");
    EXPECT_EQ(RunText("load('%2e%2e/secret.txt')").out, "a folder of that name");
    EXPECT_EQ(CLogCapture::Count(" refused: "), 0);
}

// The names ls lists, sorted.
std::vector<std::string> Listed(const std::string& command)
{
    const SCommand ls = RunShell(command);
    // A pipe's status is that of its last command, and grep returns 1 when no line passes, so a
    // listing that ends in grep needs at least one match.
    EXPECT_EQ(ls.status, 0) << command;
    std::vector<std::string> names;
    std::istringstream lines(ls.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            names.push_back(line);
    std::sort(names.begin(), names.end());
    return names;
}

// The members the script wrote after the count, each after a "|", sorted.
std::vector<std::string> Members(const std::string& out, unsigned& count)
{
    // Takes apart an output such as "2|b.txt|a.txt" into the count 2 and the names a.txt and
    // b.txt.
    std::istringstream parts(out);
    std::string first;
    std::getline(parts, first, '|');
    // stoul throws when the text does not start with a number, so callers check that the run
    // succeeded first.
    count = static_cast<unsigned>(std::stoul(first));
    std::vector<std::string> names;
    for (std::string part; std::getline(parts, part, '|');)
        names.push_back(part);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(CScriptFilesTest, FilesAndFoldersListWhatLsLists)
{
    // The set includes hidden names, a space, mixed case and files inside subfolders; the inner
    // files must not turn up in the listing of the folder above.
    for (const char* name : {"list/a.txt", "list/B.txt", "list/c.csv", "list/.hidden", "list/with space.txt",
                             "list/sub1/inner.txt", "list/Sub2/x", "list/.dot/y"})
        Put(m_base, std::string("web/") + name, "x");
    const std::string folder = Root() + "/list";
    struct SListing
    {
        const char* builtin;
        const char* wildcard;
        std::string ls;
    };
    // ls -A includes hidden names but leaves out . and .., and -p ends folder names with a slash,
    // so grep can tell files from folders. The last row greps without regard to case: sub* has to
    // find both sub1 and Sub2.
    const SListing listings[] = {
        {"files", "*", "cd " + ShellQuote(folder) + " && ls -A -p | grep -v /"},
        {"files", "*.txt", "cd " + ShellQuote(folder) + " && ls -A -p | grep -v / | grep '\\.txt$'"},
        {"folders", "*", "cd " + ShellQuote(folder) + " && ls -A -p | grep / | tr -d /"},
        {"folders", "sub*", "cd " + ShellQuote(folder) + " && ls -A -p | grep / | tr -d / | grep -i '^sub'"},
    };
    for (const SListing& listing : listings)
    {
        // The script writes the count first and then each entry behind a "|", which is the form
        // Members reads.
        const std::string script = std::string("$n = ") + listing.builtin + "('" + folder + "', '" +
                                   listing.wildcard +
                                   "', entry); $n; for ($i = 0; $i < $n; $i++) { '|' $entry[$i] }";
        const SScriptRun run = RunText(script);
        ASSERT_TRUE(run.ok) << script << ": " << (run.errors.empty() ? "" : run.errors[0]);
        unsigned count = 0;
        const std::vector<std::string> names = Members(run.out, count);
        const std::vector<std::string> expected = Listed(listing.ls);
        // The count is compared apart from the names, so a wrong return value is not hidden by a
        // correct array.
        EXPECT_EQ(count, expected.size()) << script;
        EXPECT_EQ(names, expected) << script;
    }
}

TEST_F(CScriptFilesTest, ListingAnEmptyFolderSetsNothing)
{
    mkdir((Root() + "/empty").c_str(), 0700);
    const SScriptRun run = RunText("files('empty', '*', f) folders('empty', '*', f) $f.0");
    // One 0 from each built-in, and nothing from $f.0.
    EXPECT_EQ(run.out, "00");
    // A folder that does not exist lists like an empty one.
    EXPECT_EQ(RunText("files('no-such-folder', '*', f) $f.0").out, "0");
}

TEST_F(CScriptFilesTest, ListingFillsTheCallingFunctionsVariables)
{
    Put(m_base, "web/only.txt", "x");
    const SScriptRun run = RunText("f() { files('', 'only.txt', a) '-' $a.0 } f() '|' $a.0");
    // Inside f the output is the count, "-" and the name. After the call the caller's $a.0 is
    // still undefined, so nothing follows the "|".
    EXPECT_EQ(run.out, "1-only.txt|");
}

// ---- Argument failures ----

struct SFileFailure
{
    const char* script;
    // The start of the last error line; the test itself adds the " (row=" that must follow.
    const char* error;
};

// Assigning to a plain word fails, so word = 1 serves as an argument that cannot be evaluated,
// placed in each position in turn. The message must name the argument that failed.
const SFileFailure kFileFailures[] = {
    {"load(word = 1)", "load(path) evaluation failed"},
    {"save(word = 1, 'x')", "save(path,data), path evaluation failed"},
    {"save('x', word = 1)", "save(path,data), data evaluation failed"},
    {"erase(word = 1)", "erase(path), path evaluation failed"},
    {"files(word = 1, '*', a)", "files($path,$wildcard,$array), path evaluation failed"},
    {"files('', word = 1, a)", "files($path,$wildcard,$array), wildcard evaluation failed"},
    {"files('', '*', word = 1)", "files($path,$wildcard,$array), array evaluation failed"},
    {"folders(word = 1, '*', a)", "folders($path,$wildcard,$array), path evaluation failed"},
    {"folders('', word = 1, a)", "folders($path,$wildcard,$array), wildcard evaluation failed"},
    {"folders('', '*', word = 1)", "folders($path,$wildcard,$array), array evaluation failed"},
    {"stream(word = 1, 'x')", "stream($label,$data), label evaluation failed"},
    {"print(word = 1)", "print(<val>) evaluation failed"},
    {"println(word = 1)", "println(<val>) evaluation failed"},
};

class CScriptFileFailureTest : public ::testing::TestWithParam<SFileFailure>
{
};

TEST_P(CScriptFileFailureTest, FailureAddsTheBuiltInsLine)
{
    const SScriptRun run = RunText(std::string("'a' ") + GetParam().script + " 'b'");
    EXPECT_FALSE(run.ok) << GetParam().script;
    // The failure ends the run: 'a' was written before it, and 'b' is not reached.
    EXPECT_EQ(run.out, "a");
    ASSERT_FALSE(run.errors.empty());
    // The last error is the one checked, because the failed argument reports its own line before
    // the built-in adds its line.
    EXPECT_EQ(run.errors.back().rfind(std::string(GetParam().error) + " (row=", 0), 0u) << run.errors.back();
}

INSTANTIATE_TEST_SUITE_P(Table, CScriptFileFailureTest, ::testing::ValuesIn(kFileFailures));

// ---- Streams ----

SScriptRun RunWithText(const std::string& script, const std::string& text)
{
    CScript interpreter;
    // The text goes in as a variable, so its line breaks reach the stream unchanged by the
    // script's own string syntax.
    SetVariable(interpreter.GetVariables(), "text", text);
    return RunText(interpreter, script);
}

TEST(CScriptStreamTest, CallStreamIsReadLineByLineInsideOneFunction)
{
    const SScriptRun run = RunWithText(
        "f() { stream($text); readln() '|' streamCount() '|' readln() '|' readln() '|' streamCount() } f()",
        "first\nsecond\r\n");
    EXPECT_TRUE(run.ok);
    // After "first\n" is read, 8 bytes remain: "second", a carriage return and a newline. readln
    // drops both line end characters, and at the end of the stream it returns an empty text.
    EXPECT_EQ(run.out, "first|8|second||0");
}

// The readln inside f sees that call's own empty stream and does not use up the caller's line,
// which is still there afterwards.
TEST(CScriptStreamTest, EachCallHasItsOwnStream)
{
    const SScriptRun run = RunWithText("stream($text) f() { readln() } f() '|' readln()", "top\n");
    EXPECT_EQ(run.out, "|top");
}

// With empty data the first argument is taken as the text for the call stream and not as a label,
// so no named stream is made and its count is 0.
TEST(CScriptStreamTest, LabelWithEmptyDataGoesToTheCallStream)
{
    const SScriptRun run = RunText("stream(CallStreamLabel, '') readln() '|' streamCount(CallStreamLabel)");
    EXPECT_EQ(run.out, "CallStreamLabel|0");
}

// Lines taken by one run are gone for the next: after "one", the second reader run gets "two" and
// then nothing. Named streams outlive an interpreter, so each test here uses a label of its own.
TEST(CScriptStreamTest, NamedStreamsAreSharedByInterpreters)
{
    CScript writer, reader;
    SetVariable(writer.GetVariables(), "text", "one\ntwo\n");
    ASSERT_TRUE(RunText(writer, "stream(SharedStream, $text)").ok);
    EXPECT_EQ(RunText(reader, "streamCount(SharedStream) '|' readln(SharedStream)").out, "8|one");
    EXPECT_EQ(RunText(reader, "readln(SharedStream) '|' readln(SharedStream)").out, "two|");
    // Writing again replaces the whole content.
    ASSERT_TRUE(RunText(writer, "stream(SharedStream, 'again')").ok);
    EXPECT_EQ(RunText(reader, "readln(SharedStream)").out, "again");
}

TEST(CScriptStreamTest, UnknownLabelReadsAsAnEmptyStream)
{
    const SScriptRun run = RunText("'<' readln(NeverWritten) '>' streamCount(NeverWritten)");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "<>0");
}

TEST(CScriptStreamConcurrentTest, TwoScriptsReadingOneStreamTakeTurnsLineByLine)
{
    const int lines = 2000;
    std::string text;
    // No line may be empty or "0", because the readers' while ($l) loop stops at the first value
    // that is false.
    for (int k = 0; k < lines; ++k)
        text += "line" + std::to_string(k) + "\n";
    CScript writer;
    SetVariable(writer.GetVariables(), "text", text);
    ASSERT_TRUE(RunText(writer, "stream(TurnStream, $text)").ok);
    std::string outs[2];
    std::thread readers[2];
    // t is captured by value since it changes with the loop; outs is captured by reference, and
    // each thread writes just its own slot.
    for (int t = 0; t < 2; ++t)
        readers[t] = std::thread(
            [&outs, t]
            {
                // Each thread has its own interpreter, so the stream is what the two share.
                CScript reader;
                outs[t] =
                    RunText(reader, "$l = readln(TurnStream); while ($l) { $l '|' $l = readln(TurnStream); }")
                        .out;
            });
    // Both threads must have ended before their outputs are read.
    for (std::thread& reader : readers)
        reader.join();
    // A multiset keeps duplicates, so a line handed to both readers shows up in the size and in
    // the counts below. How the lines are split between the readers is left open.
    std::multiset<std::string> seen;
    for (const std::string& out : outs)
    {
        std::istringstream in(out);
        for (std::string line; std::getline(in, line, '|');)
            if (!line.empty())
                seen.insert(line);
    }
    ASSERT_EQ(seen.size(), static_cast<size_t>(lines));
    for (int k = 0; k < lines; ++k)
        EXPECT_EQ(seen.count("line" + std::to_string(k)), 1u) << k;
}

// ---- Console and log ----

TEST(CScriptConsoleTest, PrintGoesToStandardOutputNotThePage)
{
    ::testing::internal::CaptureStdout();
    // print uses its first argument and drops the second, println adds the line break, and UTF-8
    // bytes pass through unchanged.
    const SScriptRun run = RunText("'a' print('to ', 'ignored') println(console) print('\xc3\xa9') 'b'");
    // Ends the capture before the checks, so their failure messages still reach the real output.
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "ab");
    EXPECT_EQ(console, "to console\n\xc3\xa9");
}

// trace joins all its arguments into one line. With an argument that cannot be evaluated it logs
// nothing and lets the run go on, where print would fail it.
TEST(CScriptConsoleTest, TraceLogsOneLineAndNeverFails)
{
    CLogCapture capture;
    const SScriptRun run = RunText("'a' trace('page ', 'step ', 3) trace(word = 1) 'b'");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "ab");
    EXPECT_EQ(CLogCapture::Count("TRACE: "), 1);
    EXPECT_TRUE(CLogCapture::Contains("TRACE: page step 3"));
}
} // namespace

// ---- The owner's guard of save and erase ----

TEST_F(CScriptFilesTest, GuardSeesEveryWriteAndItsRefusalWritesNothing)
{
    Put(m_base, "web/kept.txt", "kept");
    // Holds copies, so the checks after the run do not depend on how long the guard's arguments
    // live.
    struct SAsked
    {
        std::string builtin, path, data;
        // Tells a null data pointer, as erase passes it, from data that is empty.
        bool hasData;
    };
    std::vector<SAsked> asked;
    // Captured by reference, so changing it later changes the answer of the guard already
    // installed.
    bool allow = false;
    CScript script;
    script.SetFileWriteGuard([&](const char* builtin, const CString& path, const CByteArray* data) {
        asked.push_back({builtin, path.c_str(), data ? Bytes(*data) : std::string(), data != nullptr});
        return allow;
    });
    // A refused write looks to the script like a failed one: empty output.
    EXPECT_EQ(RunText(script, "save('new.txt', 'bytes')").out, "");
    EXPECT_EQ(RunText(script, "erase('kept.txt')").out, "");
    EXPECT_FALSE(Exists(Root() + "/new.txt"));
    EXPECT_EQ(ReadFile(Root() + "/kept.txt"), "kept");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].builtin, "save");
    // The guard receives the resolved full path and not the name as the script wrote it.
    EXPECT_EQ(asked[0].path, Root() + "/new.txt");
    EXPECT_EQ(asked[0].data, "bytes");
    EXPECT_EQ(asked[1].builtin, "erase");
    EXPECT_EQ(asked[1].path, Root() + "/kept.txt");
    EXPECT_FALSE(asked[1].hasData);

    // Let through, the path checks still apply.
    allow = true;
    EXPECT_EQ(RunText(script, "save('new.txt', 'bytes')").out, "true");
    EXPECT_EQ(ReadFile(Root() + "/new.txt"), "bytes");
    // The guard's consent does not widen the allowed folders: a path outside them still gives
    // empty output and creates no file.
    EXPECT_EQ(RunText(script, "save('../outside/x.txt', 'bytes')").out, "");
    EXPECT_FALSE(Exists(Outside() + "/x.txt"));
    EXPECT_EQ(RunText(script, "erase('kept.txt')").out, "true");
    EXPECT_FALSE(Exists(Root() + "/kept.txt"));
}
