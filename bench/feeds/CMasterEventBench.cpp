// The master's side of its slaves: one 100 ms pass of 50 master-mode connections that each read
// the master events pushed since their last pass, and one 1 KB slave frame executed on the
// master, a timing event into the event queue or a GUI command into the ring.

#include "common/base/CStream.h"
#include "common/feeds/CGuiCommandRing.h"
#include "common/feeds/CMasterEventRing.h"
#include "common/feeds/CRaceScript.h"
#include "common/feeds/CSlaveEvent.h"
#include "common/race/CEvent.h"
#include "common/race/CEvents.h"
#include "common/race/CRaceState.h"
#include "common/web/CWebSession.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
class CDirect : public CRaceScript
{
public:
    using CRaceScript::CRaceScript;
    using CRaceScript::function_getMasterEvent;
    using CRaceScript::function_handleSlaveEvent;
};

// A call record as a page call gives it, with its parameters in variables.
struct SCall
{
    explicit SCall(const char* name) : call(CString(name), nullptr, nullptr), node(CElement(name, CTokens::LABEL))
    {
        call.node = &node;
        call.variables = &variables;
    }
    void AddParam(const char* name, const CVariant& value)
    {
        call.parameters.Append(CTypeValue<CElement, CElementNode*>(CElement(name, CTokens::VARIABLE), nullptr), 1);
        variables[CElement(name, CTokens::VARIABLE)] = value;
    }
    CScript::SFunction call;
    CElementNode node;
    CAvlThreadSafeTree<CElement, CVariant> variables;
};

CSlaveEvent Flag(unsigned post)
{
    CEvent event(CEvent::Type(106), 0, 0);
    event.flagPost = static_cast<unsigned char>(post);
    return CSlaveEvent(event);
}

// Args: events pushed between two passes.
void BM_GetMasterEventPass(benchmark::State& bench)
{
    const unsigned sessions = 50;
    const int pushed = static_cast<int>(bench.range(0));
    CRaceState state;
    CMasterEventRing* ring = CMasterEventRing::Of(state, true);
    std::vector<std::unique_ptr<CWebSession>> webSessions;
    std::vector<std::unique_ptr<CDirect>> pages;
    for (unsigned k = 0; k < sessions; ++k)
    {
        webSessions.emplace_back(new CWebSession(CString("reader") + CString::fromUInt(k)));
        pages.emplace_back(new CDirect(nullptr, &state, nullptr, nullptr));
        pages.back()->SetSession(webSessions.back().get());
    }
    SCall call("getMasterEvent");
    size_t bytes = 0;
    auto pass = [&] {
        bytes = 0;
        for (auto& page : pages)
        {
            CStream out;
            bool handled = false;
            page->function_getMasterEvent(call.call, out, handled);
            bytes += out.toByteArray().count;
        }
    };
    pass(); // every reader takes its position
    for (auto _ : bench)
    {
        bench.PauseTiming();
        for (int k = 0; k < pushed; ++k)
            ring->Push(Flag(static_cast<unsigned>(k % 8)));
        bench.ResumeTiming();
        pass();
    }
    bench.counters["bytes_per_pass"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GetMasterEventPass)->Arg(0)->Arg(1)->Arg(10);

// Args: 1 a timing event, 2 a GUI command; either about 1 KB on the wire.
void BM_HandleSlaveEvent1K(benchmark::State& bench)
{
    CEvents queue(64);
    CRaceState state(&queue);
    CDirect page(nullptr, &state, nullptr, nullptr);
    const std::string filler(1000, 'x');
    CSlaveEvent slave;
    if (bench.range(0) == 1)
    {
        CEvent event(CEvent::Passing, 0, 0);
        event.competitorNumber = "12";
        event.note = CString(filler.c_str());
        slave = CSlaveEvent(event);
    }
    else
        slave = CSlaveEvent(CGuiCommand(CGuiCommand::TakeTime, CString(filler.c_str())));
    CStream frame;
    slave.Write(frame);
    SCall call("handleSlaveEvent");
    call.AddParam("frame", CVariant(frame.toByteArray()));
    CEvent popped;
    CGuiCommand command;
    for (auto _ : bench)
    {
        CStream out;
        bool handled = false;
        page.function_handleSlaveEvent(call.call, out, handled);
        // The main window's pump, so the queues never fill.
        queue.Pop(popped);
        g_guiCommands.Pop(command);
        benchmark::DoNotOptimize(handled);
    }
    bench.counters["frame_bytes"] = static_cast<double>(frame.toByteArray().count);
}
BENCHMARK(BM_HandleSlaveEvent1K)->Arg(1)->Arg(2);
} // namespace
