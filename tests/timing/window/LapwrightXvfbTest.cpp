// The program itself on a real X server: started twice, the second warns and ends when the
// warning is answered with Return; and scripts/run, which starts it on an X server of its own
// and ends with it when its window is closed as a window manager closes it (a WM_DELETE_WINDOW
// message sent with Debian's python3-xlib), after writing the start folder's settings of a
// first start and leaving the user's own settings file alone. All reuse the programs of this
// build (scripts/run builds in it, so its tests take turns). The
// screenshot scripts/run's test takes is kept in the build folder (tests/screenshots/).

#include "tests/base/ChildEnvironment.h"
#include "tests/base/TestBytes.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/timing/XvfbRunKit.h"

#include <QImage>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{

bool Installed(const char* path)
{
    return access(path, X_OK) == 0;
}

bool XlibThere()
{
    return std::system("/usr/bin/python3 -c 'import Xlib' >/dev/null 2>&1") == 0;
}

// The value after "name" on its line of the text; empty when there is none.
std::string After(const std::string& text, const std::string& name)
{
    const size_t at = text.find(name);
    if (at == std::string::npos)
        return "";
    const size_t from = at + name.size();
    return text.substr(from, text.find('\n', from) - from);
}

class CXvfbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!Installed("/usr/bin/Xvfb") || !Installed("/usr/bin/xdotool") || !XlibThere())
            GTEST_SKIP() << "xvfb, xdotool or python3-xlib is missing";
        char pattern[] = "/tmp/lw_xvfb_XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        root = pattern;
        for (const char* folder : {"/home", "/lock", "/config", "/start"})
            ASSERT_EQ(0, mkdir((root + folder).c_str(), 0700));
    }
    void TearDown() override
    {
        if (!root.empty())
            RemoveTree(root);
    }

    // The environment of a start: its own home, configuration and lock folder, no leak check
    // (X's client libraries keep memory to the end of the process).
    std::string Environment() const
    {
        return "env -u DISPLAY -u QT_QPA_PLATFORM HOME='" + root + "/home' XDG_CONFIG_HOME='" + root +
               "/config' LAPWRIGHT_LOCK_DIR='" + root + "/lock' ASAN_OPTIONS=detect_leaks=0 ";
    }

    std::string root;
};

// scripts/run started in its own process group with the test's home, configuration and lock
// folders and this build, its output in a file; what it prints, its window, and its end.
class CScriptsRun
{
public:
    explicit CScriptsRun(const std::string& root) : out(root + "/run.log")
    {
        const std::string home = root + "/home", config = root + "/config", lock = root + "/lock";
        const std::string script = std::string(LW_SOURCE_DIR) + "/scripts/run";
        testenv::ChildEnvironment env;
        env.Unset("DISPLAY")
            .Unset("QT_QPA_PLATFORM")
            .Set("HOME", home)
            .Set("XDG_CONFIG_HOME", config)
            .Set("LAPWRIGHT_LOCK_DIR", lock)
            .Set("LW_BUILD_DIR", LW_BUILD_DIR_OF_TESTS)
            .Set("ASAN_OPTIONS", "detect_leaks=0");
        char** envp = env.Data();
        char* argv[] = {const_cast<char*>("sh"), const_cast<char*>(script.c_str()), nullptr};
        run = fork();
        if (run == 0)
        {
            // A group of its own, so that nothing of it outlives the test.
            setpgid(0, 0);
            const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            execve("/bin/sh", argv, envp);
            _exit(127);
        }
        if (run > 0)
            setpgid(run, run);
    }
    ~CScriptsRun()
    {
        if (run > 0 && !ended)
            StopAll();
    }

    bool Started() const { return run > 0; }
    std::string Output() const { return FileText(out); }

