// Browser CPU of the TV and LED boards: a race web server on 127.0.0.1 with a run of 40 karts
// of 20 minutes that takes a passing about every 0.85 s (a lap of about 34 s each, the
// remaining time counting down), and Debian's headless chromium showing one board for 60 s. The counters are the page's main-thread times over those
// 60 s from Chromium's own metrics (task = everything the page's thread did; script, layout
// and style are parts of it), in ms, and the answer frames the board received.

#include "common/base/CFile.h"
#include "common/feeds/CRaceServer.h"
#include "common/race/CEvent.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"
#include "common/race/CRunType.h"

#include "bench/BenchKit.h"

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace
{
const unsigned long long T0 = 1760000000000ULL;
const std::string kData = LW_FEEDS_FAKES_DIR;
const std::string kResources = kData + "/../../../resources";
const int kSeconds = 60;
const unsigned kKarts = 40;

bool ReadRepositoryResource(const CString& path, CByteArray& out)
{
    CString name(path);
    const std::string text = name.c_str(0);
    if (text.compare(0, 2, ":/") != 0 || text.find("..") != std::string::npos)
        return false;
    return ReadDiskFile(CString((kResources + text.substr(1)).c_str()), out);
}

using benchkit::Output;

double Field(const std::string& line, const std::string& name)
{
    const size_t at = line.find(name + "=");
    return at == std::string::npos ? -1 : std::stod(line.substr(at + name.size() + 1));
}

class CRace
{
public:
    CRace() : state(&queue)
    {
        clock.Set(T0);
        state.SetClock(&clock);
        state.runType.name = "Final";
        state.runType.durationType = CRunType::Minutes;
        state.runType.defaultValue = 20;
        state.name = "Final A";
        Handle(CEvent(CEvent::RunStart, T0 + 1000, 0));
        for (unsigned kart = 1; kart <= kKarts; ++kart)
            Pass(2000 + kart * 200, kart);
    }

    void Pass(unsigned long long at, unsigned kart)
    {
        CEvent event(CEvent::Passing, T0 + at, 0);
        event.passing.transponder = kart;
        event.competitor.datasource = 1;
        event.competitor.uid = CString::fromUInt(kart);
        event.competitor.number = CString::fromUInt(kart);
        event.competitor.transponder_1 = CString::fromUInt(kart);
        event.competitor.firstname = CString("Driver");
        event.competitor.surname = CString(("Number " + std::to_string(kart)).c_str());
        event.decoderInfo.location = 7;
        Handle(event);
    }

    void Handle(const CEvent& event)
    {
        if (event.time > clock.NowMs())
            clock.Set(event.time);
        state.handleEvent(event);
    }

    CEvents queue{64};
    CManualRaceClock clock;
    CRaceState state;
};

void BM_BoardBrowserCpu(benchmark::State& st, const char* page)
{
    if (access("/usr/bin/chromium", X_OK) != 0 ||
        access((kData + "/../../node_modules/playwright-core/package.json").c_str(), R_OK) != 0)
    {
        st.SkipWithError("chromium or playwright-core missing (scripts/setup installs them)");
        return;
    }
    SetResourceReader(&ReadRepositoryResource);
    CRace race;
    CRaceServer server(&race.state, CString(":"), CString(), CString(), CString(), 0);
    std::atomic<bool> running{true};
    // The race clock runs with the wall clock (so the remaining time counts down), and the
    // next kart in turn passes every 850 ms: 34 s a lap.
    std::thread feeder([&] {
        unsigned long long at = 2000 + kKarts * 200;
        unsigned kart = 0;
        unsigned long long sincePassing = 0;
        while (running.load())
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            at += 50;
            sincePassing += 50;
            if (sincePassing >= 850)
            {
                sincePassing = 0;
                race.Pass(at, kart % kKarts + 1);
                ++kart;
            }
            else
                race.clock.Set(T0 + at);
        }
    });
    std::string line;
    for (auto _ : st)
        line = Output("/usr/bin/node " + kData + "/boards_cpu.js " + std::to_string(server.GetPort()) + " '" + page +
                      "' " + std::to_string(kSeconds) + " 2>&1");
    running.store(false);
    feeder.join();
    SetResourceReader(nullptr);
    if (Field(line, "task") < 0)
    {
        st.SkipWithError(line.c_str());
        return;
    }
    for (const char* name : {"task", "script", "layout", "style", "frames", "rows"})
        st.counters[name] = Field(line, name);
    st.counters["task_per_s"] = Field(line, "task") / kSeconds;
}
BENCHMARK_CAPTURE(BM_BoardBrowserCpu, tv, "/web/tv.script?rows=40")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BoardBrowserCpu, tv_marquee, "/web/tv.script?view=marquee&rows=40")
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BoardBrowserCpu, led, "/web/led.script?rows=20")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
} // namespace
