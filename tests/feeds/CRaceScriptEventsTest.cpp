// The race functions that queue commands and events and exchange master events: the master's
// ring under several producers, a reader's own position in its web session, slave events
// executed on the master, the event type rules and the commands that reach the GUI ring.

#include "common/base/CStream.h"
#include "common/base/CVariant.h"
#include "common/feeds/CGuiCommandRing.h"
#include "common/feeds/CMasterEventRing.h"
#include "common/feeds/CRaceScript.h"
#include "common/feeds/CSlaveEvent.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"
#include "common/web/CWebSession.h"
#include "tests/base/LogCapture.h"
#include "tests/script/ScriptRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
const unsigned long long T0 = 1700000000000ULL;

// A GUI command slave event whose info tells where it came from.
CSlaveEvent Marked(int code, const std::string& mark)
{
    return CSlaveEvent(CGuiCommand(code, CString(mark.c_str())));
}

CByteArray StreamForm(const CSlaveEvent& event)
{
    CStream stream;
    EXPECT_TRUE(event.Write(stream));
    return stream.toByteArray();
}

// The slave events written one after the other, read back as the slave client reads them.
std::vector<CSlaveEvent> ReadAll(const std::string& bytes)
{
    std::vector<CSlaveEvent> events;
    const CByteArray raw(bytes.data(), static_cast<unsigned>(bytes.size()));
    CStream stream(raw, 0);
    CSlaveEvent event;
    while (event.Read(stream))
    {
        events.push_back(event);
        event.Clear();
    }
    return events;
}

std::vector<std::string> Marks(const std::vector<CSlaveEvent>& events)
{
    std::vector<std::string> marks;
    for (const CSlaveEvent& event : events)
        marks.push_back(Bytes(event.command.info));
    return marks;
}

void DrainGuiCommands()
{
    CGuiCommand command;
    while (g_guiCommands.Pop(command))
    {
    }
}

std::vector<CGuiCommand> TakeGuiCommands()
{
    std::vector<CGuiCommand> commands;
    CGuiCommand command;
    while (g_guiCommands.Pop(command))
        commands.push_back(command);
    return commands;
}

std::vector<CEvent> TakeEvents(CEvents& queue)
{
    std::vector<CEvent> events;
    CEvent event;
    while (queue.Pop(event))
        events.push_back(event);
    return events;
}

class CRaceScriptEventsTest : public ::testing::Test
{
protected:
    CRaceScriptEventsTest() : queue(64), state(&queue)
    {
        clock.Set(T0);
        state.SetClock(&clock);
        script.SetSession(&session);
        DrainGuiCommands();
    }
    ~CRaceScriptEventsTest() override { DrainGuiCommands(); }

    SScriptRun Run(const std::string& text) { return RunText(script, text); }
    SScriptRun RunAs(CRaceScript& page, const std::string& text) { return RunText(page, text); }

    void SetBytes(const char* name, const CByteArray& bytes)
    {
        script.GetVariables()[CElement(name, CTokens::VARIABLE)] = CVariant(bytes);
    }

    static CVariant* Position(CWebSession& s) { return s.variables.Find(CString("masterEvent")); }

    CManualRaceClock clock;
    CEvents queue;
    CRaceState state;
    CWebSession session{CString("masterreader")};
    CString email{"smtp.example.org"};
    CString authentication{"auth.example.org"};
    CRaceScript script{nullptr, &state, &email, &authentication};
};

// ---- The master-event ring ----

