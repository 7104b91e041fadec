// The events of saved runs on paper, from the whole window: a run's log rows written by Python's
// sqlite3 in the event stream form with their CRCs (log_write.py), the saved run made by the race
// engine from the same events, and the printed lines, written out by hand: which lap each event
// happened on, the lap time of the row, what lies outside the run or does not read.
#include "common/base/CStream.h"
#include "tests/race/RaceTestKit.h"
#include "tests/timing/PrintoutTestKit.h"

#include <QFile>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTableView>

using namespace printout;

namespace
{

struct SEv
{
    long long at;
    int type;
    unsigned transponder = 0; // a passing of this competitor (its number too)
    unsigned number = 0;      // the competitor an event is for
    unsigned long long value = 0;
    unsigned flagPost = 0;
    unsigned laptime = 0;     // the log row's lap time
    bool inRun = true;        // also applied when the saved run is made
    bool badCrc = false;
    const char* note = "";    // the operator's note on the event (the log only)
};

SEv EvPass(long long at, unsigned kart, unsigned laptime = 0)
{
    SEv e{at, CEvent::Passing};
    e.transponder = kart;
    e.laptime = laptime;
    return e;
}

SEv EvCommand(long long at, int type, unsigned laptime = 0)
{
    SEv e{at, type};
    e.laptime = laptime;
    return e;
}

SEv EvFlag(long long at, int type, unsigned post)
{
    SEv e{at, type};
    e.flagPost = post;
    return e;
}

SEv EvPenalty(long long at, unsigned number, unsigned seconds, unsigned laptime = 0)
{
    SEv e{at, CEvent::TimePenalty};
    e.number = number;
    e.value = seconds;
    e.laptime = laptime;
    return e;
}

class CRaceEventsPrintTest : public CPrintoutTest
{
protected:
    // The events into the log (Python) and, those of the run, through the race engine into a
    // saved run.
    CByteArray SavedRun(const std::vector<SEv>& events)
    {
        QJsonArray rows;
        kit::CKit run;
        run.state.name = "Sunday";
        run.state.group = "Senior";
        for (const SEv& e : events)
        {
            QJsonObject row;
            row["type"] = e.type;
            row["time"] = qint64(kit::T0 + e.at);
            row["value"] = qint64(e.value);
            row["flagPost"] = int(e.flagPost);
            row["laptime"] = int(e.laptime);
            row["badCrc"] = e.badCrc;
            row["note"] = e.note;
            if (e.transponder)
            {
                row["transponder"] = int(e.transponder);
                row["location"] = 7;
                row["competitor"] = QJsonObject{
                    {"number", QString::number(e.transponder)}, {"transponder", int(e.transponder)}, {"surname", "Kart"}};
            }
            if (e.number)
                row["number"] = QString::number(e.number);
            rows.append(row);
            if (!e.inRun || e.badCrc)
                continue;
            if (e.type == CEvent::Passing)
                run.Pass(e.at, e.transponder);
            else if (e.type == CEvent::TimePenalty)
                run.For(e.at, CEvent::TimePenalty, e.number, e.value);
            else if (e.flagPost)
                run.Flag(e.at, CEvent::Type(e.type), e.flagPost);
            else
                run.Command(e.at, CEvent::Type(e.type));
        }
        const std::string json = root + "/events.json";
        QFile file(QString::fromStdString(json));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(rows).toJson());
        file.close();
        int status = -1;
        const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) + "/log_write.py' '" +
                                               EventDatabase() + "' < '" + json + "' 2>&1",
                                           &status);
        EXPECT_EQ(0, status) << out;
        CByteArray bytes;
        CStream stream(&bytes, 0);
        EXPECT_TRUE(run.state.Write(stream, 0, false));
        return bytes;
    }
    static unsigned Records(CRaceState& run)
    {
        CArray<CLapRecord> records;
        return run.GetLapRecords(records);
    }
    static std::vector<std::string> Lines(const CStringArray& lines)
    {
        std::vector<std::string> out;
        for (unsigned i = 0; i < lines.count; ++i)
            out.push_back(Str(lines.data[i]));
        return out;
    }
    // Three karts, nine laps each after their first passing, 60 s a lap, kart 1 ahead.
    static std::vector<SEv> Race(std::vector<SEv> extra, long long stopAt = 620000)
    {
        std::vector<SEv> events{EvCommand(1000, CEvent::RunStart)};
        for (unsigned lap = 0; lap < 10; ++lap)
            for (unsigned kart = 1; kart <= 3; ++kart)
                events.push_back(EvPass(10000 + lap * 60000 + kart * 1000, kart));
        events.push_back(EvCommand(stopAt, CEvent::RunStop));
        events.insert(events.end(), extra.begin(), extra.end());
        std::stable_sort(events.begin(), events.end(), [](const SEv& a, const SEv& b) { return a.at < b.at; });
        return events;
    }
    CRaceState Read(const CByteArray& bytes)
    {
        CRaceState run;
        CStream in(bytes, 0);
        EXPECT_TRUE(run.Read(in));
        return run;
    }
};

} // namespace

