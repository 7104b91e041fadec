// The RMonitor stream reader on the recorded endurance session (about 16,000 records), as fast
// as its clock seam lets it go, with the pump applying its events to a race state; beside it the
// independent Python parser reading the same file. Counters: records per second and the longest
// single record, which bounds the longest hold of the race state's lock.

#include "common/decoders/CDecoderFactory.h"
#include "common/decoders/CRMonitorFeedReader.h"
#include "common/decoders/RemoteCommands.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
const std::string kDir = LW_RMONITOR_DIR;

bool Take(int, const CString&) { return true; }

std::vector<CString> Lines()
{
    std::ifstream in(kDir + "/../data/rmonitor/endurance_session.txt", std::ios::binary);
    std::vector<CString> lines;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            lines.push_back(CString(line.c_str()));
    return lines;
}

void BM_RMonitorReaderEndurance(benchmark::State& state)
{
    static const std::vector<CString> lines = Lines();
    SetRemoteCommandSink(&Take);
    CRMonitorFeedReader::STimings timings;
    timings.clearPauseMs = 0;
    CDecoderSettings settings;
    settings.type = DecoderRMonitorReader;
    double longest = 0;
    for (auto _ : state)
    {
        CManualRaceClock clock(1700000000000ull);
        CRaceState raceState;
        raceState.SetClock(&clock);
        CEvents queue;
        CRMonitorFeedReader reader(&raceState, &queue, settings, 0, timings);
        reader.SetClock(&clock);
        CEvent event;
        for (const CString& line : lines)
        {
            if (line.GetAt(1).Value() == 'F')
                clock.Advance(1000);
            const auto begin = std::chrono::steady_clock::now();
            reader.HandleRecord(line);
            const double us =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
            if (us > longest)
                longest = us;
            while (queue.Pop(event))
                raceState.handleEvent(event);
        }
    }
    SetRemoteCommandSink(nullptr);
    state.SetItemsProcessed(static_cast<long long>(state.iterations() * lines.size()));
    state.counters["longest_record_us"] = longest;
}
BENCHMARK(BM_RMonitorReaderEndurance)->Unit(benchmark::kMillisecond);

// rmonitor.py parsing the same file, interpreter start included.
void BM_PythonParserEndurance(benchmark::State& state)
{
    static const size_t count = Lines().size();
    const std::string command = "/usr/bin/python3 " + kDir + "/rmonitor.py " + kDir +
                                "/../data/rmonitor/endurance_session.txt > /dev/null";
    for (auto _ : state)
    {
        const auto begin = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("rmonitor.py failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    state.SetItemsProcessed(static_cast<long long>(state.iterations() * count));
}
BENCHMARK(BM_PythonParserEndurance)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace
