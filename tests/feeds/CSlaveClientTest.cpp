// The slave link: what a frame of master data becomes in this program's rings, the master's
// address, the records dropped while the link is down, and a master and a slave timing
// program as two host processes on 127.0.0.1 (the master's race server on its fixed port
// 8080, so those tests run one at a time).
#include "common/feeds/CSlaveClient.h"
#include "common/base/CDateTime.h"
#include "common/base/CStream.h"
#include "common/feeds/CGuiCommandRing.h"
#include "common/feeds/CSlaveEvent.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceState.h"
#include "tests/base/LogCapture.h"
#include "tests/feeds/HostProcess.h"
#include "tests/web/Peers.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
const unsigned long long T0 = 1760000000000ULL;
const char kKey[] = "pit-lane-key-0042";

// The clock the slave stamps arrivals with (the stopwatch: real time advanced by the monotonic
// clock), so that its stamps fall between two readings of it.
unsigned long long NowMs()
{
    CDateTime clock;
    return clock.Start();
}

std::string Hex(const CByteArray& bytes)
{
    // One line whatever the length: toHex breaks long dumps into lines.
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < bytes.count; ++i)
    {
        hex += digits[bytes.data[i] >> 4];
        hex += digits[bytes.data[i] & 15];
    }
    return hex;
}

CByteArray Bytes(const std::vector<CSlaveEvent>& events)
{
    CByteArray bytes;
    CStream out(&bytes, 0);
    for (const CSlaveEvent& event : events)
        EXPECT_TRUE(event.Write(out));
    return bytes;
}

CSlaveEvent Passing(unsigned location)
{
    CEvent event(CEvent::Passing, T0, 0);
    event.competitorNumber = "7";
    event.decoderInfo.location = location;
    return CSlaveEvent(event);
}

CSlaveEvent Typed(int type)
{
    CEvent event(CEvent::Type(type), T0, 0);
    event.flagPost = 2;
    return CSlaveEvent(event);
}

CSlaveEvent Remote(unsigned long long value, const char* note)
{
    CEvent event(CEvent::RemoteCommand, T0, value);
    event.note = note;
    return CSlaveEvent(event);
}

CSlaveEvent Competitor(unsigned datasource)
{
    CEvent event(CEvent::CompetitorData, T0, 0);
    event.competitor.datasource = datasource;
    event.competitor.transponder_1 = "4711";
    event.competitor.surname = "Berg";
    return CSlaveEvent(event);
}

CSlaveEvent Snapshot()
{
    CRaceState state;
    state.group = "B";
    state.heat = "Heat 2";
    state.runType.name = "Final";
    return CSlaveEvent(state);
}

CByteArray Append(CByteArray bytes, const char* raw, unsigned n)
{
    bytes.Append(CByteArray(raw, n), 0);
    return bytes;
}

CByteArray Prepend(const char* raw, unsigned n, const CByteArray& bytes)
{
    CByteArray all(raw, n);
    all.Append(bytes, 0);
    return all;
}

// A timing event whose check value no longer matches.
CByteArray Damaged(const CSlaveEvent& event)
{
    CByteArray bytes = Bytes({event});
    bytes.data[bytes.count - 1] ^= 0xFF;
    return bytes;
}

struct STaken
{
    std::vector<std::string> commands; // "code:info as text"
    std::vector<CEvent> events;
};

STaken TakeAll()
{
    STaken taken;
    CGuiCommand command;
    while (g_guiCommands.Pop(command))
    {
        const std::string info(reinterpret_cast<const char*>(command.info.data), command.info.count);
        taken.commands.push_back(std::to_string(command.command) +
                                 (command.command == CGuiCommand::SetRunType ? std::string() : ":" + info));
    }
    CEvent event;
    while (g_decoderEvents.Pop(event))
        taken.events.push_back(event);
    return taken;
}