TEST_F(CRaceEventsPrintTest, AStartAFlagAndAStopGiveThreeLinesTheFlagWithItsLap)
{
    // The leader's fourth passing at 191 s: three laps done, on lap 4.
    const CByteArray saved = SavedRun(Race({EvFlag(191500, CEvent::FlagYellow, 3)}));
    CRaceState run = Read(saved);
    ASSERT_EQ(9u, run.GetLapCount());
    const CStringArray lines = app().findRaceEvents(run);
    EXPECT_EQ(std::vector<std::string>({"START", "Lap 4, Flag; Yellow, FP=3", "STOP"}), Lines(lines));
    // The replay rebuilt the records.
    EXPECT_EQ(3u, Records(run));
}

TEST_F(CRaceEventsPrintTest, PenaltiesTakeTheirCompetitorsLapAndNothingFollowsTheTarget)
{
    // Kart 3 falls back: it stops passing after 7 laps while the others drive on.
    std::vector<SEv> events{EvCommand(1000, CEvent::RunStart)};
    for (unsigned lap = 0; lap <= 10; ++lap)
        for (unsigned kart = 1; kart <= 3; ++kart)
            if (kart < 3 || lap <= 7)
                events.push_back(EvPass(10000 + lap * 60000 + kart * 1000, kart));
    // After the leader's last lap: kart 3 on 7 laps.
    events.push_back(EvPenalty(700000, 3, 10, 9001));
    events.push_back(EvFlag(705000, CEvent::FlagYellow, 0));
    events.back().laptime = 83456;
    events.push_back(EvCommand(710000, CEvent::RunStop));
    // Outside the run, and a row that does not read.
    events.insert(events.begin(), EvFlag(500, CEvent::FlagRed, 0));
    events.push_back(EvFlag(720000, CEvent::FlagRed, 0));
    events.back().inRun = false;
    SEv damaged = EvFlag(300500, CEvent::FlagDoubleYellow, 0);
    damaged.badCrc = true;
    events.insert(events.begin() + 20, damaged);
    std::stable_sort(events.begin(), events.end(), [](const SEv& a, const SEv& b) { return a.at < b.at; });
    events.front().inRun = false;

    CRaceState run = Read(SavedRun(events));
    ASSERT_EQ(10u, run.GetLapCount());
    EXPECT_EQ(std::vector<std::string>(
                  {"START", "Lap 8, Time penalty: #3, 10 sec, 09:001", "Flag; Yellow, 01:23:456", "STOP"}),
              Lines(app().findRaceEvents(run)));
}

