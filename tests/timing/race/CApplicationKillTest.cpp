// The timing window killed with SIGKILL in the middle of a run, several times over, and started
// again: the event database stays sound, every passing logged before the kill is kept, the run
// comes back with the laps those rows make (counted by a small Python reader of the stored event
// form, independently of the program) and with its decoders running, and in the end it is saved
// as exactly one results row. The window is lw_race_host (tests/timing/hosts/race_host.cpp).

#include "tests/base/ChildEnvironment.h"
#include "tests/base/TestBytes.h"
#include "tests/database/SqliteTestKit.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>

namespace
{

// lw_race_host in one mode, its standard input and output piped to the test.
class CHost
{
public:
    CHost(const std::string& root, const char* mode)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        testenv::ChildEnvironment env;
        env.Set("HOME", root + "/home")
            .Set("XDG_CONFIG_HOME", root + "/config")
            .Set("LAPWRIGHT_LOCK_DIR", root + "/lock")
            .Set("QT_QPA_PLATFORM", "offscreen")
            .Set("ASAN_OPTIONS", "detect_leaks=0");
        char** envp = env.Data();
        const std::string logFile = root + "/host.log", start = root + "/start";
        char* argv[] = {const_cast<char*>(LW_RACE_HOST), const_cast<char*>(mode), nullptr};
        pid = fork();
        if (pid == 0)
        {
            dup2(in[0], 0);
            dup2(out[1], 1);
            const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            dup2(log, 2);
            for (int fd : {in[0], in[1], out[0], out[1], log})
                close(fd);
            if (chdir(start.c_str()) != 0)
                _exit(126);
            execve(argv[0], argv, envp);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input = in[1];
        output = out[0];
    }
    ~CHost()
    {
        if (pid > 0 && !ended)
        {
            kill(pid, SIGKILL);
            Wait(10000);
        }
        if (input >= 0)
            close(input);
        if (output >= 0)
            close(output);
    }

    // The next line the host prints; empty after the time-out or at its end.
    std::string ReadLine(int ms)
    {
        const long long until = MonotonicMs() + ms;
        for (;;)
        {
            const size_t lf = pending.find('\n');
            if (lf != std::string::npos)
            {
                const std::string line = pending.substr(0, lf);
                pending.erase(0, lf + 1);
                return line;
            }
            const long long left = until - MonotonicMs();
            pollfd p = {output, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
                return std::string();
            char buffer[4096];
            const ssize_t n = read(output, buffer, sizeof buffer);
            if (n <= 0)
                return std::string();
            pending.append(buffer, static_cast<size_t>(n));
        }
    }
    void Send(const std::string& line)
    {
        const std::string text = line + "\n";
        EXPECT_EQ(static_cast<ssize_t>(text.size()), write(input, text.data(), text.size()));
    }
    void Kill()
    {
        kill(pid, SIGKILL);
        Wait(10000);
    }
    // True when the host ended within the time; status holds its wait status.
    bool Wait(int ms)
    {
        const long long until = MonotonicMs() + ms;
        while (!ended && MonotonicMs() < until)
        {
            if (waitpid(pid, &status, WNOHANG) == pid)
                ended = true;
            else
                usleep(20000);
        }
        return ended;
    }

    pid_t pid = -1;
    int status = -1;
    bool ended = false;

private:
    int input = -1;
    int output = -1;
    std::string pending;
};

class CKillTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lw_kill_XXXXXX";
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

    std::string Database() const { return root + "/home/lapwright/events/Event"; }
    std::string RecoveryFile() const { return root + "/home/lapwright/settings/raceState.bin"; }
    std::string HostLog() const { return FileText(root + "/host.log"); }

    int LogRows()
    {
        if (access(Database().c_str(), F_OK) != 0)
            return 0;
        const std::string out = RunCommand("sqlite3 -batch -cmd '.timeout 5000' '" + Database() +
                                           "' 'SELECT count(*) FROM log' 2>/dev/null");
        return std::atoi(out.c_str());
    }
    bool WaitForRows(int rows, int ms)
    {
        const long long until = MonotonicMs() + ms;
        while (MonotonicMs() < until)
        {
            if (LogRows() >= rows)
                return true;
            usleep(100000);
        }
        return false;
    }
    QJsonObject Python(const char* script)
    {
        const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) + "/" +
                                           script + "' '" + Database() + "'");
        return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    }
    static std::string Text(const QJsonValue& value)
    {
        return QJsonDocument(value.toObject()).toJson().toStdString();
    }

    std::string root;
};

