// A 24-hour race of 100 karts on 45 s laps over three timelines (575,000 passings) through the
// whole main window with its event database in a real file: the passings go through the event
// pump into the engine, the log and the log view as fast as they take them (a round of the field,
// 300 passings, a tick; the race clock follows the passings, nothing waits for the wall clock).
// After 1 %, 10 %, 50 % and 100 % of the race: the pump's tick with one passing queued, the
// process's resident size, and the recovery after a crash ("Recover crashed race?" answered Yes,
// from the recovery file and the log as a new start finds them, to the decoders started again)
// with the recovered state's stream form held to the one before (all but the records' change
// stamps, which the replay sets to the recovery's time). Offscreen, in a home folder of
// its own. Run with --benchmark_filter=EnduranceWindow/4; one iteration is one whole race.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "bench/timing/TimingBenchKit.h"
#include "common/base/CFile.h"
#include "common/base/CStream.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/decoders/CDecoderSettings.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceClock.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/FolderPaths.h"
#include "common/widgets/SettingsStore.h"
#include "timing/window/CApplication.h"
#include "timing/dialogs/CLogView.h"
#include "ui_CApplication.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMetaObject>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <queue>
#include <string>
#include <vector>

namespace
{

const unsigned long long kT0 = 1714816800000ull;
const unsigned kKarts = 100;
const unsigned kTimelines = 3;
const unsigned long long kEvents = 1ull * kKarts * kTimelines * 1920;
const double kShares[4] = {0.01, 0.10, 0.50, 1.00};

class CYesDialogs : public CQuietDialogs
{
public:
    QMessageBox::StandardButton question(QWidget*, const QString&, const QString&,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        return QMessageBox::Yes;
    }
};

double ResidentMB()
{
    FILE* f = fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    double kb = 0;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "VmRSS: %lf kB", &kb) == 1)
            break;
    fclose(f);
    return kb / 1024.0;
}

// What differs between two race-state forms: the header's fields named, then the first
// records that differ, with their laps, times, places and bests. Empty when they are equal.
std::string Differences(const CByteArray& a, const CByteArray& b)
{
    CRaceState x;
    CRaceState y;
    {
        CStream in(a, 0);
        x.Read(in);
    }
    {
        CStream in(b, 0);
        y.Read(in);
    }
    std::string out;
    auto field = [&out](const char* name, unsigned long long u, unsigned long long v) {
        if (u != v)
            out += std::string(name) + " " + std::to_string(u) + "/" + std::to_string(v) + "; ";
    };
    field("runNumber", x.runNumber, y.runNumber);
    field("runState", x.runState, y.runState);
    field("bestLapTime", x.bestLapTime, y.bestLapTime);
    field("flag", static_cast<unsigned>(x.flag), static_cast<unsigned>(y.flag));
    field("lights", static_cast<unsigned>(x.lights), static_cast<unsigned>(y.lights));
    field("firstStartTime", x.firstStartTime, y.firstStartTime);
    field("stopTime", x.stopTime, y.stopTime);
    field("raceTime", x.raceTime, y.raceTime);
    field("receivedRunningTime", x.receivedRunningTime, y.receivedRunningTime);
    field("finishLap", x.finishLap, y.finishLap);
    field("records", x.lapRecords.Count(), y.lapRecords.Count());
    field("runType.defaultValue", x.runType.defaultValue, y.runType.defaultValue);
    unsigned shown = 0;
    for (unsigned i = 0; i < x.lapRecords.Count() && i < y.lapRecords.Count() && shown < 3; ++i)
    {
        const CLapRecord& r = x.lapRecords[i];
        const CLapRecord& q = y.lapRecords[i];
        CStream one;
        CStream two;
        r.Write(one);
        q.Write(two);
        const CByteArray* u = one.GetByteArray();
        const CByteArray* v = two.GetByteArray();
        if (u->count == v->count && std::equal(u->data, u->data + u->count, v->data))
            continue;
        ++shown;
        out += "record " + std::to_string(i) + ": ";
        field("ruid", r.ruid, q.ruid);
        field("lap", r.lap, q.lap);
        field("time", r.time, q.time);
        field("pos", r.pos, q.pos);
        field("timestamp", r.timestamp, q.timestamp);
        field("bestlaptime", r.bestlaptime, q.bestlaptime);
        field("average", r.average, q.average);
        field("laptimes", r.laptimes.count, q.laptimes.count);
        field("passingTimes", r.passingTimes.count, q.passingTimes.count);
        field("diff", r.diff, q.diff);
        field("gap", r.gap, q.gap);
        field("flag", static_cast<unsigned>(r.flag), static_cast<unsigned>(q.flag));
        field("onTrack", r.onTrack, q.onTrack);
        field("inPit", r.inPit, q.inPit);
        field("speed", static_cast<unsigned long long>(r.speed * 1000), static_cast<unsigned long long>(q.speed * 1000));
        field("lapStart", r.lapStart, q.lapStart);
        field("startReference", r.startReference, q.startReference);
        field("theoreticalbest", r.theoreticalbest, q.theoreticalbest);
        field("sectors", r.sectors.count, q.sectors.count);
        field("positions", r.positions.count, q.positions.count);
        out += "| ";
    }
    if (out.empty() && !(a.count == b.count && std::equal(a.data, a.data + a.count, b.data)))
        out = "bytes differ elsewhere";
    return out;
}