TEST_F(CRaceEventsPrintTest, NoLogTableGivesNoLinesAndLeavesTheRun)
{
    const CByteArray saved = SavedRun(Race({}));
    CRaceState run = Read(saved);
    ASSERT_EQ("", Cli(EventDatabase(), "DROP TABLE log"));
    const unsigned records = Records(run);
    // The query fails on the missing table.
    EXPECT_EQ(0u, app().findRaceEvents(run).count);
    EXPECT_EQ(records, Records(run));
    EXPECT_EQ(9u, run.GetLapCount());
}

TEST_F(CRaceEventsPrintTest, PrintsTheSelectedRunsTitlesAndEventsUnderRunEvents)
{
    const CByteArray saved = SavedRun(Race({EvFlag(191500, CEvent::FlagYellow, 3)}));
    CRow row = ui().resultSummary->GetColumns();
    row.ClearValues();
    row["data"] = CVariant(saved);
    ASSERT_TRUE(ui().resultSummary->Insert(row));
    // A run whose data does not read is left out.
    CRow broken = ui().resultSummary->GetColumns();
    broken.ClearValues();
    broken["data"] = CVariant(CByteArray("junk", 4));
    ASSERT_TRUE(ui().resultSummary->Insert(broken));
    QTableView* view = ui().resultSummary->GetTableView();
    view->selectAll();
    app().shownRaceState.name = CString("Shown run");

    CHeaderRecorder recorder;
    ui().printRaceEvents->click();
    ASSERT_EQ(1u, recorder.jobs.size());
    EXPECT_EQ(QString("Run events"), recorder.jobs[0].texts.title);
    EXPECT_EQ("Shown run", Str(recorder.headers[0].name));
    ASSERT_EQ(1u, recorder.jobs[0].calls.size());
    const CPrintJobRecorder::SCall& call = recorder.jobs[0].calls[0];
    EXPECT_FALSE(call.landscape);
    EXPECT_EQ(9, call.fontSize);
    CRaceState run = Read(saved);
    const QString title = toQString(run.GetRaceTitle(true, false, true)).toHtmlEscaped();
    EXPECT_EQ("<center><table width='90%'><tr><td><b>" + title.toStdString() +
                  "</b></td></tr><tr><td><ul><li>START</li><li>Lap 4, Flag; Yellow, FP=3</li><li>STOP</li></ul>"
                  "</td></tr></table></center>",
              call.html.toStdString());
    EXPECT_FALSE(call.html.contains("!!PAGE_BREAK!!"));

    // Nothing selected: the empty table is still printed.
    view->clearSelection();
    CHeaderRecorder none;
    ui().printRaceEvents->click();
    ASSERT_EQ(1u, none.jobs.size());
    EXPECT_EQ("<center><table width='90%'></table></center>", none.jobs[0].calls[0].html.toStdString());
}

TEST_F(CRaceEventsPrintTest, LinesAndTitlesAreEscaped)
{
    SEv noted = EvFlag(191500, CEvent::FlagYellow, 0);
    noted.note = "Lunch & <prize giving>";
    const CByteArray saved = SavedRun(Race({noted}));
    CRaceState run = Read(saved);
    // The group, as the title shows it, carries markup characters.
    run.group = CString("O\"Brien <b>");
    CByteArray bytes;
    CStream stream(&bytes, 0);
    ASSERT_TRUE(run.Write(stream, 0, false));
    CRow row = ui().resultSummary->GetColumns();
    row.ClearValues();
    row["data"] = CVariant(bytes);
    ASSERT_TRUE(ui().resultSummary->Insert(row));
    ui().resultSummary->GetTableView()->selectAll();
    CHeaderRecorder recorder;
    ui().printRaceEvents->click();
    ASSERT_EQ(1u, recorder.jobs.size());
    const QString html = recorder.jobs[0].calls[0].html;
    EXPECT_TRUE(html.contains("<b>O&quot;Brien &lt;b&gt; (")) << html.toStdString();
    EXPECT_TRUE(html.contains("<li>Lap 4, Flag; Yellow, Lunch &amp; &lt;prize giving&gt;</li>")) << html.toStdString();
}