struct SMasterDataCase
{
    const char* what;
    std::function<CByteArray()> frame;
    std::vector<std::string> commands;
    std::vector<int> eventTypes;
    int invalid; // "Invalid slave event!" lines
};

TEST(HandleMasterDataTest, EachRecordOfAFrameBecomesWhatTheSlaveMayTakeFromOutside)
{
    const SMasterDataCase cases[] = {
        {"two commands back to back, in order",
         [] {
             return Bytes({CSlaveEvent(12), CSlaveEvent(13)});
         },
         {"12:", "13:"},
         {},
         0},
        {"a passing at location 7 changes nothing", [] { return Bytes({Passing(7)}); }, {}, {}, 0},
        {"a passing at location 8 is queued", [] { return Bytes({Passing(8)}); }, {}, {11}, 0},
        {"a remote command with second time 2 is the start",
         [] { return Bytes({Remote(2, "")}); },
         {"2:"},
         {},
         0},
        {"a remote command takes the low 32 bits and the second text",
         [] { return Bytes({Remote((7ull << 32) | 29, "Group A")}); },
         {"29:Group A"},
         {},
         0},
        {"a snapshot gives run type, group, run type name and heat",
         [] { return Bytes({Snapshot()}); },
         {"33", "29:B", "30:Final", "31:Heat 2"},
         {},
         0},
        {"competitor data without a source is dropped", [] { return Bytes({Competitor(0)}); }, {}, {}, 0},
        {"competitor data from a source is queued", [] { return Bytes({Competitor(3)}); }, {}, {12}, 0},
        {"flags, penalties and lap edits are queued",
         [] {
             return Bytes({Typed(100), Typed(106), Typed(204), Typed(299)});
         },
         {},
         {100, 106, 204, 299},
         0},
        {"lights, run control and time events are dropped",
         [] {
             return Bytes({Typed(10), Typed(99), Typed(300), Typed(400), Typed(600)});
         },
         {},
         {},
         0},
        {"two stray bytes after a record are dropped",
         [] { return Append(Bytes({CSlaveEvent(12)}), "\x01\x02", 2); },
         {"12:"},
         {},
         0},
        {"an unknown kind is skipped and reading goes on",
         [] { return Prepend("\x00\x00\x00\x03\xff\xff\xff", 7, Bytes({CSlaveEvent(14)})); },
         {"14:"},
         {},
         1},
        {"a damaged event is skipped and reading goes on",
         []
         {
             CByteArray bytes = Damaged(Passing(8));
             bytes.Append(Bytes({CSlaveEvent(15)}), 0);
             return bytes;
         },
         {"15:"},
         {},
         1},
        {"a length beyond the frame ends the frame",
         [] { return CByteArray("\x00\x00\x01\x00\x02\x02", 6); },
         {},
         {},
         1},
    };
    for (const SMasterDataCase& c : cases)
    {
        TakeAll();
        CLogCapture log;
        const unsigned long long before = NowMs();
        handleMasterData(c.frame());
        const unsigned long long after = NowMs();
        const STaken taken = TakeAll();
        EXPECT_EQ(taken.commands, c.commands) << c.what;
        std::vector<int> types;
        for (const CEvent& event : taken.events)
        {
            types.push_back(int(event.type));
            // Re-timed on arrival.
            EXPECT_GE(event.time, before) << c.what;
            EXPECT_LE(event.time, after) << c.what;
        }
        EXPECT_EQ(types, c.eventTypes) << c.what;
        EXPECT_EQ(CLogCapture::Count("Invalid slave event!"), c.invalid) << c.what;
    }
}

TEST(HandleMasterDataTest, LogsTheKindOfEveryRecord)
{
    TakeAll();
    CLogCapture log;
    handleMasterData(Bytes({CSlaveEvent(12), Passing(8), Snapshot()}));
    TakeAll();
    EXPECT_TRUE(CLogCapture::Contains("SLAVE: 2"));
    EXPECT_TRUE(CLogCapture::Contains("SLAVE: 1"));
    EXPECT_TRUE(CLogCapture::Contains("SLAVE: 3"));
}