// What the window brought back against the rows kept on disk.
void CheckRecovered(const QJsonObject& state, const QJsonObject& counts)
{
    EXPECT_EQ(QJsonArray{"question Question: Recover crashed race?"}, state.value("asked").toArray());
    EXPECT_EQ(4, state.value("runState").toInt());
    EXPECT_TRUE(state.value("decodersRunning").toBool());
    EXPECT_EQ(1, state.value("decoders").toInt());
    const QJsonObject passings = counts.value("passings").toObject();
    const QJsonObject times = counts.value("times").toObject();
    const QJsonObject laps = state.value("laps").toObject();
    int synthetic = 0;
    for (const QString& transponder : {"900001", "900002", "900003", "900004"})
    {
        if (!passings.contains(transponder))
            continue;
        ++synthetic;
        // The first passing starts the lap count; a later one within the host's minimum lap time
        // (1 s) of the last counted one is no lap. A loaded machine can stall the host's passing
        // thread long enough for two of a transponder's passings to come that close.
        int expected = -1;
        long long lapStart = -1;
        for (const QJsonValue& time : times.value(transponder).toArray())
        {
            const long long at = static_cast<long long>(time.toDouble());
            if (lapStart >= 0 && at - lapStart < 1000)
                continue;
            lapStart = at;
            ++expected;
        }
        EXPECT_EQ(passings.value(transponder).toInt(), times.value(transponder).toArray().size());
        EXPECT_EQ(expected, laps.value(transponder).toInt(-1))
            << transponder.toStdString() << " " << passings.value(transponder).toInt() << " passings";
    }
    EXPECT_GT(synthetic, 0);
}

TEST_F(CKillTest, KilledRunComesBackWithEveryLoggedPassingAndEndsAsOneRow)
{
    if (access("/usr/bin/sqlite3", X_OK) != 0)
        GTEST_SKIP() << "sqlite3 is missing";
    std::mt19937 random(std::random_device{}());
    QJsonObject rowsBefore;
    QJsonObject countsBefore;
    const int kills = 3;
    for (int round = 0; round <= kills; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        CHost host(root, round == 0 ? "race" : "recover");
        ASSERT_GT(host.pid, 0);
        const std::string first = host.ReadLine(30000);
        int rows = 0;
        if (round == 0)
        {
            ASSERT_EQ("started", first) << HostLog();
        }
        else
        {
            const QJsonObject state = QJsonDocument::fromJson(QByteArray::fromStdString(first)).object();
            ASSERT_FALSE(state.isEmpty()) << first << HostLog();
            CheckRecovered(state, countsBefore);
            // Every row from before the kill is there, unchanged, in its place.
            const QJsonArray before = rowsBefore.value("log").toArray();
            const QJsonArray now = Python("results_check.py").value("log").toArray();
            ASSERT_GE(now.size(), before.size());
            for (int i = 0; i < before.size(); ++i)
                ASSERT_EQ(before[i], now[i]) << i;
            EXPECT_GE(state.value("logRows").toInt(), before.size());
            rows = before.size();
        }
        // Passings of this round reach the log.
        ASSERT_TRUE(WaitForRows(rows + 8, 30000)) << LogRows() << HostLog();
        if (round == kills)
        {
            host.Send("end");
            EXPECT_EQ("ended", host.ReadLine(30000)) << HostLog();
            ASSERT_TRUE(host.Wait(20000));
            EXPECT_TRUE(WIFEXITED(host.status) && WEXITSTATUS(host.status) == 0) << host.status << HostLog();
            break;
        }
        usleep(std::uniform_int_distribution<int>(0, 700)(random) * 1000);
        host.Kill();
        EXPECT_EQ("ok\n", RunCommand("sqlite3 -batch '" + Database() + "' 'PRAGMA integrity_check' 2>&1"));
        rowsBefore = Python("results_check.py");
        countsBefore = Python("passing_count.py");
        ASSERT_GT(countsBefore.value("rows").toInt(), 0) << Text(countsBefore);
        EXPECT_EQ(0, rowsBefore.value("results").toArray().size());
        EXPECT_EQ(0, access(RecoveryFile().c_str(), F_OK));
    }
    const QJsonObject end = Python("results_check.py");
    EXPECT_EQ(1, end.value("results").toArray().size());
    EXPECT_NE(0, access(RecoveryFile().c_str(), F_OK));
    EXPECT_EQ("ok\n", RunCommand("sqlite3 -batch '" + Database() + "' 'PRAGMA integrity_check' 2>&1"));
}

