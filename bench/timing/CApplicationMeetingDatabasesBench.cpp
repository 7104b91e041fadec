// A new event that copies the open event's schedule of 300 runs and, the old event having no
// groups, generates its 100 groups from the schedule: the new-event dialog answered at once, the
// file created and opened, the rows written. Beside it CopyFileContents of the same event file,
// the floor of any new event made from an old one. Offscreen, in a home folder of its own.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "bench/timing/TimingBenchKit.h"
#include "common/base/CFile.h"
#include "common/widgets/CTableEditor.h"
#include "timing/participants/CAddNewEvent.h"
#include "timing/window/CApplication.h"
#include "ui_CAddNewEvent.h"
#include "ui_CApplication.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <stdlib.h>

#include <fstream>
#include <memory>
#include <string>

namespace
{

const unsigned kScheduleRows = 300;
const unsigned kGroups = 100;

// The dialog answered with the next event's name, the open competitor database and the schedule.
class CNewEventAnswers : public CQuietDialogs
{
public:
    int exec(QDialog* dialog) override
    {
        CAddNewEvent* event = dynamic_cast<CAddNewEvent*>(dialog);
        if (!event)
            return QDialog::Rejected;
        Ui::CAddNewEvent& form = event->form();
        form.calendarWidget->setSelectedDate(QDate(2024, 6, 1));
        form.dbName->setText(QStringLiteral("Run %1").arg(++count));
        form.useExistingCompetitorDatabase->setChecked(true);
        form.copySchedule->setChecked(true);
        form.createNewEvent->click();
        return event->result();
    }
    int count = 0;
};

struct SWorld
{
    CNewEventAnswers dialogs;
    std::unique_ptr<CApplication> window;
    std::string home;
};

SWorld& World()
{
    static SWorld* world = nullptr;
    if (!world)
    {
        BenchApp();
        world = new SWorld;
        world->home = BenchHome("/tmp/lw_meeting_databases_bench_XXXXXX");
        setDialogHandler(&world->dialogs);
        world->window = std::make_unique<CApplication>();
        world->window->startingUp = false;
        world->window->stopTimers();
        const std::string sql = world->home + "/fill.sql";
        {
            std::ofstream out(sql);
            out << "BEGIN;\n";
            for (unsigned i = 0; i < kScheduleRows; ++i)
                out << "INSERT INTO schedule (racinggroup) VALUES ('Group " << i % kGroups << "');\n";
            out << "COMMIT;\n";
        }
        std::system(("sqlite3 '" + world->home + "/lapwright/events/Event' < '" + sql + "'").c_str());
        world->window->form().schedule->Refresh();
    }
    return *world;
}

void BM_NewEventCopyingTheSchedule(benchmark::State& state)
{
    SWorld& world = World();
    Ui::CApplication& ui = world.window->form();
    for (auto _ : state)
    {
        state.PauseTiming();
        // Back to the event with the schedule, its groups still empty.
        world.window->dbResultsSelected(0, QStringLiteral("Event"));
        world.window->dbCompetitorsSelected(QStringLiteral("Participants"));
        state.ResumeTiming();
        ui.addNewEventDatabase->click();
    }
    state.counters["schedule"] = ui.schedule->GetRowCount();
    state.counters["groups"] = ui.groups->GetRowCount();
}
BENCHMARK(BM_NewEventCopyingTheSchedule)->Unit(benchmark::kMillisecond)->Repetitions(3);

// What the new event spends on opening itself: the window bound to another existing event.
void BM_OpenAnotherEvent(benchmark::State& state)
{
    SWorld& world = World();
    bool odd = false;
    for (auto _ : state)
        world.window->dbResultsSelected(0, (odd = !odd) ? QStringLiteral("2024-06-01, Run 1")
                                                        : QStringLiteral("Event"));
}
BENCHMARK(BM_OpenAnotherEvent)->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_CopyFileContentsOfTheEvent(benchmark::State& state)
{
    SWorld& world = World();
    const CString source((world.home + "/lapwright/events/Event").c_str());
    const CString target((world.home + "/copy").c_str());
    for (auto _ : state)
    {
        state.PauseTiming();
        RemoveFile(target);
        state.ResumeTiming();
        CopyFileContents(source, target);
    }
}
BENCHMARK(BM_CopyFileContentsOfTheEvent)->Unit(benchmark::kMillisecond)->Repetitions(3);

} // namespace