TEST(CSlaveClientTest, TheMasterPageIsOnTheMasterPortWhateverTheAddressHeld)
{
    const char* const cases[][2] = {
        {"10.0.0.5", "ws://10.0.0.5:8080/web/master.script"},
        {"timing.local", "ws://timing.local:8080/web/master.script"},
        {"http://10.0.0.5:9000/results/index.html?x=1", "ws://10.0.0.5:8080/web/master.script"},
        {"wss://master.example/", "ws://master.example:8080/web/master.script"},
        {"10.0.0.7:1234", "ws://10.0.0.7:8080/web/master.script"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(CSlaveClient::MasterUrl(CString(c[0])).toString(true).c_str()), c[1]) << c[0];
}

TEST(CSlaveClientTest, ATransmitWhileTheLinkIsDownIsDroppedLoggedAndCounted)
{
    CLogCapture log;
    CSlaveClient client;
    client.Transmit(CSlaveEvent(12));
    client.Transmit(CSlaveEvent(13));
    EXPECT_EQ(client.GetOutgoingCount(), 0u);
    EXPECT_EQ(client.GetDroppedCount(), 2u);
    EXPECT_EQ(CLogCapture::Count("Slave link down: 1 record(s) of kind 2 dropped"), 2);
}

// ---- A master and a slave as two processes ----

class CSlaveLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lw_slavelink_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        const char* old = getenv("HOME");
        oldHome = old ? old : "";
        setenv("HOME", folder.c_str(), 1);
    }

    void TearDown() override
    {
        slave.reset();
        master.reset();
        setenv("HOME", oldHome.c_str(), 1);
        peers::Run("rm -rf '" + folder + "'");
    }

    void StartMaster(const std::string& key, bool loopbackRule = true)
    {
        master.reset(new CHostProcess({LW_MASTER_HOST, key}));
        ASSERT_EQ(master->WaitFor("ready"), "ready") << master->WaitFor("error", 0);
        if (!loopbackRule)
        {
            master->Send("loopback off");
            ASSERT_FALSE(master->WaitFor("ok loopback").empty());
        }
    }

    void StartSlave(const std::string& key)
    {
        slave.reset(new CHostProcess({LW_SLAVE_HOST, "127.0.0.1", key}));
        ASSERT_EQ(slave->WaitFor("ready"), "ready");
        ASSERT_TRUE(SlaveState("connected=1"));
    }

    // Asks the slave for its state until the answer holds the text.
    bool SlaveState(const std::string& text, int ms = 15000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        size_t from = slave->LineCount();
        while (std::chrono::steady_clock::now() < until)
        {
            slave->Send("state");
            const std::string line = slave->WaitFor("state ", from, 1000);
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    std::string folder;
    std::string oldHome;
    std::unique_ptr<CHostProcess> master;
    std::unique_ptr<CHostProcess> slave;
};

TEST_F(CSlaveLinkTest, ConcurrentPort8080TheSlaveExecutesWhatItsMasterSendsAndForwardsItsOwn)
{
    StartMaster(kKey);
    StartSlave(kKey);
    // The slave's record reaches the master's GUI ring; once the master has run its page for it,
    // its read position is taken. The master has sent nothing yet: its very first events, pushed
    // now, go to this slave all the same.
    slave->Send("transmit " + Hex(Bytes({CSlaveEvent(12)})));
    EXPECT_EQ(master->WaitFor("command 12"), "command 12 ");

    // The slave host's stopwatch was anchored to the real time apart from ours: a millisecond
    // of rounding either way.
    const unsigned long long before = NowMs() - 1;
    master->Send("push " + Hex(Bytes({CSlaveEvent(2), Passing(7), Passing(8), Snapshot()})));
    size_t at = 0;
    EXPECT_EQ(slave->WaitFor("command ", at), "command 2 ");
    EXPECT_EQ(slave->WaitFor("command ", at).substr(0, 11), "command 33 ");
    EXPECT_EQ(slave->WaitFor("command ", at), "command 29 " + Hex(CByteArray("B", 1)));
    EXPECT_EQ(slave->WaitFor("command ", at), "command 30 " + Hex(CByteArray("Final", 5)));
    EXPECT_EQ(slave->WaitFor("command ", at), "command 31 " + Hex(CByteArray("Heat 2", 6)));
    const std::string passing = slave->WaitFor("event ");
    ASSERT_EQ(passing.substr(0, 11), "event 11 8 ") << passing;
    const unsigned long long stamped = std::stoull(passing.substr(11));
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, NowMs() + 1);
    EXPECT_TRUE(slave->Lines("event 11 7").empty());
    EXPECT_FALSE(slave->WaitFor("SLAVE: 3").empty());

    // The slave's ping on every sixth pass carries its counter, 1 in one byte; the master's
    // pong gives it back.
    EXPECT_FALSE(slave->WaitFor("SLAVE: 1 bytes, opcode=10").empty());

    // The master goes away: what the slave sends meanwhile is dropped and counted.
    master.reset();
    ASSERT_TRUE(SlaveState("connected=0"));
    const size_t from = slave->LineCount();
    slave->Send("transmit " + Hex(Bytes({CSlaveEvent(13)})));
    size_t next = from;
    EXPECT_EQ(slave->WaitFor("state ", next), "state connected=0 dropped=1 outgoing=0");
    EXPECT_FALSE(slave->WaitFor("Slave client not alive...").empty());

    // A new master on the same address: the slave comes back by itself, with its key.
    StartMaster(kKey, false);
    ASSERT_TRUE(SlaveState("connected=1", 20000));
    slave->Send("transmit " + Hex(Bytes({CSlaveEvent(14)})));
    EXPECT_EQ(master->WaitFor("command 14"), "command 14 ");
}

