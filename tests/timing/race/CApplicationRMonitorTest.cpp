// A hostile RMonitor feed mirrored into the timing program: the run's group, run-type name and
// track reach the groups table, the run-type list and the track list only as values, so a
// description or a name written as SQL stays a text (the event database read with Python's
// sqlite3).

#include "common/decoders/CDecoderFactory.h"
#include "common/decoders/CRMonitorFeedReader.h"
#include "common/feeds/RaceScriptContext.h"
#include "common/race/CRunType.h"
#include "tests/timing/EventPumpTestKit.h"

#include <QComboBox>

#include <memory>
#include <sstream>

using namespace eventpump;

namespace
{

// Feeds CRMonitorFeedReader five records with SQL fragments in their texts, pumps the resulting
// events into the timing window, and compares groups, run types and tracks with their state
// before. The fixture's three helpers read each place on its own terms: groups from the event
// database through a separate Python process, run types from the shared list under its lock,
// tracks from the combo box. Each name must turn up once, character for character, and the earlier
// groups must survive.
class CRMonitorHostileFeedTest : public CPumpTest
{
protected:
    std::vector<std::string> Groups()
    {
        // The script's output is taken as one group name per line, so a name with a line break
        // would count as two.
        const std::string out = RunCommand("/usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) + "/groups_dump.py' '" +
                                           EventDatabase() + "'");
        std::vector<std::string> names;
        std::stringstream stream(out);
        std::string line;
        while (std::getline(stream, line))
            names.push_back(line);
        return names;
    }
    int RunTypesNamed(const CString& name)
    {
        // The count runs under the list's lock, and an exact match is needed: a name cut at the
        // quote would give 0, a doubled entry 2.
        CRunTypeList& list = RunTypeList();
        CEnterScope lock(list.Lock(), "test");
        int n = 0;
        for (unsigned i = 0; i < list.Types().count; ++i)
            n += list.Types().data[i].name == name;
        return n;
    }
    int TracksNamed(const QString& name)
    {
        int n = 0;
        for (int i = 0; i < ui().trackName->count(); ++i)
            n += ui().trackName->itemText(i) == name;
        return n;
    }
};

TEST_F(CRMonitorHostileFeedTest, SqlInTheFeedStaysText)
{
    ASSERT_TRUE(AddRow(ui().groups, {{"name", "Seniors"}}));
    ASSERT_TRUE(AddRow(ui().groups, {{"name", "Juniors"}}));
    const std::vector<std::string> before = Groups();
    ASSERT_EQ(before, (std::vector<std::string>{"Seniors", "Juniors"}));
    // The lambda's scope releases the lock before any record is pumped.
    const int typesBefore = [] {
        CRunTypeList& list = RunTypeList();
        CEnterScope lock(list.Lock(), "test");
        return static_cast<int>(list.Types().count);
    }();

    CDecoderSettings settings;
    settings.type = DecoderRMonitorReader;
    CRMonitorFeedReader::STimings timings;
    timings.clearPauseMs = 0;
    CRMonitorFeedReader reader(&app().raceState, &g_decoderEvents, settings, 0, timings);
    reader.SetClock(&clock);
    // The description of $B is split at " / ": the left part becomes the run type, the right part
    // the group. The class name in $C adds no group, as the expected list below shows.
    const char* lines[] = {
        "$B,5,\"Final'); DROP TABLE runtypes;-- / A'); DROP TABLE groups;--\"",
        "$C,1,\"Senior; DELETE FROM groups\"",
        "$A,\"1\",\"7\",1001,\"Robert'); DROP TABLE competitors;--\",\"O'Brien; Jr\",\"FIN\",1",
        "$E,\"TRACKNAME\",\"Ring'); DROP TABLE groups;--\"",
        "$E,\"TRACKLENGTH\",\"1.234; DROP\"",
    };
    for (const char* line : lines)
    {
        // Pumping after each record lets its events take effect before the next one is read.
        reader.HandleRecord(CString(line));
        Pump();
    }
    Pump();

    std::vector<std::string> expected = before;
    expected.push_back("A'); DROP TABLE groups;--");
    EXPECT_EQ(Groups(), expected);
    EXPECT_EQ(RunTypesNamed(CString("Final'); DROP TABLE runtypes;--")), 1);
    {
        CRunTypeList& list = RunTypeList();
        CEnterScope lock(list.Lock(), "test");
        // Exactly one more type than before: the new name went in and no other entry was lost.
        EXPECT_EQ(static_cast<int>(list.Types().count), typesBefore + 1);
    }
    EXPECT_EQ(TracksNamed(QStringLiteral("Ring'); DROP TABLE groups;--")), 1);
    EXPECT_EQ(ui().trackName->currentText(), QStringLiteral("Ring'); DROP TABLE groups;--"));
    // The announced competitor keeps its names as texts.
    const CLapRecord record = app().raceState.FindLapRecord(CString("1001"));
    EXPECT_EQ(record.competitor.firstname, CString("Robert'); DROP TABLE competitors;--"));
    EXPECT_EQ(record.competitor.surname, CString("O'Brien; Jr"));
}

} // namespace