TEST(CMasterEventRing, ConcurrentProducersReachOneConsumerInEachProducersOrder)
{
    CRaceState state;
    const int producers = 4;
    const int each = 100; // 400 in all: below the ring's size, so a reader that keeps up loses none
    // Every producer also races for the ring's creation.
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&state, p] {
            for (int k = 0; k < each; ++k)
                CMasterEventRing::Of(state, true)->Push(Marked(p + 1, std::to_string(k)));
        });
    std::vector<CSlaveEvent> seen;
    unsigned position = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (seen.size() < static_cast<size_t>(producers * each) && std::chrono::steady_clock::now() < deadline)
    {
        CMasterEventRing* ring = CMasterEventRing::Of(state, false);
        if (!ring)
        {
            std::this_thread::yield();
            continue;
        }
        CStream out;
        position = ring->WriteSince(position, out);
        for (const CSlaveEvent& event : ReadAll(Bytes(out.toByteArray())))
            seen.push_back(event);
        std::this_thread::yield();
    }
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_EQ(seen.size(), static_cast<size_t>(producers * each));
    std::vector<int> next(producers + 1, 0);
    for (const CSlaveEvent& event : seen)
    {
        ASSERT_EQ(event.kind, CSlaveEvent::GuiCommand);
        ASSERT_GE(event.command.command, 1);
        ASSERT_LE(event.command.command, producers);
        EXPECT_EQ(Bytes(event.command.info), std::to_string(next[event.command.command]++));
    }
    EXPECT_EQ(CMasterEventRing::Of(state, false)->GetWritePosition(), static_cast<unsigned>(producers * each));
}

TEST_F(CRaceScriptEventsTest, WithoutARingAReaderGetsNothingAndKeepsNoPosition)
{
    const SScriptRun run = Run("getMasterEvent();");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Position(session), nullptr);
}

TEST_F(CRaceScriptEventsTest, ANewReaderStartsAtTheWritePositionThenGetsWhatCameSinceInPushOrder)
{
    CMasterEventRing* ring = CMasterEventRing::Of(state, true);
    ring->Push(Marked(2, "before"));
    EXPECT_EQ(Run("getMasterEvent();").out, "");
    ring->Push(Marked(2, "a"));
    ring->Push(Marked(2, "b"));
    EXPECT_EQ(Marks(ReadAll(Run("getMasterEvent();").out)), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Run("getMasterEvent();").out, "");
}

TEST_F(CRaceScriptEventsTest, SixHundredEventsBetweenTwoReadsGiveTheLast88InPushOrder)
{
    CMasterEventRing* ring = CMasterEventRing::Of(state, true);
    ASSERT_EQ(Run("getMasterEvent();").out, "");
    for (int k = 0; k < 600; ++k)
        ring->Push(Marked(2, std::to_string(k)));
    std::vector<std::string> expected;
    for (int k = 512; k < 600; ++k)
        expected.push_back(std::to_string(k));
    EXPECT_EQ(Marks(ReadAll(Run("getMasterEvent();").out)), expected);
}

TEST_F(CRaceScriptEventsTest, APositionOutsideTheRingSetByAPageStartsANewReader)
{
    CMasterEventRing* ring = CMasterEventRing::Of(state, true);
    for (int k = 0; k < 5; ++k)
        ring->Push(Marked(2, std::to_string(k)));
    for (const char* position : {"700", "512"})
    {
        const SScriptRun set = Run(std::string("setSession('masterEvent','") + position + "');");
        ASSERT_TRUE(set.ok) << (set.errors.empty() ? "" : set.errors[0]);
        ASSERT_NE(Position(session), nullptr);
        EXPECT_EQ(Position(session)->toUInt64(), std::stoull(position));
        EXPECT_EQ(Run("getMasterEvent();").out, "") << position;
        EXPECT_EQ(Position(session)->toUInt64(), ring->GetWritePosition()) << position;
    }
    ring->Push(Marked(2, "later"));
    EXPECT_EQ(Marks(ReadAll(Run("getMasterEvent();").out)), std::vector<std::string>{"later"});
}

