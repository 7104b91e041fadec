#pragma once
// Shared pieces of the passing log view tests: an event database in a fresh temporary folder
// with a view bound to it and to a race state on a manual clock, a host that hands out
// competitor data by transponder, a dialog handler that answers and records, and log rows
// built from scenario tables.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "common/base/CLogger.h"
#include "common/database/CDataBaseContainer.h"
#include "common/database/CDataBaseHelper.h"
#include "common/database/CDatabases.h"
#include "common/feeds/CSlaveEvent.h"
#include "common/race/CEvent.h"
#include "common/race/CRaceClock.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/race/RaceScenario.h"
#include "tests/widgets/QtApp.h"
#include "timing/dialogs/CLogView.h"
#include "timing/dialogs/CLogViewHost.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace logkit
{

inline std::string Std(const CString& text)
{
    return text.c_str();
}

// Answers questions with a fixed button and records every box.
class CAnsweringDialogs : public CDialogHandler
{
public:
    CAnsweringDialogs() { setDialogHandler(this); }
    ~CAnsweringDialogs() override { setDialogHandler(nullptr); }

    void warning(QWidget*, const QString& title, const QString& text) override
    {
        warnings.push_back(title.toStdString() + ": " + text.toStdString());
    }
    QMessageBox::StandardButton question(QWidget*, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        questions.push_back(title.toStdString() + ": " + text.toStdString());
        return answer;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&, int) override
    {
        return QString();
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, int) override
    {
        return QString();
    }
    int exec(QDialog*) override { return 0; }

    QMessageBox::StandardButton answer = QMessageBox::Yes;
    std::vector<std::string> warnings;
    std::vector<std::string> questions;
};

// The main window's part: competitor data by transponder, as the participant tables hold it.
class CStandInHost : public CLogViewHost
{
public:
    void fillEventInfo(CEvent& event) override
    {
        ++fills;
        const auto found = competitors.find(event.passing.transponder);
        if (found != competitors.end())
            event.competitor = found->second;
    }
    void updateTransponderShortNumbers() override {}
    QObject* scrollReceiver() override { return receiver; }
    void sendSlaveEvent(const CSlaveEvent& event) override { sent.push_back(event); }

    std::map<unsigned long long, CDriver> competitors;
    QObject* receiver = nullptr;
    int fills = 0;
    std::vector<CSlaveEvent> sent;
};

// A started QApplication before any widget member is built.
struct SApp
{
    SApp() { TestApp(); }
};

// An event database with its "log" table, a race state on a manual clock and a view bound
// to both.
class CLogRig
{
public:
    explicit CLogRig(bool applyPenalties = false)
    {
        path = temp.File("event.db");
        state.SetClock(&clock);
        clock.Set(scenario::T0 - 60000);
        dbs.reset(new CDatabases);
        opened = CDatabases::OpenDatabase(CString("results"), CString(path.c_str()), dbs->eventDatabase);
        view.reset(new CLogView);
        view->bind(&state, &host, nullptr, nullptr, nullptr, nullptr, nullptr, applyPenalties, true);
    }

    CDataBaseHelper* Table() { return CDataBaseContainer::FindTable(CString("log")); }

    // Straight into the table, past the view.
    bool Put(const CEvent& event)
    {
        CRow row;
        return WriteEventToRow(event, row) && Table()->Insert(row);
    }

    // What the sqlite3 CLI reads from the file.
    std::string Cli(const std::string& sql)
    {
        std::string out = RunCommand("sqlite3 " + ShellQuote(path) + " " + ShellQuote(sql));
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

    // Rows as the event pump builds them: "datetime", then "event".
    static CRows Rows(const std::vector<CEvent>& events)
    {
        CRows rows;
        for (const CEvent& event : events)
        {
            CRow row;
            WriteEventToRow(event, row);
            rows.AppendCopy(row);
        }
        return rows;
    }

    void Append(const std::vector<CEvent>& events, bool scroll = false)
    {
        CRows rows = Rows(events);
        view->appendRows(rows, scroll);
    }

    std::vector<bool> Visible()
    {
        std::vector<bool> shown;
        CTableEditor* editor = view->GetTableEditor();
        for (unsigned r = 0; r < editor->GetRowCount(); ++r)
            shown.push_back(editor->IsRowVisible(int(r)));
        return shown;
    }

    QLineEdit* Filter() { return view->findChild<QLineEdit*>(QStringLiteral("logFilter")); }
    QCheckBox* SfBox() { return view->findChild<QCheckBox*>(QStringLiteral("sfPassingsFilter")); }

    SApp app;
    CTempFolder temp;
    std::string path;
    CManualRaceClock clock;
    CRaceState state;
    CStandInHost host;
    CAnsweringDialogs dialogs;
    std::unique_ptr<CDatabases> dbs;
    bool opened = false;
    std::unique_ptr<CLogView> view;
};

// An event of the scenario tables' kind.
inline CEvent Passing(unsigned long long at, unsigned long long transponder, unsigned int location = 7,
                      unsigned int timeline = 0, CEvent::Type type = CEvent::Passing)
{
    CEvent event(type, at, 0);
    event.passing.transponder = transponder;
    event.decoderInfo.location = location;
    event.decoderInfo.timeline = timeline;
    return event;
}

} // namespace logkit