    bool WaitFor(long long until)
    {
        while (!ended && MonotonicMs() < until)
        {
            if (waitpid(run, &status, WNOHANG) == run)
                ended = true;
            else
                usleep(50000);
        }
        return ended;
    }
    void StopAll()
    {
        kill(-run, SIGTERM);
        if (!WaitFor(MonotonicMs() + 5000))
        {
            kill(-run, SIGKILL);
            WaitFor(MonotonicMs() + 5000);
        }
    }

    // The display and the program's id, once the program runs (within 120 s of start); false
    // when they do not come.
    bool WaitForProgram(long long start)
    {
        std::string text;
        while (MonotonicMs() - start < 120000 && !ended && After(text, "Lapwright process id: ").empty())
        {
            usleep(100000);
            text = Output();
            WaitFor(MonotonicMs());
        }
        display = After(text, "Display: ");
        pid = After(text, "Lapwright process id: ");
        return !display.empty() && !pid.empty();
    }

    // One search at a time, again until the window is there: a search walks the window tree and
    // gives up with BadWindow when a window of the start (its progress window) goes meanwhile.
    // The main window on screen: a window of that name that is not mapped (one the toolkit made
    // anew since, or one not shown yet) takes no close.
    std::string FindWindow(long long waitMs = 60000)
    {
        std::string id;
        for (const long long until = MonotonicMs() + waitMs; id.empty() && MonotonicMs() < until;
             usleep(200000))
        {
            const std::string window = RunCommand("DISPLAY=" + display +
                                                  " xdotool search --onlyvisible --name '^Timing Application$' "
                                                  "2>/dev/null | head -1");
            id = window.substr(0, window.find('\n'));
        }
        return id;
    }

    // Closes the window as a window manager does, found again first; what the close script
    // printed.
    std::string Close(const std::string& found)
    {
        std::string id = FindWindow(10000);
        if (id.empty())
            id = found;
        return RunCommand("DISPLAY=" + display + " /usr/bin/python3 '" + LW_TEST_DATA_DIR +
                          "/close_window.py' " + id + " 2>&1");
    }

    const std::string out;
    pid_t run = -1;
    int status = -1;
    bool ended = false;
    std::string display;
    std::string pid;
};

// Python's reading (PyQt5) of a settings file: each key with its kind and value.
std::string SettingsDump(const std::string& path)
{
    return RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) + "/settings_dump.py' file '" +
                      path + "' 2>&1");
}

// The command (a script and its arguments, the home folder last) run with a home folder that
// cannot be written: a read-only file system mounted over home in a namespace of its own where
// that is allowed (as root, and as a user with user namespaces), else a folder of the kernel's
// in which no one may make folders.
std::string WithReadOnlyHome(const std::string& home, const std::string& command)
{
    if (std::system(("unshare -rm sh -c 'mount -t tmpfs -o ro tmpfs \"$1\"' sh '" + home + "' >/dev/null 2>&1")
                        .c_str()) == 0)
        return "unshare -rm sh -c 'mount -t tmpfs -o ro tmpfs \"$1\" && shift && exec \"$@\"' sh '" + home + "' " +
               command + " '" + home + "'";
    return command + " /sys/kernel";
}

} // namespace