TEST_F(CRaceScriptEventsTest, SetMasterEventPushesAnEventThatAnotherSessionReads)
{
    CWebSession other{CString("otherreader")};
    CRaceScript reader{nullptr, &state, &email, &authentication};
    reader.SetSession(&other);
    // Without a ring yet: the reader keeps no position, the push creates the ring.
    EXPECT_EQ(RunAs(reader, "getMasterEvent();").out, "");
    CEvent flag(CEvent::Type(107), T0, 0);
    flag.flagPost = 3;
    SetBytes("data", StreamForm(CSlaveEvent(flag)));
    ASSERT_TRUE(Run("setMasterEvent($data);").ok);
    ASSERT_NE(CMasterEventRing::Of(state, false), nullptr);
    // The first read of the reader starts it after the push; the next push reaches it.
    EXPECT_EQ(RunAs(reader, "getMasterEvent();").out, "");
    ASSERT_TRUE(Run("setMasterEvent($data);").ok);
    const std::vector<CSlaveEvent> events = ReadAll(RunAs(reader, "getMasterEvent();").out);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, CSlaveEvent::TimingEvent);
    EXPECT_EQ(events[0].event.type, 107);
    EXPECT_EQ(events[0].event.flagPost, 3);
}

TEST_F(CRaceScriptEventsTest, SetMasterEventRefusesAWrongCallOrUnreadableDataAndPushesNothing)
{
    SetBytes("junk", CByteArray("\x00\x00\x00\x02\x09\x09", 6));
    const struct
    {
        const char* call;
        const char* error;
    } cases[] = {
        {"setMasterEvent();", "Invalid number of parameters (row="},
        {"setMasterEvent($junk,$junk);", "Invalid number of parameters (row="},
        {"setMasterEvent($junk);", "Extermal function 'setMasterEvent' failed"},
        {"setMasterEvent('');", "Extermal function 'setMasterEvent' failed"},
    };
    for (const auto& c : cases)
    {
        const SScriptRun run = Run(c.call);
        EXPECT_TRUE(run.HasErrorContaining(c.error)) << c.call;
        EXPECT_EQ(CMasterEventRing::Of(state, false), nullptr) << c.call;
    }
}

// ---- Slave events on the master ----

TEST_F(CRaceScriptEventsTest, AKindOnePassingReachesTheEventQueueStampedWithTheMastersTime)
{
    CEvent passing(CEvent::Passing, T0 - 3600000, 0);
    passing.competitorNumber = "12";
    passing.passing.transponder = 4711;
    SetBytes("frame", StreamForm(CSlaveEvent(passing)));
    clock.Set(T0 + 5000);
    const SScriptRun run = Run("handleSlaveEvent($frame);");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "");
    const std::vector<CEvent> events = TakeEvents(queue);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, CEvent::Passing);
    EXPECT_EQ(events[0].time, T0 + 5000);
    EXPECT_EQ(std::string(events[0].competitorNumber.c_str()), "12");
    EXPECT_EQ(events[0].passing.transponder, 4711u);
    EXPECT_TRUE(TakeGuiCommands().empty());
}

TEST_F(CRaceScriptEventsTest, SlaveEventsOfOtherKindsAndUnreadableBytesAreHandled)
{
    SetBytes("command", StreamForm(Marked(CGuiCommand::TakeTime, "7")));
    SetBytes("snapshot", StreamForm(CSlaveEvent(state)));
    SetBytes("junk", CByteArray("\x00\x00\x00\x05\x01", 5));
    ASSERT_TRUE(Run("handleSlaveEvent($command);").ok);
    const std::vector<CGuiCommand> commands = TakeGuiCommands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].command, CGuiCommand::TakeTime);
    EXPECT_EQ(Bytes(commands[0].info), "7");
    for (const char* call : {"handleSlaveEvent($snapshot);", "handleSlaveEvent($junk);", "handleSlaveEvent();"})
    {
        const SScriptRun run = Run(call);
        EXPECT_TRUE(run.ok) << call;
        EXPECT_TRUE(run.errors.empty()) << call;
        EXPECT_TRUE(TakeEvents(queue).empty()) << call;
        EXPECT_TRUE(TakeGuiCommands().empty()) << call;
    }
}