TEST_F(CKillTest, KillBeforeTheFirstStartAsksNothingAtTheNextStart)
{
    {
        CHost host(root, "idle");
        ASSERT_EQ("idle", host.ReadLine(30000)) << HostLog();
        host.Kill();
    }
    CHost host(root, "recover");
    const QJsonObject state =
        QJsonDocument::fromJson(QByteArray::fromStdString(host.ReadLine(30000))).object();
    ASSERT_FALSE(state.isEmpty()) << HostLog();
    EXPECT_TRUE(state.value("asked").toArray().isEmpty());
    EXPECT_EQ(1, state.value("runState").toInt());
    EXPECT_FALSE(state.value("decodersRunning").toBool());
    EXPECT_EQ(0, state.value("logRows").toInt());
}

// What the settings file holds of the values a window set ("TRUE", numbers and texts as shown;
// a protected secret only as protected): true once each one is there.
bool StoredAsSet(const std::string& file, const QJsonObject& set, std::string& missing)
{
    const std::string out =
        RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) + "/settings_dump.py' file '" + file + "' 2>&1");
    const QJsonObject stored = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object().value("settings").toObject();
    for (auto it = set.begin(); it != set.end(); ++it)
    {
        const QJsonArray value = stored.value(it.key()).toArray();
        const QString text = value.size() == 2 && value[1].isDouble() ? QString::number(value[1].toInt())
                                                                      : value.size() == 2 ? value[1].toString() : QString();
        // The printer is kept by its place in the list, the secrets protected.
        if (it.key() == "printerDefault" || text.startsWith("lwsec1:"))
            continue;
        if (text != it.value().toString())
        {
            missing = it.key().toStdString() + " stored '" + text.toStdString() + "'";
            return false;
        }
    }
    return true;
}

// Every setting of the Setup page set in a running window, which is then killed with SIGKILL
// (once the settings file holds the values: they are written a moment after the change, not at
// a close) or closed; started again, the page shows what was set.
TEST_F(CKillTest, SetupPageSettingsComeBackAfterAKillAndAfterACloseWithPort8080AndPort50000)
{
    struct SCase
    {
        const char* mode;
        bool kill;
    };
    const SCase cases[] = {
        {"setup-changed", true}, {"setup-changed", false}, {"setup-slave", true}, {"setup-slave", false}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.mode) + (c.kill ? " killed" : " closed"));
        TearDown();
        SetUp();
        QJsonObject set;
        {
            CHost host(root, c.mode);
            ASSERT_GT(host.pid, 0);
            const QJsonObject first = QJsonDocument::fromJson(QByteArray::fromStdString(host.ReadLine(90000))).object();
            ASSERT_FALSE(first.isEmpty()) << HostLog();
            const QJsonObject before = first.value("before").toObject();
            set = first.value("set").toObject();
            ASSERT_TRUE(set.contains("generateLogFile"));
            ASSERT_TRUE(set.contains("tableFontSize"));
            // The round changed every setting it is meant to change.
            const std::set<QString> slavePart = {"slaveInstance", "slaveToMaster", "primaryServer"};
            // One printer offscreen; the radio buttons' middle one stays off; simple mode sets
            // four switches on the way, and the walk may come to them before or after it.
            const std::set<QString> unchangeable = {"printerDefault",          "uploadRentalResults",
                                                    "hideFlags",               "acceptSelectedGroupOnly",
                                                    "ignorePlainTransponders", "disableScheduleAndGrids"};
            for (auto it = set.begin(); it != set.end(); ++it)
            {
                const bool meant = std::string(c.mode) == "setup-slave" ? slavePart.count(it.key()) != 0
                                                                        : it.key() != "slaveInstance";
                if (meant && !unchangeable.count(it.key()))
                    EXPECT_NE(before.value(it.key()), it.value()) << it.key().toStdString();
            }
            if (c.kill)
            {
                const std::string file = root + "/home/lapwright/settings/translator.bin";
                std::string missing;
                const long long until = MonotonicMs() + 30000;
                bool stored = false;
                while (!(stored = access(file.c_str(), R_OK) == 0 && StoredAsSet(file, set, missing)) &&
                       MonotonicMs() < until)
                    usleep(200000);
                ASSERT_TRUE(stored) << missing << HostLog();
                host.Kill();
            }
            else
            {
                host.Send("close");
                ASSERT_TRUE(host.Wait(60000)) << HostLog();
            }
        }
        CHost host(root, "show");
        ASSERT_GT(host.pid, 0);
        const QJsonObject shown = QJsonDocument::fromJson(QByteArray::fromStdString(host.ReadLine(90000)))
                                      .object()
                                      .value("shown")
                                      .toObject();
        ASSERT_FALSE(shown.isEmpty()) << HostLog();
        for (auto it = set.begin(); it != set.end(); ++it)
            EXPECT_EQ(it.value().toString().toStdString(), shown.value(it.key()).toString().toStdString())
                << it.key().toStdString();
    }
}

} // namespace
