// A screen of the passing log: 40 event cells through the event widget (read, describe, colour),
// beside the floor of reading the events alone and the same lines formatted with QString::arg.

#include "bench/timing/TimingBenchKit.h"
#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "common/database/CColumn.h"
#include "common/widgets/QtConvert.h"
#include "timing/race/CEventWidget.h"

#include <QApplication>
#include <QString>

#include <stdlib.h>

#include <vector>

#include <benchmark/benchmark.h>

namespace
{

// What a busy run's log shows: mostly passings of named competitors at three timelines, now
// and then a pit passing, a flag or a penalty.
std::vector<CEvent> Screen()
{
    // Of the 40 events 36 are passings; 7 and 27 are time penalties, 17 and 37 blue flags.
    std::vector<CEvent> events;
    const char* firsts[] = {"Anna", "Ola", "Mika", "Jenni", "Pekka"};
    const char* lasts[] = {"Berg", "Nordmann", "Salo", "Virtanen", "Laine"};
    for (int i = 0; i < 40; ++i)
    {
        CEvent event(CEvent::Passing, 1700000000000ULL + unsigned(i) * 1234, 0);
        if (i % 10 == 7)
        {
            // The new event is built from the old one's time before it replaces it, so the spacing
            // of 1234 between events holds here too.
            event = CEvent(i % 20 == 7 ? CEvent::TimePenalty : CEvent::FlagBlue, event.time, 10);
            event.competitorNumber = CString::fromInt(i);
        }
        else
        {
            event.passing = CPassing(100000 + unsigned(i), 0, 1 + unsigned(i % 4));
            // i % 9 == 4 holds for 4, 13, 22 and 31, none of which ends in 7, so exactly four
            // passings get the 4.
            event.decoderInfo = CEvent::SDecoderInfo(3, i % 9 == 4 ? 4 : 7, unsigned(i % 3), 0, unsigned(i));
            // Numbers run from 1 to 25 and then repeat. As 25 is a multiple of the five names, a
            // number keeps its name: events 0 and 25 are both number 1, Anna Berg.
            event.competitor.number = CString::fromInt(i % 25 + 1);
            event.competitor.firstname = CString(firsts[i % 5]);
            event.competitor.surname = CString(lasts[i % 5]);
        }
        events.push_back(event);
    }
    return events;
}

std::vector<CColumn> Cells(const std::vector<CEvent>& events)
{
    std::vector<CColumn> cells;
    for (const CEvent& event : events)
    {
        CColumn cell("Event", "event", CVariant::widget1);
        CVariant bytes(event.toByteArray());
        // The value starts as plain bytes and is converted to the type the column is declared with
        // before it goes into the cell.
        bytes.Convert(CVariant::widget1);
        cell.SetValue(bytes);
        cells.push_back(cell);
    }
    return cells;
}

void BM_EventWidgetScreen(benchmark::State& state)
{
    BenchApp();
    const std::vector<CColumn> cells = Cells(Screen());
    // One widget serves all the cells in turn, so its text must be taken before the next setValue
    // puts another event in.
    CEventWidget widget;
    for (auto _ : state)
    {
        int colours = 0;
        for (unsigned row = 0; row < cells.size(); ++row)
        {
            colours += widget.setValue(int(row), cells[row]);
            CString text = widget.text();
            benchmark::DoNotOptimize(text);
        }
        benchmark::DoNotOptimize(colours);
    }
    // Counting cells, not screens, gives a rate per event that can be compared between the four
    // benchmarks, as each handles the same 40 events.
    state.SetItemsProcessed(state.iterations() * int64_t(cells.size()));
}
BENCHMARK(BM_EventWidgetScreen);

void BM_EventWidgetDescribe(benchmark::State& state)
{
    BenchApp();
    const std::vector<CEvent> events = Screen();
    // Each event has its own widget, filled before the loop, so the time holds the making of the
    // text without the reading that setValue does. The widgets have no parent and are deleted by
    // hand after the loop.
    std::vector<CEventWidget*> widgets;
    for (const CEvent& event : events)
    {
        widgets.push_back(new CEventWidget);
        widgets.back()->setEvent(event);
    }
    for (auto _ : state)
        for (CEventWidget* widget : widgets)
        {
            CString text = widget->eventText();
            benchmark::DoNotOptimize(text);
        }
    state.SetItemsProcessed(state.iterations() * int64_t(widgets.size()));
    for (CEventWidget* widget : widgets)
        delete widget;
}
BENCHMARK(BM_EventWidgetDescribe);

// The floor of setValue: reading the 40 events from their bytes.
void BM_EventReadOnly(benchmark::State& state)
{
    const std::vector<CColumn> cells = Cells(Screen());
    CEvent event;
    for (auto _ : state)
        for (const CColumn& cell : cells)
        {
            // The bytes are kept in a local that outlives the stream made from them. The event is
            // reused, so its construction is not part of the time.
            const CByteArray bytes = cell.GetValue().toByteArray();
            CStream stream(bytes, 0);
            benchmark::DoNotOptimize(event.Read(stream));
        }
    state.SetItemsProcessed(state.iterations() * int64_t(cells.size()));
}
BENCHMARK(BM_EventReadOnly);

// The same lines the Qt way: QString::arg on the fields, no translation, no stream.
void BM_QStringDescribe(benchmark::State& state)
{
    BenchApp();
    const std::vector<CEvent> events = Screen();
    struct SFields
    {
        QString head, number, name;
        unsigned long long transponder;
        unsigned hits;
    };
    // Numbers and names are converted to QString ahead of the loop, which leaves only the
    // formatting in the time. A timeline of 0 becomes an empty head, and the line then starts at
    // the number.
    std::vector<SFields> fields;
    for (const CEvent& event : events)
        fields.push_back(
            {event.decoderInfo.timeline ? QString::number(event.decoderInfo.timeline) : QString(),
             toQString(event.competitor.number), toQString(event.competitor.GetName(true)),
             event.passing.transponder, event.passing.hitCount});
    for (auto _ : state)
        for (const SFields& f : fields)
        {
            QString line = f.head.isEmpty() ? QString() : QStringLiteral("TL %1").arg(f.head);
            if (!line.isEmpty())
                line += QStringLiteral(": ");
            // Passing both strings to one arg call fills the markers in a single pass, so a % in
            // the number is not taken for a marker. Timeline 2, number 5 and 3 hits give "TL 2:
            // #5, " with the name and ", (hc=3)"; a single hit adds nothing.
            line += QStringLiteral("#%1, %2").arg(f.number, f.name);
            if (f.hits > 1)
                line += QStringLiteral(", (hc=%1)").arg(f.hits);
            benchmark::DoNotOptimize(line);
        }
    state.SetItemsProcessed(state.iterations() * int64_t(fields.size()));
}
BENCHMARK(BM_QStringDescribe);

} // namespace