TEST_F(CXvfbTest, AHomeFolderThatCannotBeWrittenGivesOneMessageNamingItAndItsReasonThenTheProgramEnds)
{
    const std::string home = root + "/rohome";
    ASSERT_EQ(0, mkdir(home.c_str(), 0700));
    const std::string command =
        "cd '" + root + "/start' && " + Environment() + "timeout 60 " +
        WithReadOnlyHome(home, "sh '" + std::string(LW_TEST_DATA_DIR) + "/readonly_home.sh' '" + LW_LAPWRIGHT + "'") +
        " 2>&1";
    int status = -1;
    const std::string output = RunCommand(command, &status);
    const std::string log = FileText(root + "/start/program.log");
    EXPECT_EQ(0, status) << output << log;
    EXPECT_FALSE(After(output, "warning=").empty()) << output << log;
    EXPECT_EQ("1", After(output, "boxes=")) << output;
    EXPECT_EQ("0", After(output, "main=")) << output;
    EXPECT_EQ("4", After(output, "program=")) << output << log;
    // The message on the console as well: the folder and the system's reason.
    EXPECT_NE(std::string::npos, log.find("Lapwright: Lapwright keeps its settings and databases in ")) << log;
    EXPECT_NE(std::string::npos, log.find("/lapwright/, but cannot create '")) << log;
    const bool mounted = output.find("/sys/kernel") == std::string::npos && log.find("/sys/kernel") == std::string::npos;
    EXPECT_NE(std::string::npos,
              log.find(mounted ? "/rohome/lapwright': Read-only file system" : "/sys/kernel/lapwright': "))
        << log;
    EXPECT_EQ(std::string::npos, log.find("Failed to open database")) << log;
}

TEST_F(CXvfbTest, ScriptsRunSaysWhyAHomeFolderThatCannotBeWrittenStopsIt)
{
    const std::string home = root + "/rohome";
    ASSERT_EQ(0, mkdir(home.c_str(), 0700));
    // The script's own check, before it builds or starts anything: HOME is set by the wrapper.
    const std::string script = root + "/run_with_home.sh";
    std::ofstream(script) << "HOME=\"$1\" LW_BUILD_DIR='" << LW_BUILD_DIR_OF_TESTS << "' exec sh '" << LW_SOURCE_DIR
                          << "/scripts/run'\n";
    int status = -1;
    const std::string output =
        RunCommand("env -u DISPLAY " + WithReadOnlyHome(home, "sh '" + script + "'") + " 2>&1", &status);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(1, WEXITSTATUS(status)) << output;
    EXPECT_NE(std::string::npos,
              output.find("scripts/run: Lapwright keeps its settings and databases in "))
        << output;
    EXPECT_NE(std::string::npos, output.find("/lapwright/, which cannot be made or written")) << output;
    EXPECT_NE(std::string::npos, output.find("scripts/run: start it with a home folder (HOME) that can be written"))
        << output;
    // Nothing else was tried.
    EXPECT_EQ(std::string::npos, output.find("ninja")) << output;
}

TEST_F(CXvfbTest, SecondProgramWarnsUntilReturnIsPressedAndEnds)
{
    const std::string command = "cd '" + root + "/start' && " + Environment() + "timeout 55 sh '" +
                                LW_TEST_DATA_DIR + "/second_program.sh' '" + LW_LAPWRIGHT + "' '" +
                                LW_TEST_DATA_DIR + "/close_window.py' 2>&1";
    int status = -1;
    const std::string output = RunCommand(command, &status);
    const std::string logs = FileText(root + "/start/first.log") + FileText(root + "/start/second.log");
    EXPECT_EQ(0, status) << output << logs;
    EXPECT_FALSE(After(output, "window=").empty()) << output;
    EXPECT_FALSE(After(output, "warning=").empty()) << output;
    // A code of its own, so that a script can tell it did not run.
    EXPECT_EQ("3", After(output, "second=")) << output << logs;
    EXPECT_EQ("0", After(output, "first=")) << output << logs;
}