// The form with every record's change stamp cleared: the replay stamps every rebuilt record
// with the time of the recovery on purpose, so that display copies ask for all of them again.
CByteArray WithoutChangeStamps(const CByteArray& form, CRaceClock& clock)
{
    CRaceState read;
    read.SetClock(&clock);
    CStream in(form, 0);
    read.Read(in);
    for (unsigned i = 0; i < read.lapRecords.Count(); ++i)
        read.lapRecords[i].timestamp = 0;
    return read.toByteArray(0, false);
}

double Ms(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The karts' passings in time order: laps of 45 s give or take two seconds, timelines 1 and 2
// the intermediates, 0 the line.
class CPassings
{
public:
    CPassings()
    {
        for (unsigned k = 0; k < kKarts; ++k)
            m_next.push(SNext{kT0 + 2000 + k * 300ull, k, 0, 0});
    }
    CEvent Next()
    {
        const SNext n = m_next.top();
        m_next.pop();
        CEvent event(CEvent::Passing, n.at, 0);
        event.decoderInfo = CEvent::SDecoderInfo(5, 7, n.timeline, 0, 0);
        event.passing = CPassing(100000ull + n.kart, 0, 3);
        SNext following = n;
        following.at += (43000 + ((n.kart * 7919ull + n.lap * 104729ull) % 4000)) / kTimelines;
        following.timeline = (n.timeline + 1) % kTimelines;
        if (following.timeline == 0)
            ++following.lap;
        m_next.push(following);
        return event;
    }

private:
    struct SNext
    {
        unsigned long long at;
        unsigned kart;
        unsigned timeline;
        unsigned lap;
        bool operator<(const SNext& other) const { return at > other.at; }
    };
    std::priority_queue<SNext> m_next;
};

void BM_EnduranceWindow(benchmark::State& state)
{
    BenchApp();
    const double startMB = ResidentMB();
    const std::string home = BenchHome("/tmp/lw_endurance_bench_XXXXXX");
    CYesDialogs dialogs;
    setDialogHandler(&dialogs);
    CManualRaceClock clock{kT0};
    std::unique_ptr<CApplication> window = std::make_unique<CApplication>();
    window->stopTimers();
    window->startingUp = false;
    window->raceState.SetClock(&clock);
    g_decoderEvents.Clear();
    CDecoderSettings simulator;
    simulator.type = DecoderSimulator;
    simulator.location = LocationTimingLine;
    simulator.simuMinLaptime = 45;
    simulator.simuTimelines = 1;
    simulator.simuTransponders = 1;
    window->storeDecoder(-1, simulator, false);
    window->form().decodersRunning->setChecked(true); // the start leaves the decoders alone
    const double windowMB = ResidentMB();
    for (auto _ : state)
    {
        QMetaObject::invokeMethod(window.get(), "on_start_clicked");
        {
            // A timed run of 24 hours and a half, as the start's recovery file holds it.
            CEnterScope lock(window->raceState, "bench");
            window->raceState.runType.durationType = CRunType::Minutes;
            window->raceState.runType.defaultValue = 24 * 60 + 30;
        }
        SaveFile(UserFolderPath(CString("settings/raceState.bin")), window->raceState.toByteArray(0, false));
        CPassings passings;
        unsigned long long fed = 0;
        double feedSeconds = 0;
        for (int size = 0; size < state.range(0); ++size)
        {
            const double share = kShares[size];
            const std::string name = "at" + std::to_string(static_cast<int>(share * 100)) + "pct";
            const unsigned long long target = static_cast<unsigned long long>(share * kEvents);
            const auto feedStart = std::chrono::steady_clock::now();
            unsigned long long last = kT0;
            while (fed < target)
            {
                for (unsigned i = 0; i < kKarts * kTimelines && fed < target; ++i, ++fed)
                {
                    const CEvent event = passings.Next();
                    last = event.time;
                    g_decoderEvents.Push(event);
                }
                clock.Set(last);
                window->flushDecoderEvents();
            }
            feedSeconds += Ms(feedStart) / 1000.0;
            // The pump's tick with one passing, 21 times (the last ones count toward the race).
            std::vector<double> ticks;
            for (int k = 0; k < 21; ++k, ++fed)
            {
                const CEvent event = passings.Next();
                g_decoderEvents.Push(event);
                clock.Set(event.time);
                const auto start = std::chrono::steady_clock::now();
                window->flushDecoderEvents();
                ticks.push_back(Ms(start));
            }
            std::sort(ticks.begin(), ticks.end());
            state.counters[name + "_tick_p50_ms"] = ticks[ticks.size() / 2];
            state.counters[name + "_tick_max_ms"] = ticks.back();
            state.counters[name + "_rss_mb"] = ResidentMB();
            state.counters[name + "_log_rows"] = window->form().log->GetRowCount();

            // The crash: the decoders stop where they are; the recovery file and the log stay.
            window->form().decodersStopped->setChecked(true);
            QMetaObject::invokeMethod(window.get(), "on_decodersStopped_clicked");
            const CByteArray before = WithoutChangeStamps(window->raceState.toByteArray(0, false), clock);
            double best = 1e30;
            double worst = 0;
            bool equal = true;
            for (int r = 0; r < 3; ++r)
            {
                const auto start = std::chrono::steady_clock::now();
                window->recoverRaceState();
                const double ms = Ms(start);
                best = std::min(best, ms);
                worst = std::max(worst, ms);
                const CByteArray after = WithoutChangeStamps(window->raceState.toByteArray(0, false), clock);
                const bool same = after.count == before.count && std::equal(before.data, before.data + before.count, after.data);
                if (!same && equal)
                    fprintf(stderr, "%s: recovered state differs: %s\n", name.c_str(), Differences(before, after).c_str());
                equal = equal && same;
                window->form().decodersStopped->setChecked(true);
                QMetaObject::invokeMethod(window.get(), "on_decodersStopped_clicked");
                g_decoderEvents.Clear();
            }
            state.counters[name + "_recover_min_ms"] = best;
            state.counters[name + "_recover_max_ms"] = worst;
            state.counters[name + "_recovered_equal"] = equal ? 1 : 0;
            state.counters[name + "_state_bytes"] = static_cast<double>(before.count);
            state.counters[name + "_rss_after_mb"] = ResidentMB();
            fprintf(stderr, "%s: %llu fed, rss %.0f MB, recovery %.0f-%.0f ms, equal %d\n", name.c_str(), fed,
                    ResidentMB(), best, worst, equal ? 1 : 0);
            window->form().decodersRunning->setChecked(true);
        }
        state.counters["feed_s"] = feedSeconds;
    }
    state.counters["start_mb"] = startMB;
    state.counters["window_mb"] = windowMB;
    g_decoderEvents.Clear();
    window.reset();
    setDialogHandler(nullptr);
    std::system(("rm -rf '" + home + "'").c_str());
}
// The argument is how many of the four sizes the race is driven through: /1 stops after 1 %.
BENCHMARK(BM_EnduranceWindow)->Arg(1)->Arg(4)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
