// A main window for the kill tests: the real CApplication without the program's entry, offscreen,
// in the HOME and LAPWRIGHT_LOCK_DIR the caller gives. Every dialog goes to the seam, which
// answers Yes and keeps the texts. Modes:
// - race: one simulator section and a run type set, a run started, then start/finish passings of
//   four other transponders (900001 to 900004) pushed from a thread as a decoder pushes them, one
//   every 375 ms, each transponder's laps 1.5 s (the minimum lap time is 1 s). Prints "started".
// - idle: the window only, no run.
// - recover: the recovery asked for at once (not 3 s later); then one JSON line with what was
//   asked and the run as it came back (run state, laps by transponder, decoders running and their
//   count, log rows); then the passings as in race mode. The line "end" on standard input ends
//   the run, stops the decoders, prints "ended" and closes.
// - setup-changed, setup-slave: the settings file read first, as the program's entry reads it;
//   once the window is up, one JSON line with the Setup page's values ("before"), then those
//   values of the round set (tests/timing/SetupPageKit.h) and shown ("set"). The line "close" on
//   standard input closes the window as the program closes.
// - show: the settings file read first; once the window is up, one JSON line with the Setup
//   page's values ("shown").
// Ends by itself after 50 s.
#include "common/decoders/CDecoderFactory.h"
#include "common/decoders/CDecoderSettings.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/race/CEvents.h"
#include "common/widgets/CAppFolders.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "tests/timing/SetupPageKit.h"
#include "tests/timing/hosts/HostWindowKit.h"
#include "timing/dialogs/CLogView.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <unistd.h>

namespace
{
using hostwindow::Print;

// Start/finish passings of other transponders than the simulator's, at a steady rate.
class CPassings
{
public:
    ~CPassings() { Stop(); }
    void Start()
    {
        running = true;
        worker = std::thread(
            [this]
            {
                unsigned i = 0;
                while (running)
                {
                    CEvent event(CEvent::Passing, 0, 0);
                    event.decoderInfo = CEvent::SDecoderInfo(5, 7, 0, 0, 0);
                    event.passing = CPassing(900001ull + i % 4, 0, 3);
                    g_decoderEvents.Push(event);
                    ++i;
                    for (int wait = 0; wait < 15 && running; ++wait)
                        std::this_thread::sleep_for(std::chrono::milliseconds(25));
                }
            });
    }
    void Stop()
    {
        running = false;
        if (worker.joinable())
            worker.join();
    }

private:
    std::atomic<bool> running{false};
    std::thread worker;
};

void PrintState(CApplication& window, const QStringList& asked)
{
    QJsonObject laps;
    CArray<CLapRecord> records;
    window.raceState.GetLapRecords(records);
    for (unsigned i = 0; i < records.count; ++i)
        laps.insert(toQString(records.data[i].competitor.transponder_1),
                    static_cast<int>(records.data[i].lap));
    QJsonObject state;
    state.insert("asked", QJsonArray::fromStringList(asked));
    state.insert("runState", static_cast<int>(window.raceState.runState));
    state.insert("laps", laps);
    state.insert("decodersRunning", window.form().decodersRunning->isChecked() && window.decodersStarted);
    state.insert("decoders", GetDecoderCount());
    state.insert("logRows", static_cast<int>(window.form().log->GetRowCount()));
    Print(QJsonDocument(state).toJson(QJsonDocument::Compact));
}

void SetUpRace(CApplication& window)
{
    CDecoderSettings simulator;
    simulator.type = DecoderSimulator;
    simulator.location = LocationTimingLine;
    simulator.timeline = 0;
    simulator.simuMinLaptime = 2;
    simulator.simuTimelines = 1;
    simulator.simuTransponders = 2;
    window.storeDecoder(-1, simulator, false);

    CRunType practice;
    practice.name = "Practice";
    practice.type = CRunType::Practise;
    practice.durationType = CRunType::Minutes;
    practice.defaultValue = 60;
    CArray<CRunType> types;
    types.Append(practice, 1);
    RunTypeList().Set(types);
    window.showRunTypes();
    window.form().selectedType->setCurrentIndex(0);
    {
        CEnterScope lock(window.raceState, "race_host");
        window.raceState.minLapTime = 1;
    }
}
} // namespace

int main(int argc, char* argv[])
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* application = new QApplication(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    hostwindow::CYesDialogs dialogs;
    setDialogHandler(&dialogs);
    QTimer::singleShot(50000, application, &QCoreApplication::quit);
    CPassings passings;
    int code = 0;
    const bool setup = mode.startsWith("setup-");
    if (setup || mode == "show")
    {
        CAppFolders folders(QDir::currentPath(), QStringLiteral("lapwright/"));
        loadSettingsFile(QStringLiteral("settings/translator.bin"));
    }
    {
        CApplication window;
        window.cancelRecovery();
        window.show();
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated,
                         [&]
                         {
                             char line[64] = {};
                             const ssize_t n = read(STDIN_FILENO, line, sizeof line - 1);
                             if (n <= 0)
                             {
                                 input.setEnabled(false);
                                 return;
                             }
                             if (std::strncmp(line, "close", 5) == 0)
                             {
                                 QCoreApplication::quit();
                                 return;
                             }
                             if (std::strncmp(line, "end", 3) != 0)
                                 return;
                             passings.Stop();
                             QMetaObject::invokeMethod(&window, "on_endOfRun_clicked");
                             window.form().decodersStopped->setChecked(true);
                             QMetaObject::invokeMethod(&window, "on_decodersStopped_clicked");
                             Print("ended");
                             QCoreApplication::quit();
                         });
        QTimer::singleShot(0, &window,
                           [&]
                           {
                               if (mode == "race")
                               {
                                   SetUpRace(window);
                                   QMetaObject::invokeMethod(&window, "on_start_clicked");
                                   passings.Start();
                                   Print("started");
                               }
                               else if (mode == "recover")
                               {
                                   window.recoverRaceState();
                                   PrintState(window, dialogs.asked);
                                   passings.Start();
                               }
                               else if (!setup && mode != "show")
                                   Print("idle");
                           });
        // The Setup page once the start has shown its own values (the display sizes come last).
        QTimer up;
        QObject::connect(&up, &QTimer::timeout, &window,
                         [&]
                         {
                             if (window.startingUp)
                                 return;
                             up.stop();
                             QJsonObject state;
                             if (mode == "show")
                                 state.insert("shown", setuppage::ShownAll(window));
                             else
                             {
                                 state.insert("before", setuppage::ShownAll(window));
                                 setuppage::SetRound(window, mode == "setup-slave" ? setuppage::ERound::Slave
                                                                                   : setuppage::ERound::Changed);
                                 state.insert("set", setuppage::ShownAll(window));
                             }
                             Print(QJsonDocument(state).toJson(QJsonDocument::Compact));
                         });
        if (setup || mode == "show")
            up.start(50);
        code = application->exec();
        passings.Stop();
        if (window.form().decodersRunning->isChecked())
        {
            window.form().decodersStopped->setChecked(true);
            QMetaObject::invokeMethod(&window, "on_decodersStopped_clicked");
        }
    }
    setDialogHandler(nullptr);
    return code;
}