TEST_F(CXvfbTest, ScriptsRunStartsTheProgramOnItsOwnDisplayAndEndsWithIt)
{
    const long long start = MonotonicMs();
    CScriptsRun run(root);
    ASSERT_TRUE(run.Started());
    if (!run.WaitForProgram(start))
    {
        run.StopAll();
        FAIL() << run.Output();
    }
    const std::string& display = run.display;
    const std::string& pid = run.pid;
    const std::string text = run.Output();
    EXPECT_NE(std::string::npos,
              text.find("Screenshot: import -display " + display + " -window root shot.png"))
        << text;

    const std::string id = run.FindWindow();
    if (id.empty())
    {
        run.StopAll();
        FAIL() << "no window\n" << run.Output();
    }
    // The window manager of scripts/run lets the fitting maximize the window, half a second
    // after the loop starts.
    int width = 0;
    for (const long long until = MonotonicMs() + 15000; width < 1900 && MonotonicMs() < until; usleep(100000))
        width = std::atoi(
            After(RunCommand("DISPLAY=" + display + " xdotool getwindowgeometry --shell " + id), "WIDTH=")
                .c_str());
    EXPECT_GE(width, 1900);
    const std::string folder = std::string(LW_TEST_BINARY_DIR) + "/screenshots";
    mkdir(folder.c_str(), 0755);
    const std::string shot = folder + "/lapwright-run.png";
    unlink(shot.c_str());
    RunCommand("import -display " + display + " -window root '" + shot + "' 2>&1");
    EXPECT_EQ(QSize(1920, 1080), QImage(QString::fromStdString(shot)).size());

    // The start folder's settings, which this first start read: English and one simulator.
    const std::string startFile = std::string(LW_BUILD_DIR_OF_TESTS) + "/start/settings/translator.bin";
    const std::string generated = SettingsDump(startFile);
    EXPECT_NE(std::string::npos, generated.find("\"locale\": [\"str\", \"en\"]")) << generated;
    for (const char* key : {"decoder_0{type=1,", "location=7,", "timeline=0,", "simuMinLaptime=30,",
                            "simuTimelines=3,", "simuTransponders=10,"})
        EXPECT_NE(std::string::npos, generated.find(key)) << key << "\n" << generated;
    EXPECT_EQ(std::string::npos, generated.find("decoder_1")) << generated;

    // The X server scripts/run started: its own child.
    const int xServer =
        std::atoi(RunCommand("pgrep -x -P " + std::to_string(run.run) + " Xvfb").c_str());
    EXPECT_GT(xServer, 0) << "no X server under scripts/run";

    EXPECT_EQ("", run.Close(id));
    if (!run.WaitFor(MonotonicMs() + 120000))
    {
        // What the program was doing, for the report: its state, its windows, its screen (kept
        // beside the first) and its threads' stacks.
        const std::string endShot = folder + "/lapwright-run-not-ended.png";
        const std::string state =
            RunCommand("cat /proc/" + pid + "/status 2>&1 | head -3; cat /proc/" + pid +
                       "/wchan 2>&1; echo; ps -o pid,stat,args --ppid " + std::to_string(run.run) +
                       " 2>&1; for w in $(DISPLAY=" + display +
                       " xdotool search --onlyvisible --name '' 2>/dev/null); do echo \"window $w: $(DISPLAY=" +
                       display + " xdotool getwindowname $w 2>&1)\"; done; import -display " + display +
                       " -window root '" + endShot + "' 2>&1; echo 'screen: " + endShot +
                       "'; timeout 60 gdb -p " + pid +
                       " -batch -nx -ex 'set pagination off' -ex 'thread apply all bt 12' 2>&1 | grep -E '^(Thread|#)'");
        run.StopAll();
        FAIL() << "scripts/run did not end\n" << run.Output() << state;
    }
    ASSERT_TRUE(WIFEXITED(run.status)) << run.Output();
    EXPECT_EQ(0, WEXITSTATUS(run.status)) << run.Output();
    // Its X server is gone with it. Another test may have started a server on the freed
    // display number since, so the display itself proves nothing: the process does.
    if (xServer > 0)
        EXPECT_NE(0, kill(xServer, 0)) << "X server " << xServer << " still runs";
    // The first start made the user's databases, and kept the simulator it was given.
    EXPECT_TRUE(access((root + "/home/lapwright/events/Event").c_str(), F_OK) == 0);
    const std::string saved = SettingsDump(root + "/home/lapwright/settings/translator.bin");
    EXPECT_NE(std::string::npos, saved.find("decoder_0{type=1,")) << saved;
}

TEST_F(CXvfbTest, ScriptsRunLeavesTheUsersOwnSettingsFile)
{
    // The user's own file: a store of two keys, written by PyQt5.
    const std::string settings = root + "/home/lapwright/settings";
    ASSERT_EQ(0, std::system(("mkdir -p '" + settings + "'").c_str()));
    const std::string file = settings + "/translator.bin";
    int written = -1;
    const std::string output =
        RunCommand("/usr/bin/python3 -c 'import sys\n"
                   "from PyQt5.QtCore import QByteArray, QDataStream, QIODevice\n"
                   "data = QByteArray()\n"
                   "out = QDataStream(data, QIODevice.WriteOnly)\n"
                   "out.setVersion(QDataStream.Qt_4_6)\n"
                   "out.writeUInt32(2)\n"
                   "for key, value in ((\"locale\", \"en\"), (\"marker\", \"mine\")):\n"
                   "    out.writeQString(key)\n"
                   "    out.writeQVariant(value)\n"
                   "open(sys.argv[1], \"wb\").write(bytes(data))' '" +
                       file + "' 2>&1",
                   &written);
    ASSERT_EQ(0, written) << output;

    const long long start = MonotonicMs();
    CScriptsRun run(root);
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForProgram(start)) << run.Output();
    const std::string id = run.FindWindow();
    ASSERT_FALSE(id.empty()) << run.Output();
    EXPECT_EQ("", run.Close(id));
    EXPECT_TRUE(run.WaitFor(MonotonicMs() + 120000)) << run.Output();
    // The program started from the user's file and saved it back as its own: the user's key is
    // there, the start folder's simulator is not.
    const std::string saved = SettingsDump(file);
    EXPECT_NE(std::string::npos, saved.find("\"marker\": [\"str\", \"mine\"]")) << saved;
    EXPECT_EQ(std::string::npos, saved.find("decoder_0")) << saved;
    // The start folder's copy was written all the same.
    EXPECT_NE(std::string::npos,
              SettingsDump(std::string(LW_BUILD_DIR_OF_TESTS) + "/start/settings/translator.bin")
                  .find("decoder_0{"));
}

// The program killed with SIGKILL in the middle of a simulated run and started again: its question
// "Recover crashed race?" answered with Return, the run goes on with new passings, the log rows
// from before the kill are as they were, and the run ends as one results row.
TEST(LapwrightRecoveryXvfbTest, KilledProgramAsksToRecoverAndTheRunGoesOnPort8080)
{
    for (const char* tool : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"})
        if (!Installed(tool))
            GTEST_SKIP() << tool << " is missing";
    const std::string program = LW_LAPWRIGHT;
    ASSERT_TRUE(Installed(program.c_str())) << program << " is not built";
    const std::string root = xvfbrun::MakeRoot("lw_recoverxvfb");
    ASSERT_FALSE(root.empty());
    const std::string key = "recovery-test-key";
    xvfbrun::WriteSimulatorSettings(root, key);

    // Bounded below ctest's time-out, so a stuck step still shows what was seen up to it.
    const std::string output =
        RunCommand("timeout -k 10 240 /bin/sh '" LW_TEST_DATA_DIR "/xvfb_run.sh' '-screen 0 1920x1080x24' /usr/bin/python3 -u '" +
                   std::string(LW_TEST_DATA_DIR) + "/recover_xvfb.py' '" + program + "' '" + root + "' '" + key +
                   "' 2>&1");
    for (const char* finding :
         {"web answers\n", "raceinfo running\n", "passings seen\n", "killed rows True\n",
          "recovery file True\n", "question shown\n", "new passings seen\n", "kept True\n",
          "raceinfo stopped\n", "recovery file gone True\n", "results 1\n"})
        EXPECT_NE(std::string::npos, output.find(finding))
            << finding << output << FileText(root + "/program.log");
    RemoveTree(root);
}
