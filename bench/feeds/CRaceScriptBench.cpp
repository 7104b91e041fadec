// getRaceState of 40 and 100 karts, the whole run and after one passing, beside the bare
// CRaceState::toByteArray it wraps; and a page run that calls it, as a WebSocket connection
// does for every frame, counted per second on one core.

#include "common/base/CStream.h"
#include "common/feeds/CRaceScript.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"
#include "common/web/CWebSession.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
const unsigned long long T0 = 1700000000000ULL;

// A started run where every kart has done five laps; the last passing is kart 1's.
class CRun
{
public:
    explicit CRun(unsigned karts) : queue(64), state(&queue)
    {
        clock.Set(T0);
        state.SetClock(&clock);
        state.runType.durationType = CRunType::Minutes;
        state.runType.defaultValue = 30;
        Handle(CEvent(CEvent::RunStart, T0 + 1000, 0));
        unsigned long long at = T0 + 2000;
        for (unsigned lap = 0; lap < 6; ++lap)
            for (unsigned kart = 1; kart <= karts; ++kart)
                Pass(at += 250, kart);
        beforeLast = at;
        Pass(at + 250, 1);
    }

    void Pass(unsigned long long at, unsigned kart)
    {
        CEvent event(CEvent::Passing, at, 0);
        event.passing.transponder = kart;
        event.competitor.datasource = 1;
        event.competitor.uid = CString::fromUInt(kart);
        event.competitor.number = CString::fromUInt(kart);
        event.competitor.transponder_1 = CString::fromUInt(kart);
        event.competitor.firstname = "First";
        event.competitor.surname = CString("Kart") + CString::fromUInt(kart);
        event.decoderInfo.location = 7;
        Handle(event);
    }

    void Handle(const CEvent& event)
    {
        clock.Set(event.time);
        state.handleEvent(event);
    }

    CManualRaceClock clock;
    CEvents queue;
    CRaceState state;
    unsigned long long beforeLast = 0;
};

unsigned long long Since(CRun& run, int afterOnePassing) { return afterOnePassing ? run.beforeLast : 0; }

void BM_ToByteArray(benchmark::State& bench)
{
    CRun run(static_cast<unsigned>(bench.range(0)));
    const unsigned long long since = Since(run, static_cast<int>(bench.range(1)));
    size_t bytes = 0;
    for (auto _ : bench)
    {
        CByteArray out = run.state.toByteArray(since, false);
        bytes = out.count;
        benchmark::DoNotOptimize(out.data);
    }
    bench.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ToByteArray)->Args({40, 0})->Args({40, 1})->Args({100, 0})->Args({100, 1});

// The built-in alone, called as the engine calls it.
class CDirect : public CRaceScript
{
public:
    using CRaceScript::CRaceScript;
    using CRaceScript::function_getRaceState;
};

void BM_GetRaceStateBuiltin(benchmark::State& bench)
{
    CRun run(static_cast<unsigned>(bench.range(0)));
    const unsigned long long since = Since(run, static_cast<int>(bench.range(1)));
    CDirect script(nullptr, &run.state, nullptr, nullptr);
    // A call record with one parameter, as a page call gives it.
    CScript::SFunction call(CString("getRaceState"), nullptr, nullptr);
    CElementNode node(CElement("getRaceState", CTokens::LABEL));
    call.node = &node;
    CAvlThreadSafeTree<CElement, CVariant> variables;
    call.variables = &variables;
    call.parameters.Append(CTypeValue<CElement, CElementNode*>(CElement("since", CTokens::VARIABLE), nullptr), 1);
    variables[CElement("since", CTokens::VARIABLE)] = CVariant(since);
    size_t bytes = 0;
    for (auto _ : bench)
    {
        CStream out;
        bool handled = false;
        script.function_getRaceState(call, out, handled);
        bytes = out.toByteArray().count;
        benchmark::DoNotOptimize(handled);
    }
    bench.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GetRaceStateBuiltin)->Args({40, 0})->Args({40, 1})->Args({100, 0})->Args({100, 1});

// A loaded page run again and again, the frame time given in a variable: one run is one frame
// of a connection.
void BM_PageRun(benchmark::State& bench)
{
    CRun run(static_cast<unsigned>(bench.range(0)));
    const unsigned long long since = Since(run, static_cast<int>(bench.range(1)));
    CWebSession session(CString("bench"));
    CRaceScript script(nullptr, &run.state, nullptr, nullptr);
    script.SetSession(&session);
    script.GetVariables()[CElement("t", CTokens::VARIABLE)] = CVariant(CString::fromUInt64(since));
    if (!script.Load(CString("$frame = getRaceState($t); if ($frame != '') { $sent = $t; }")))
    {
        bench.SkipWithError("page did not load");
        return;
    }
    for (auto _ : bench)
    {
        CStream out;
        benchmark::DoNotOptimize(script.Run(out));
    }
    bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_PageRun)->Args({40, 0})->Args({40, 1})->Args({100, 0})->Args({100, 1});
} // namespace
