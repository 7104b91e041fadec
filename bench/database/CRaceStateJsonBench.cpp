// The race state's JSON form with details for 40 karts of 30 laps (the document a saved run
// or an upload writes), beside nlohmann-json building and writing a document of the same
// members, and the reading of that document back into a race state.

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

#include "bench/database/RaceStateSample.h"
#include "common/base/CByteArray.h"
#include "common/race/CRaceState.h"

namespace
{

// Both writers take their sizes from these two constants, so the documents grow together: 40
// records of 30 laps give 1200 entries for each array kept by lap.
const unsigned int Karts = 40;
const unsigned int Laps = 30;

// The state is filled once, before timing; a run covers only the conversion to JSON, including the
// allocation of a new byte array.
void BM_RaceStateToJsonWithDetails(benchmark::State& bench)
{
    CRaceState state;
    FillRaceState(state, Karts, Laps);
    size_t bytes = 0;
    for (auto _ : bench)
    {
        CByteArray json = state.toJson(0, true, true, 0);
        // The state does not change between runs, so the size of the last document stands for them
        // all.
        bytes = json.count;
        benchmark::DoNotOptimize(json.data);
    }
    bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations() * bytes));
    // Reports the size of one document beside the throughput. BM_NlohmannSameDocument sets the
    // same counter, which shows how close the two documents are in length.
    bench.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RaceStateToJsonWithDetails)->Unit(benchmark::kMillisecond);

// The same members and values built and dumped by nlohmann-json.
void BM_NlohmannSameDocument(benchmark::State& bench)
{
    size_t bytes = 0;
    for (auto _ : bench)
    {
        // ordered_json writes the members in the order they were added, where the plain json type
        // would sort them by key.
        nlohmann::ordered_json doc;
        // Indexing a null value with a key turns it into an object and adds the member, so no
        // object has to be made first.
        auto& header = doc["header"];
        header["version"] = "3";
        header["number"] = 1;
        header["lapRecordCount"] = Karts;
        header[""] = "Final A";
        header["type"] = 8;
        header["typename"] = "Final";
        header["start"] = "2023-11-14 23:13:20";
        header["stop"] = "2023-11-14 23:43:20";
        header["laps"] = Laps;
        // The loops over key lists give several members one fixed value: the names differ, the
        // contents do not.
        for (const char* key : {"duration", "dtype", "sorting"})
            header[key] = 1;
        for (const char* key : {"track", "length", "name", "group", "heat"})
            header[key] = "x";
        auto& records = doc["records"];
        for (unsigned int k = 0; k < Karts; ++k)
        {
            // The keys run from record_0 to record_39.
            auto& r = records["record_" + std::to_string(k)];
            r["pos"] = k;
            for (const char* key : {"transponder", "number", "nationality"})
                r[key] = "100000";
            r["datasource"] = 1;
            for (const char* key : {"uid", "regid", "driver", "chassis", "engine", "class", "group"})
                r[key] = "First Surname";
            r["grid"] = k + 1;
            r["time"] = "30:00:000";
            r["lap"] = Laps;
            r["timeline"] = "3000";
            r["location"] = "1";
            r["laptime"] = "01:00:037";
            r["bestlap"] = 3;
            for (const char* key : {"bestlaptime", "sbestlaptime", "firstname", "surname", "license"})
                r[key] = "01:00:037";
            r["posinclass"] = 1;
            r["club"] = "Club";
            r["team"] = "Team";
            r["gridpenalty"] = 0;
            r["timepenalty"] = 0;
            for (const char* key : {"penalty", "gap", "diff", "theoreticalbest"})
                r[key] = "01:000";
            auto& laptimes = r["laptimes"] = nlohmann::ordered_json::array();
            auto& positions = r["positions"] = nlohmann::ordered_json::array();
            auto& leaders = r["leaderLap"] = nlohmann::ordered_json::array();
            for (unsigned int l = 0; l < Laps; ++l)
            {
                laptimes.push_back("01:00:037");
                positions.push_back(k + 1);
                leaders.push_back(l + 1);
            }
            // A braced list of plain values becomes a JSON array. nlohmann-json makes an object of
            // such a list only when each element is itself a pair that starts with a string.
            r["bestsectors"] = {"20:100", "20:101", "20:102"};
            r["bestsectorlap"] = {1, 2, 3};
        }
        // Without an indent argument dump writes the compact form, with no line breaks or padding.
        // Building the tree and writing it are both inside the measured time.
        std::string text = doc.dump();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations() * bytes));
    bench.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_NlohmannSameDocument)->Unit(benchmark::kMillisecond);

// Reads the document BM_RaceStateToJsonWithDetails measures, made by the same toJson call once
// before timing.
void BM_RaceStateFromJson(benchmark::State& bench)
{
    CRaceState state;
    FillRaceState(state, Karts, Laps);
    const CByteArray json = state.toJson(0, true, true, 0);
    for (auto _ : bench)
    {
        // A new state for each run, so nothing read earlier is still there. Building and
        // destroying it counts as part of the reading.
        CRaceState read;
        benchmark::DoNotOptimize(read.fromJson(json));
    }
    // The rate is in bytes of input, which makes it comparable with the writing cases.
    bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations() * json.count));
}
BENCHMARK(BM_RaceStateFromJson)->Unit(benchmark::kMillisecond);

} // namespace
