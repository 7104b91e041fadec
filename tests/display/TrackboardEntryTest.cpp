// The program itself, offscreen, from its entry: the language settled from the system's on a first
// start (the file read back by PyQt5), and the toolkit's messages as "QT: " lines of the MONITOR
// log once the settings turn the log on, in the user's own folder and not beside the program,
// which runs from a link in the test folder.

#include "tests/base/ChildEnvironment.h"
#include "tests/display/MonitorTestKit.h"

#include <QRegExp>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>

using namespace monitortest;

namespace
{

class TrackboardEntryTest : public CMonitorTest
{
protected:
    void SetUp() override
    {
        CMonitorTest::SetUp();
        ASSERT_EQ(0, mkdir((root + "/bin").c_str(), 0700));
        program = root + "/bin/Trackboard";
        if (link(LW_TRACKBOARD, program.c_str()) != 0)
            RunCommand("cp '" + std::string(LW_TRACKBOARD) + "' '" + program + "'");
        ASSERT_EQ(0, access(program.c_str(), X_OK));
    }
    void TearDown() override
    {
        Stop();
        CMonitorTest::TearDown();
    }

    // The program in the start folder with the test's home and the system language lang.
    void Start(const std::string& lang)
    {
        testenv::ChildEnvironment env;
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE", "DISPLAY"})
            env.Unset(name);
        env.Set("LANG", lang).Set("QT_QPA_PLATFORM", "offscreen").Set("ASAN_OPTIONS", "detect_leaks=0");
        char** envp = env.Data();
        const std::string start = root + "/start", output = root + "/program.log";
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        pid = fork();
        if (pid == 0)
        {
            if (chdir(start.c_str()) != 0)
                _exit(126);
            const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
            execve(argv[0], argv, envp);
            _exit(127);
        }
        ASSERT_GT(pid, 0);
    }
    // Waits (20 s at most) for the condition while the program runs.
    bool WaitFor(const std::function<bool()>& condition)
    {
        for (const long long until = MonotonicMs() + 20000; MonotonicMs() < until; usleep(50000))
        {
            if (condition())
                return true;
            int status = 0;
            if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return condition();
            }
        }
        return false;
    }
    void Stop()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }
    std::string Log() const
    {
        return RunCommand("cat '" + UserFile("logs/") + "'MONITOR_*.log 2>/dev/null");
    }

    std::string program;
    pid_t pid = -1;
};

} // namespace

TEST_F(TrackboardEntryTest, SystemLanguageIsWrittenAsTheStoredLocale)
{
    const std::pair<const char*, const char*> cases[] = {{"fi_FI.UTF-8", "fi"}, {"de_AT.UTF-8", "de"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        const std::string file = UserFile("settings/translator.bin");
        unlink(file.c_str());
        Start(c.first);
        QJsonObject stored;
        EXPECT_TRUE(WaitFor([&]() {
            if (access(file.c_str(), R_OK) != 0)
                return false;
            stored = Dump(file);
            return stored.contains("locale");
        })) << FileText(root + "/program.log");
        Stop();
        EXPECT_EQ(c.second, stored.value("locale").toArray().at(1).toString().toStdString());
        EXPECT_EQ(1, stored.size());
    }
}

TEST_F(TrackboardEntryTest, QtMessagesAreLinesOfTheMonitorLogOnceTheLogIsOn)
{
    // Off: no log at all.
    Start("C.UTF-8");
    EXPECT_TRUE(WaitFor([&]() { return access(UserFile("settings/translator.bin").c_str(), R_OK) == 0; }));
    // The main window is up once it has the first start's address in its field; give it time
    // to have written anything at all: the next start's log turning up shows the order.
    Stop();
    EXPECT_EQ("", Log());

    WriteWithPython(UserFile("settings/monitor.bin"), {{"generateLogFile", "TRUE"}, {"address", "127.0.0.9"}});
    Start("C.UTF-8");
    // Offscreen, showing the main window makes the toolkit warn that it cannot pass size hints.
    EXPECT_TRUE(WaitFor([&]() { return Log().find("QT: ") != std::string::npos; })) << Log();
    Stop();
    const std::string log = Log();
    const size_t at = log.find("QT: ");
    ASSERT_NE(std::string::npos, at) << log;
    // A log line: the time, the thread, then the text.
    const size_t lineStart = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
    const std::string line = log.substr(lineStart, log.find('\n', at) - lineStart);
    EXPECT_TRUE(QRegExp("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d [0-9a-f]+ -*QT: .+$").exactMatch(QString::fromStdString(line)))
        << line;
    EXPECT_EQ(1, std::atoi(RunCommand("ls '" + UserFile("logs/") + "' | grep -c '^MONITOR_'").c_str()));
    // Nothing beside the program, which other users may run too.
    EXPECT_EQ("", RunCommand("ls '" + root + "/bin/lapwright/logs/' 2>/dev/null"));
}
