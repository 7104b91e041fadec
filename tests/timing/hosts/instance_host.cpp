// A timing program as master or slave for the master and slave tests: the real CApplication
// without the program's entry, offscreen, in the HOME, LAPWRIGHT_LOCK_DIR and working folder the
// caller gives. Every dialog goes to the seam, which answers Yes.
//   instance_host master KEY          the race web server on port 8080 with the control key;
//                                     prints "ready" once it listens
//   instance_host slave KEY forward|keep
//                                     a slave of 127.0.0.1 with the key, slaveToMaster checked
//                                     for forward; prints "ready" once switched
// Then commands on standard input, one a line, each answered "ok <command>":
//   click NAME, check NAME 0|1, text NAME [VALUE], key F1   what the operator does
//   passing TRANSPONDER     a passing at the timing line, as a decoder pushes it
//   flag TYPE POINT         a flag event of a flagging point, pushed and sent to the slaves
//   sync                    a command without effect for the slaves (ReloadTable of no table)
//   results NAME...         result rows of these names appended to resultSummary
//   select ROW...           those rows of resultSummary selected
//   loopback off            a client on 127.0.0.1 counts as remote
//   state                   one JSON line: run state, link, ring, web server, log, results
//   quit                    closes the window and prints "bye"
// Log lines that the tests look for are printed as "log <line>". Ends by itself after 55 s.
#include "common/base/CLogger.h"
#include "common/feeds/CMasterEventRing.h"
#include "common/feeds/CRaceServer.h"
#include "common/feeds/CSlaveEvent.h"
#include "common/feeds/RaceControl.h"
#include "common/race/CEvents.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/QtConvert.h"
#include "tests/timing/hosts/HostWindowKit.h"
#include "timing/dialogs/CLogView.h"
#include "timing/window/CApplication.h"
#include "timing/window/TimingEntry.h"
#include "ui_CApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace
{
using hostwindow::Print;

void LogLine(const char* line)
{
    static const char* const wanted[] = {"MASTER: ",  "Remote command ", "refused",      "Do not transmit",
                                         "link down", "Slave event",     "Invalid slave"};
    const std::string text(line);
    for (const char* w : wanted)
        if (text.find(w) != std::string::npos)
        {
            Print(QByteArray("log ") + line);
            return;
        }
}

CString LogName()
{
    const char* home = getenv("HOME");
    return CString((std::string(home ? home : "/tmp") + "/instance_host").c_str());
}

const QString kRed = QStringLiteral("#centralwidget { background-color: rgb(255, 0, 0); }");

void PrintState(CApplication& window)
{
    Ui::CApplication& ui = window.form();
    QJsonObject state;
    {
        CEnterScope lock(window.raceState, "instance_host");
        state.insert("runState", static_cast<int>(window.raceState.runState));
    }
    state.insert("connected", window.slaveLink().IsConnected());
    state.insert("linkRunning", window.slaveLink().IsRunning());
    CMasterEventRing* ring = CMasterEventRing::Of(window.raceState, false);
    state.insert("ring", ring ? static_cast<int>(ring->GetWritePosition()) : -1);
    state.insert("webServer", g_raceServer != nullptr);
    state.insert("webServerChecked", ui.checkWebServer->isChecked());
    state.insert("red", ui.centralwidget->styleSheet().endsWith(kRed));
    QJsonArray log;
    for (unsigned i = 0; i < ui.log->GetRowCount(); ++i)
    {
        CEvent event;
        if (!ReadEventFromRow(ui.log->GetRow(static_cast<int>(i)), event))
            continue;
        QJsonObject row;
        row.insert("type", static_cast<int>(event.type));
        row.insert("fp", static_cast<int>(event.flagPost));
        row.insert("number", toQString(event.competitorNumber));
        log.append(row);
    }
    state.insert("log", log);
    QJsonArray results;
    for (unsigned i = 0; i < ui.resultSummary->GetRowCount(); ++i)
        results.append(toQString(ui.resultSummary->GetRow(static_cast<int>(i))["name"].toString()));
    state.insert("results", results);
    Print("state " + QJsonDocument(state).toJson(QJsonDocument::Compact));
}

bool Execute(CApplication& window, const QStringList& words)
{
    Ui::CApplication& ui = window.form();
    const QString command = words.value(0);
    const QString name = words.value(1);
    if (command == "click" || command == "check")
    {
        QAbstractButton* button = window.findChild<QAbstractButton*>(name);
        if (!button)
            return false;
        if (command == "click")
            button->click();
        else
            button->setChecked(words.value(2) == "1");
    }
    else if (command == "text")
    {
        QLineEdit* edit = window.findChild<QLineEdit*>(name);
        if (!edit)
            return false;
        edit->setText(QStringList(words.mid(2)).join(' '));
    }
    else if (command == "key" && name == "F1")
    {
        ui.tabWidget->setCurrentWidget(ui.tabTimer);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier);
        QApplication::sendEvent(&window, &press);
        QApplication::sendEvent(&window, &release);
    }
    else if (command == "passing")
    {
        CEvent event(CEvent::Passing, 0, 0);
        event.decoderInfo = CEvent::SDecoderInfo(5, 7, 0, 0, 0);
        event.passing = CPassing(name.toULongLong(), 0, 3);
        g_decoderEvents.Push(event);
    }
    else if (command == "flag")
    {
        CEvent event(static_cast<CEvent::Type>(name.toInt()), 0, 0);
        event.flagPost = static_cast<unsigned char>(words.value(2).toUInt());
        g_decoderEvents.Push(event);
        window.sendSlaveEvent(CSlaveEvent(event));
    }
    else if (command == "sync")
        window.sendSlaveEvent(CSlaveEvent(CGuiCommand(CGuiCommand::ReloadTable, CString("sync"))));
    else if (command == "results")
    {
        for (int i = 1; i < words.size(); ++i)
        {
            CRow row = ui.resultSummary->GetColumns();
            row["name"] = CVariant(toCString(words[i]));
            if (!ui.resultSummary->Insert(row))
                return false;
        }
    }
    else if (command == "select")
    {
        QTableView* view = ui.resultSummary->GetTableView();
        view->clearSelection();
        for (int i = 1; i < words.size(); ++i)
            view->selectionModel()->select(view->model()->index(words[i].toInt(), 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    else if (command == "loopback" && name == "off")
        racecontrol::SetLoopbackRule(false);
    else if (command == "state")
        PrintState(window);
    else
        return false;
    return true;
}
} // namespace

int main(int argc, char* argv[])
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (argc < 3)
        return 2;
    static QApplication* application = new QApplication(argc, argv);
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString key = QString::fromLocal8Bit(argv[2]);
    const bool forward = argc > 3 && QString::fromLocal8Bit(argv[3]) == "forward";
    registerResources();
    CLogger logger(LogName(), &LogLine, true, false);
    SetGlobalLogger(&logger);
    // A wrong key is answered at once: the tests wait for conditions, not for the pause.
    racecontrol::SetFailureDelayMs(0);
    hostwindow::CYesDialogs dialogs;
    setDialogHandler(&dialogs);
    QTimer::singleShot(55000, application, &QCoreApplication::quit);
    int code = 0;
    {
        CApplication window;
        window.cancelRecovery();
        window.show();
        SetLoggingEnabled(true);
        SetErrorsOnly(false);
        Ui::CApplication& ui = window.form();
        QByteArray pending;
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated,
                         [&]
                         {
                             char buffer[4096];
                             const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
                             if (n <= 0)
                             {
                                 input.setEnabled(false);
                                 QCoreApplication::quit();
                                 return;
                             }
                             pending.append(buffer, static_cast<int>(n));
                             int lf;
                             while ((lf = pending.indexOf('\n')) >= 0)
                             {
                                 const QString line = QString::fromUtf8(pending.left(lf));
                                 pending.remove(0, lf + 1);
                                 if (line == "quit")
                                 {
                                     QCoreApplication::quit();
                                     return;
                                 }
                                 const QStringList words = line.split(' ', Qt::SkipEmptyParts);
                                 Print((Execute(window, words) ? "ok " : "failed ") +
                                       words.value(0).toUtf8());
                             }
                         });
        QTimer::singleShot(0, &window,
                           [&]
                           {
                               ui.tabWidget->setCurrentWidget(ui.tabTimer);
                               ui.remoteControlKey->setText(key);
                               if (mode == "master")
                               {
                                   ui.checkWebServer->setChecked(true);
                                   Print(g_raceServer && g_raceServer->IsRunning() ? "ready"
                                                                                   : "error port 8080 taken");
                               }
                               else
                               {
                                   ui.primaryServer->setText(QStringLiteral("127.0.0.1"));
                                   ui.slaveToMaster->setChecked(forward);
                                   ui.slaveInstance->click();
                                   Print("ready");
                               }
                           });
        code = application->exec();
    }
    setDialogHandler(nullptr);
    SetGlobalLogger(nullptr);
    Print("bye");
    return code;
}