TEST_F(CRaceScriptEventsTest, SlaveFramesAndUnreadableMasterEventsLogTheirLines)
{
    CLogCapture log;
    const CByteArray command = StreamForm(Marked(CGuiCommand::Start, ""));
    SetBytes("command", command);
    SetBytes("junk", CByteArray("\x00\x00\x00\x02\x09\x09", 6));
    ASSERT_TRUE(Run("handleSlaveEvent($command);").ok);
    EXPECT_TRUE(CLogCapture::Contains("Slave event: " + std::to_string(command.count) + " bytes"));
    EXPECT_TRUE(CLogCapture::Contains("Slave event type: 2 "));
    ASSERT_TRUE(Run("handleSlaveEvent($junk);").ok);
    EXPECT_TRUE(CLogCapture::Contains("Slave event: 6 bytes"));
    Run("setMasterEvent($junk);");
    EXPECT_TRUE(CLogCapture::Contains("Error while reading slaveEvent?"));
    EXPECT_TRUE(CLogCapture::Contains("function_setMasterEvent"));
}

// ---- Events and commands ----

TEST_F(CRaceScriptEventsTest, EventTakesAFlaggingPointForFlagTypesAndNeedsANumberForAPassing)
{
    const struct
    {
        const char* call;
        bool queued;
        int type;
        int flagPost;
        const char* number;
    } cases[] = {
        {"event(107,3);", true, 107, 3, ""},
        {"event(100,'2');", true, 100, 2, ""},
        {"event(122,5);", true, 122, 5, ""},
        {"event(123,'44');", true, 123, 0, "44"},
        {"event(99,'8');", true, 99, 0, "8"},
        {"event(11,12);", true, 11, 0, "12"},
        {"event(11,'012');", true, 11, 0, "012"},
        {"event(11,0);", false, 0, 0, ""},
        {"event(11,'');", false, 0, 0, ""},
        {"event(11);", false, 0, 0, ""},
        {"event(11,'00');", false, 0, 0, ""},
        {"event(11,'12a');", false, 0, 0, ""},
        {"event(11,'-3');", false, 0, 0, ""},
    };
    for (const auto& c : cases)
    {
        const SScriptRun run = Run(c.call);
        EXPECT_TRUE(run.ok) << c.call;
        EXPECT_EQ(run.out, "") << c.call;
        const std::vector<CEvent> events = TakeEvents(queue);
        ASSERT_EQ(events.size(), c.queued ? 1u : 0u) << c.call;
        if (!c.queued)
            continue;
        EXPECT_EQ(events[0].type, c.type) << c.call;
        EXPECT_EQ(events[0].flagPost, c.flagPost) << c.call;
        EXPECT_EQ(std::string(events[0].competitorNumber.c_str()), c.number) << c.call;
        EXPECT_NE(events[0].time, 0u) << c.call;
    }
}

TEST_F(CRaceScriptEventsTest, CommandFunctionsReachTheGuiCommandRing)
{
    const struct
    {
        const char* call;
        int code;
        const char* info;
        int flaggingPoint;
    } cases[] = {
        {"guiCommand(2);", 2, "", 0},
        {"guiCommand(13,'',4);", 13, "", 4},
        {"guiCommand(19,'12',0);", 19, "12", 0},
        {"guiCommand(29,'Juniorit \xc3\xa4');", 29, "Juniorit \xc3\xa4", 0},
        {"selectSchedule(17);", 41, "17", 0},
        {"setRunTypeName('Final');", 30, "Final", 0},
        {"setRunningGroup('A');", 29, "A", 0},
    };
    for (const auto& c : cases)
    {
        const SScriptRun run = Run(c.call);
        EXPECT_TRUE(run.ok) << c.call;
        EXPECT_EQ(run.out, "") << c.call;
        const std::vector<CGuiCommand> commands = TakeGuiCommands();
        ASSERT_EQ(commands.size(), 1u) << c.call;
        EXPECT_EQ(commands[0].command, c.code) << c.call;
        EXPECT_EQ(Bytes(commands[0].info), c.info) << c.call;
        EXPECT_EQ(commands[0].flaggingPoint, c.flaggingPoint) << c.call;
    }
}

TEST_F(CRaceScriptEventsTest, SelectFunctionsWithoutExactlyOneArgumentQueueNothing)
{
    for (const char* call : {"selectSchedule();", "selectSchedule(1,2);", "setRunTypeName();",
                             "setRunTypeName('a','b');", "setRunningGroup();", "setRunningGroup('a','b');"})
    {
        const SScriptRun run = Run(call);
        EXPECT_TRUE(run.HasErrorContaining("Invalid number of parameters. (row=")) << call;
        EXPECT_TRUE(TakeGuiCommands().empty()) << call;
    }
}

TEST_F(CRaceScriptEventsTest, AFullGuiCommandRingDropsTheCommandButTheCallSucceeds)
{
    for (unsigned k = 0; k + 1 < CGuiCommandRing::Slots; ++k)
        ASSERT_TRUE(g_guiCommands.Push(CGuiCommand(1)));
    const SScriptRun run = Run("guiCommand(2);");
    EXPECT_TRUE(run.ok);
    EXPECT_TRUE(run.errors.empty());
    const std::vector<CGuiCommand> commands = TakeGuiCommands();
    EXPECT_EQ(commands.size(), CGuiCommandRing::Slots - 1);
    EXPECT_EQ(commands.back().command, 1);
}

// ---- Usage texts ----

TEST(CRaceScriptEventsTexts, HelpModeWritesTheUsageTexts)
{
    CRaceState state;
    struct CProbe : CRaceScript
    {
        using CRaceScript::CRaceScript;
        using CRaceScript::function_event;
        using CRaceScript::function_getMasterEvent;
        using CRaceScript::function_guiCommand;
        using CRaceScript::function_handleSlaveEvent;
        using CRaceScript::function_selectSchedule;
        using CRaceScript::function_sendMail;
        using CRaceScript::function_setMasterEvent;
        using CRaceScript::function_setRunTypeName;
        using CRaceScript::function_setRunningGroup;
    } probe(nullptr, &state, nullptr, nullptr);
    const struct
    {
        CRaceScript::RaceBuiltin function;
        const char* usage;
    } cases[] = {
        {&CProbe::function_getMasterEvent, "getMasterEvent(); POP master events from timing server's raceState. "
                                           "FIFO pointer stored to session variable 'masterEvent'.\n"},
        {&CProbe::function_setMasterEvent, "setMasterEvent(<data>); PUSH master events into current raceState.\n"},
        {&CProbe::function_sendMail,
         "sendMail([from],recipient(s),subject,message); Send html-mail to LF separated recipients.\n"},
        {&CProbe::function_guiCommand, "guiCommand(command,info,flaggingPoint); Transmit GUI-command from "
                                       "web-client to timing application.\n"},
        {&CProbe::function_handleSlaveEvent,
         "handleSlaveEvent(slaveEvent); Receive event from slave and execute it. Look; getMasterEvent();\n"},
        {&CProbe::function_selectSchedule, "selectSchedule(uid); Select schedule row based on uid.\n"},
        {&CProbe::function_setRunTypeName, "setRunTypeName(name); Set current run type based on name.\n"},
        {&CProbe::function_setRunningGroup, "setRunningGroup(name); Set current group based on group name.\n"},
        {&CProbe::function_event, "event(eventType,FP_or_compNo); Push new event into event queue.\n"},
    };
    for (const auto& c : cases)
    {
        CScript::SFunction describe(0);
        CStream out;
        bool handled = false;
        (probe.*c.function)(describe, out, handled);
        EXPECT_FALSE(handled);
        EXPECT_EQ(Bytes(out.toByteArray()), c.usage);
    }
}
} // namespace
