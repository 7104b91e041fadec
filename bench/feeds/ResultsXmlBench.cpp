// The results XML document of 10 saved runs of 40 karts and 30 laps each, against reading the
// same runs back from their summary rows and sorting them, which the document build does first.

#include "common/base/CByteArray.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"
#include "common/feeds/ResultsXml.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"
#include "common/race/CRunType.h"

#include <benchmark/benchmark.h>

namespace
{
// The document grows with the product of these three: 10 x 40 x 30 is 12,000 laps. Both benchmarks
// take their rows from SavedRuns, so a change here moves both.
const unsigned kRuns = 10;
const unsigned kKarts = 40;
const unsigned kLaps = 30;

// Every value comes from the loop indexes or a constant, so each call builds the same rows and the
// two benchmarks work on equal input.
CRows SavedRuns()
{
    CRows rows;
    const unsigned long long start = 1714547107000ULL;
    for (unsigned r = 0; r < kRuns; ++r)
    {
        CRaceState run;
        run.name = "Club cup";
        run.runType.type = r % 4;
        run.runType.name = "Heat";
        run.runType.sorting = CRunType::BestLap;
        run.heat = CString::fromUInt(r + 1);
        run.group = r % 2 ? "Juniors" : "Seniors";
        // The ampersand here cannot stand as it is in XML text, so the timed build has characters
        // to escape as well as to copy.
        run.track = "Home & Away";
        run.length = "1234";
        // Starts lie one hour (3,600,000 ms) apart; the ULL factor makes the product 64 bits wide
        // before it is added.
        run.firstStartTime = start + r * 3600000ULL;
        for (unsigned k = 0; k < kKarts; ++k)
        {
            CLapRecord record;
            record.competitor.number = CString::fromUInt(k + 1);
            record.competitor.firstname = "First";
            record.competitor.surname = CString("O'Driver ") + CString::fromUInt(k);
            record.competitor.classname = k % 3 ? "Rotax" : "Junior";
            record.competitor.transponder_1 = CString::fromUInt(100000 + k);
            record.startReference = run.firstStartTime;
            record.time = run.firstStartTime;
            record.timeline = 1;
            for (unsigned l = 0; l < kLaps; ++l)
            {
                // Laps stay within 58000 to 60999 and differ by kart and lap. For k = 39 the
                // remainder climbs to 2958 at l = 15 and wraps to 59 at l = 16, so that kart's
                // best is 58059 on lap 17, in mid-run.
                const unsigned long long lap = 58000 + (k * 37 + l * 101) % 3000;
                record.laptimes.Append(lap, 1);
                record.leaderLap.Append(1 + (l * 7) % kKarts, 1);
                record.time += lap;
                record.laptime = lap;
                // Zero stands for no best lap yet. The strict comparison keeps the earlier of two
                // equal laps.
                if (record.bestlaptime == 0 || lap < record.bestlaptime)
                {
                    record.bestlaptime = lap;
                    record.bestlap = l + 1;
                }
            }
            record.lap = kLaps;
            run.AppendLapRecord(record);
        }
        rows.AppendCopy(run.toSummaryRow());
    }
    return rows;
}

// The context pointer is ignored, which is why the call can pass nullptr with it.
bool NeverCancelled(void*)
{
    return false;
}

void BM_GenerateResultsXml(benchmark::State& state)
{
    const CRows rows = SavedRuns();
    SResultsXmlEvent event;
    event.eventName = "Spring Cup";
    event.start = "2024-05-01";
    event.end = "2024-05-02";
    CByteArray out;
    for (auto _ : state)
    {
        generateResultsXml(rows, event, out, &NeverCancelled, nullptr);
        benchmark::DoNotOptimize(out.data);
    }
    // The rate counts every iteration at the size of the last document. The cast comes first so
    // that the multiplication is done in 64 bits.
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) * out.count);
    state.counters["document_bytes"] = out.count;
}
BENCHMARK(BM_GenerateResultsXml)->Unit(benchmark::kMillisecond);

// The reading and sorting that the build does before it writes anything.
void BM_LoadAndSortRuns(benchmark::State& state)
{
    const CRows rows = SavedRuns();
    for (auto _ : state)
    {
        for (unsigned i = 0; i < rows.count; ++i)
        {
            // A new state for each row, so that no records or penalties carry over from the run
            // before.
            CRaceState run;
            loadResultRun(rows, i, run);
            run.ApplyPenalties(true);
            CArray<CLapRecord> records;
            benchmark::DoNotOptimize(run.GetLapRecords(records));
        }
    }
}
BENCHMARK(BM_LoadAndSortRuns)->Unit(benchmark::kMillisecond);

} // namespace
