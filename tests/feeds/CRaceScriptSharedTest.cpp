// The race functions where they meet other threads and outside objects: the page's connection,
// a race state that the event pump changes while pages read it, and the run-type list that the
// main window replaces while pages look names up.

#include "common/base/CSocket.h"
#include "common/base/CStream.h"
#include "common/feeds/CRaceScript.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"
#include "tests/base/LogCapture.h"
#include "tests/script/ScriptRun.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace
{
// Drives CRaceScript while something outside it changes or is absent. In both threaded tests a
// reader thread loads one script and runs it in a loop while the test's own thread does the
// writing. The threads share the race state or the run-type list and report through atomic flags
// and counters, whose totals are checked after join.
const unsigned long long T0 = 1700000000000ULL;

TEST(CRaceScriptConnection, SocketStatusIsTrueOnlyForALiveConnection)
{
    CLogCapture capture;
    CEvents queue(8);
    CRaceState state(&queue);

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    CSocket alive(pair[0], 0);
    CSocket closed;

    // A closed or null connection is no script error: the run stays ok and the output is empty,
    // not "false". Only the logged line tells the two cases apart.
    struct
    {
        const char* name;
        CSocket* connection;
        const char* out;
        const char* line;
    } cases[] = {
        {"Alive", &alive, "true", nullptr},
        {"Closed", &closed, "", "Socket not alive."},
        {"None", nullptr, "", "Socket not defined?"},
    };
    for (const auto& c : cases)
    {
        CLogCapture::ClearTexts();
        CRaceScript script(c.connection, &state, nullptr, nullptr);
        const SScriptRun run = RunText(script, "getSocketStatus();");
        EXPECT_TRUE(run.ok) << c.name;
        EXPECT_EQ(run.out, c.out) << c.name;
        if (c.line)
        {
            EXPECT_TRUE(CLogCapture::Contains(c.line)) << c.name;
        }
    }
    close(pair[1]);
}

// Pages read the stream form while the pump applies passings: every frame reads back whole.
TEST(CRaceScriptConcurrent, FramesReadBackWholeWhileTheRunChanges)
{
    CManualRaceClock clock(T0);
    CEvents queue(64);
    CRaceState state(&queue);
    state.SetClock(&clock);
    state.runType.durationType = CRunType::Minutes;
    state.runType.defaultValue = 30;
    state.handleEvent(CEvent(CEvent::RunStart, T0 + 1000, 0));

    std::atomic<bool> done{false};
    std::atomic<unsigned> frames{0};
    std::atomic<unsigned> broken{0};
    std::thread reader([&] {
        CRaceScript script(nullptr, &state, nullptr, nullptr);
        // A since of 0 asks for the full state rather than the latest changes, so frames grow as
        // karts are added.
        script.GetVariables()[CElement("t", CTokens::VARIABLE)] = CVariant(CString("0"));
        if (!script.Load(CString("getRaceState($t);")))
        {
            // Returning here leaves frames at 0, so a script that does not load fails both final
            // checks. The writer never waits for frames, so it cannot hang.
            broken = 1;
            return;
        }
        // The second condition forces at least one frame even when the writer finishes before this
        // thread gets going.
        while (!done.load() || frames.load() == 0)
        {
            CStream out;
            script.Run(out);
            const CByteArray bytes = out.toByteArray();
            CRaceState back;
            CStream in(bytes, 0);
            if (!back.Read(in))
                ++broken;
            ++frames;
        }
    });
    unsigned long long at = T0 + 2000;
    // The 400 passings are 100 ms apart and cycle through 20 karts: k = 0, 20, 40 and so on carry
    // transponder 1. Each kart passes 20 times, and repeated passings must update its record,
    // which leaves 20 records.
    for (unsigned k = 0; k < 400; ++k)
    {
        CEvent event(CEvent::Passing, at += 100, 0);
        event.passing.transponder = 1 + k % 20;
        event.competitor.number = CString::fromUInt(1 + k % 20);
        event.competitor.transponder_1 = event.competitor.number;
        clock.Set(event.time);
        state.handleEvent(event);
    }
    done = true;
    reader.join();
    EXPECT_GT(frames.load(), 0u);
    EXPECT_EQ(broken.load(), 0u);
    EXPECT_EQ(state.GetLapRecordCount(), 20u);
}

// The main window replaces the run types while pages look them up by name.
TEST(CRaceScriptConcurrent, RunTypeLookupsSeeAWholeList)
{
    CEvents queue(8);
    CRaceState state(&queue);
    CArray<CRunType> first, second;
    CRunType type;
    type.name = "Final";
    type.defaultValue = 10;
    first.Append(type, 1);
    type.defaultValue = 20;
    // "Final" is entry 0 of a one-entry list and entry 3 of a four-entry list, with different
    // default values, so a lookup that mixed the two lists could match neither JSON text.
    second.Append(CRunType(), 3);
    second.Append(type, 1);
    CByteArray jsonFirst, jsonSecond;
    ASSERT_TRUE(first.data[0].toJson(jsonFirst, true));
    ASSERT_TRUE(second.data[3].toJson(jsonSecond, true));
    RunTypeList().Set(first);

    std::atomic<bool> done{false};
    std::atomic<unsigned> lookups{0};
    std::atomic<unsigned> wrong{0};
    std::thread reader([&] {
        CRaceScript script(nullptr, &state, nullptr, nullptr);
        if (!script.Load(CString("getRunType('FINAL');")))
        {
            wrong = 1;
            return;
        }
        while (!done.load() || lookups.load() == 0)
        {
            const SScriptRun run = RunLoaded(script);
            if (run.out != Bytes(jsonFirst) && run.out != Bytes(jsonSecond))
                ++wrong;
            ++lookups;
        }
    });
    for (unsigned k = 0; k < 2000; ++k)
        RunTypeList().Set(k % 2 ? first : second);
    done = true;
    reader.join();
    // This must follow join, because the reader would count the empty answer of an emptied list as
    // wrong. It also keeps these types out of later tests.
    RunTypeList().Set(CArray<CRunType>());
    EXPECT_GT(lookups.load(), 0u);
    EXPECT_EQ(wrong.load(), 0u);
}
} // namespace