struct SKeyCase
{
    const char* what;
    const char* key;
    bool executed;
};

TEST_F(CSlaveLinkTest, ConcurrentPort8080AMasterIgnoresASlaveWithoutItsKeyButStillLeadsIt)
{
    // Off: the slave on 127.0.0.1 counts as a remote instance, as on the track's network.
    StartMaster(kKey, false);
    const SKeyCase cases[] = {
        {"the master's key", kKey, true},
        {"another key", "pit-lane-key-0043", false},
        {"no key", "", false},
    };
    int code = 20;
    for (const SKeyCase& c : cases)
    {
        StartSlave(c.key);
        const size_t mark = master->LineCount();
        ++code;
        size_t at = mark;
        if (c.executed)
        {
            slave->Send("transmit " + Hex(Bytes({CSlaveEvent(code)})));
            EXPECT_EQ(master->WaitFor("command ", at), "command " + std::to_string(code) + " ") << c.what;
        }
        else
        {
            // The master logs a refusal at most once a second for a peer: send until it does.
            bool refused = false;
            for (int i = 0; i < 10 && !refused; ++i)
            {
                slave->Send("transmit " + Hex(Bytes({CSlaveEvent(code)})));
                refused =
                    !master->WaitFor("Remote control refused: handleSlaveEvent from 127.0.0.1", at, 1500)
                         .empty();
            }
            EXPECT_TRUE(refused) << c.what;
            EXPECT_TRUE(master->Lines("command " + std::to_string(code)).empty()) << c.what;
        }
        // The page has run for this slave: what the master pushes now reaches it either way.
        master->Send("push " + Hex(Bytes({CSlaveEvent(CGuiCommand::FlagYellow)})));
        EXPECT_EQ(slave->WaitFor("command "), "command 13 ") << c.what;
        slave.reset();
    }
}
} // namespace
