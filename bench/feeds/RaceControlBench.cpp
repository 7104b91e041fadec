// What the control rule costs a request: the server's check of a request without a key, with
// the right Bearer key and with a logged-in same-origin POST, and a page's hasControl() on a
// logged-in session, beside a plain page run of a small page on the same interpreter.

#include "common/base/CSocket.h"
#include "common/base/CStream.h"
#include "common/feeds/CRaceScript.h"
#include "common/feeds/RaceControl.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceState.h"
#include "common/web/CWebSession.h"

#include <benchmark/benchmark.h>

namespace
{
const char kKey[] = "bench-control-key-01";

SControlRequest Plain()
{
    SControlRequest r;
    r.peer = "10.0.0.5";
    r.method = "get";
    r.host = "timing.local:8080";
    return r;
}

void BM_CheckWithoutKey(benchmark::State& state)
{
    CControlKey key;
    key.Set(CString(kKey));
    const SControlRequest request = Plain();
    for (auto _ : state)
        benchmark::DoNotOptimize(racecontrol::CheckRequest(request, key));
}
BENCHMARK(BM_CheckWithoutKey);

void BM_CheckWithBearerKey(benchmark::State& state)
{
    CControlKey key;
    key.Set(CString(kKey));
    SControlRequest request = Plain();
    request.hasAuthorization = true;
    request.authorization = CString("Bearer ") + CString(kKey);
    for (auto _ : state)
        benchmark::DoNotOptimize(racecontrol::CheckRequest(request, key));
}
BENCHMARK(BM_CheckWithBearerKey);

void BM_CheckSameOriginPost(benchmark::State& state)
{
    CControlKey key;
    key.Set(CString(kKey));
    SControlRequest request = Plain();
    request.method = "post";
    request.hasOrigin = true;
    request.origin = "http://timing.local:8080";
    for (auto _ : state)
        benchmark::DoNotOptimize(racecontrol::CheckRequest(request, key));
}
BENCHMARK(BM_CheckSameOriginPost);

// A connected page on a logged-in session, run again as a connection runs it.
class CPage
{
public:
    explicit CPage(const char* text) : queue(64), race(&queue), page(&connection, &race, nullptr, nullptr)
    {
        key.Set(CString(kKey));
        SControlRequest request = Plain();
        request.method = "post";
        request.hasOrigin = true;
        request.origin = "http://timing.local:8080";
        page.SetControl(racecontrol::AssessRequest(request, key), &key);
        session.SetControlLogin(key.Digest());
        page.SetSession(&session);
        page.Load(CString(text));
    }

    bool Run()
    {
        CStream out;
        return page.Run(out);
    }

    CControlKey key;
    CSocket connection;
    CEvents queue;
    CRaceState race;
    CWebSession session{CString("benchsession")};
    CRaceScript page;
};

void BM_PlainPageRun(benchmark::State& state)
{
    CPage page("'run ' getRaceNumber() '|' getRunState()");
    for (auto _ : state)
        benchmark::DoNotOptimize(page.Run());
}
BENCHMARK(BM_PlainPageRun);

void BM_PageRunWithHasControl(benchmark::State& state)
{
    CPage page("'run ' getRaceNumber() '|' getRunState() '|' hasControl()");
    for (auto _ : state)
        benchmark::DoNotOptimize(page.Run());
}
BENCHMARK(BM_PageRunWithHasControl);
} // namespace
