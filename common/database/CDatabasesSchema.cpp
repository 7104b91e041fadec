// The columns of the fifteen tables of the four databases and of the in-memory column sets, and
// the construction that registers the tables. Column order is file order: never reorder.

#include "common/base/CStringArray.h"
#include "common/database/CDatabases.h"

#include <cstddef>

namespace {

// Bits that combine in SColumn::flags and are tested one by one in Columns: kHidden | kReadOnly is
// 2 | 4 = 6. A value of 0 leaves the column with the properties it had when appended.
enum : unsigned
{
    kKey = 1,      // the auto-increment key: hidden and not editable
    kHidden = 2,
    kReadOnly = 4,
    kRequired = 8
};

// One column of the static tables below. These are constants holding pointers to literals; nothing
// is translated or allocated until Columns turns a table into a CRow.
struct SColumn
{
    // The key for every lookup by name, here and in other code, so it must be unique within its
    // table and must match the literals used there.
    const char* name;
    // Source text for the translator. Captions may repeat within a table, as "Name" does for
    // name_fs and name_sf, so they cannot identify a column.
    const char* caption;
    CVariant::VariantType type;
    int alignment;
    unsigned flags;
    // Null when the column needs no format; Columns then skips SetFormat.
    const char* format;
};

const CVariant::VariantType kBoolean = CVariant::boolean;
const CVariant::VariantType kNumber = CVariant::number;
const CVariant::VariantType kString = CVariant::string;
const CVariant::VariantType kBytes = CVariant::bytearray;
const CVariant::VariantType kDouble = CVariant::double_;
const CVariant::VariantType kDateTime = CVariant::datetime;
const CVariant::VariantType kDate = CVariant::date;
const CVariant::VariantType kDateString = CVariant::datestring;
const CVariant::VariantType kTime = CVariant::time;
const CVariant::VariantType kNationality = CVariant::nationality;
const CVariant::VariantType kGrid = CVariant::grid;
const CVariant::VariantType kColor = CVariant::color;
const CVariant::VariantType kWidget1 = CVariant::widget1;
const CVariant::VariantType kWidget2 = CVariant::widget2;
const CVariant::VariantType kRowNumber = CVariant::rownumber;
const CVariant::VariantType kImageFile = CVariant::imagefile;

// Shared by the lap, average, best lap and sector times, so one edit here changes the format of
// all of them.
const char* const kLap = "mm:ss:zzz";
const char* const kGap = "(mm:)ss:zzz";
// Used by the four time columns of kCounters: hours, counter_1, counter_2 and counter_3.
const char* const kCounter = "hh:mm:ss:zzz";

// The constructor finds regid and picture here by name, and gives picture a list naming uid,
// regid, firstname and surname. Renaming one of these means changing the constructor too, since a
// lookup under the old name would yield a new default column instead of an error.
const SColumn kCompetitors[] = {
    {"uid", "UID", kNumber, 0, kKey, nullptr},
    {"regid", "Reg.ID", kString, 3, kHidden | kRequired, nullptr},
    {"idcard", "Card ID", kString, 3, kHidden, nullptr},
    {"comp_license", "License number", kString, 3, kHidden, nullptr},
    {"entrant_license", "Entrant license", kString, 3, kHidden, nullptr},
    {"transponder_1", "Transponder#1", kString, 2, 0, nullptr},
    {"shortnumber", "Short number", kString, 2, kHidden, nullptr},
    {"transponder_2", "Transponder#2", kString, 2, kHidden, nullptr},
    {"number", "Number", kString, 2, 0, nullptr},
    {"firstname", "First name", kString, 3, 0, nullptr},
    {"surname", "Surname", kString, 3, 0, nullptr},
    {"birdthday", "Date of birth", kDateString, 3, kHidden | kRequired, nullptr},
    {"nationality", "Nationality", kNationality, 2, 0, nullptr},
    {"club", "Club", kString, 3, kHidden, nullptr},
    {"team", "Team", kString, 3, kHidden, nullptr},
    {"picture", "Picture", kImageFile, 3, kHidden, nullptr},
    {"email", "eMail", kString, 3, kHidden, nullptr},
    {"fee", "Fee", kString, 3, kHidden, nullptr},
    {"registered", "Registered", kBoolean, 3, kHidden, nullptr},
    {"briefing", "Briefing", kBoolean, 3, kHidden, nullptr},
    {"regdate", "Registration date", kDateTime, 3, kHidden, nullptr},
    {"visitdate", "Previous visit", kDateTime, 3, kHidden, nullptr},
    {"visitcount", "Number of visits", kNumber, 3, kHidden, nullptr},
    {"purchasedrides", "Purchased rides", kNumber, 3, kHidden, nullptr},
    {"prevpurchase", "Previous purchase", kDate, 3, kHidden, nullptr},
    {"marketing", "Marketing allowed", kBoolean, 3, kHidden, nullptr},
    {"information", "Information", kString, 3, kHidden, nullptr},
    {"class", "Class", kString, 3, 0, nullptr},
    {"racinggroup", "Group", kString, 3, 0, nullptr},
    {"chassis", "Chassis", kString, 3, kHidden, nullptr},
    {"engine", "Engine", kString, 3, kHidden, nullptr},
    {"qualify", "Qualifying practise", kString, 2, kHidden, nullptr},
    {"heat", "Qualifying heat", kString, 2, kHidden, nullptr},
    {"idtyres", "ID.Tyres", kString, 3, kHidden | kReadOnly, nullptr},
    {"idchassis", "ID.Chassis", kString, 3, kHidden | kReadOnly, nullptr},
    {"idengines", "ID.Engines", kString, 3, kHidden | kReadOnly, nullptr},
};

// The key is a number, while the class columns of the other tables are text, so those do not have
// the type of this uid.
const SColumn kClasses[] = {
    {"uid", "No", kNumber, 0, kKey, nullptr},
    {"name", "Name", kString, 0, kRequired, nullptr},
};

// Repeats many names of kCompetitors with the same types but with flags of its own: regid is
// required there and not here, and nationality is shown there and hidden here. The uid is this
// table's own key; competitor_uid is a separate, ordinary number.
const SColumn kFixed[] = {
    {"uid", "UID", kNumber, 0, kKey, nullptr},
    {"regid", "Reg.ID", kString, 3, kHidden, nullptr},
    {"fixed_uid", "Rental car", kNumber, 0, 0, nullptr},
    {"transponder_1", "Transponder#1", kString, 2, kHidden | kReadOnly, nullptr},
    {"transponder_2", "Transponder#2", kString, 2, kHidden | kReadOnly, nullptr},
    {"competitor_uid", "Competitor UID", kNumber, 3, kHidden | kReadOnly, nullptr},
    {"number", "Number", kString, 2, kHidden | kReadOnly, nullptr},
    {"firstname", "First name", kString, 3, 0, nullptr},
    {"surname", "Surname", kString, 3, 0, nullptr},
    {"nationality", "Nationality", kNationality, 2, kHidden, nullptr},
    {"email", "eMail", kString, 3, kHidden, nullptr},
    {"reserved", "Reserved", kDateTime, 2, kHidden, nullptr},
    {"groupcolor", "Group color", kColor, 2, kHidden, nullptr},
    {"notes", "Notes", kString, 0, 0, nullptr},
    {"class", "Class", kString, 3, kHidden, nullptr},
    {"racinggroup", "Group", kString, 3, 0, nullptr},
    {"club", "Club", kString, 3, kHidden, nullptr},
    {"team", "Team", kString, 3, kHidden, nullptr},
    {"chassis", "Chassis", kString, 3, kHidden, nullptr},
    {"engine", "Engine", kString, 3, kHidden, nullptr},
    {"qualify", "Qualifying practise", kString, 2, kHidden, nullptr},
    {"heat", "Qualifying heat", kString, 2, kHidden, nullptr},
};

// Shares the names transponder_1 and shortnumber with kCompetitors, but is registered in the
// rental database, which is another file. Here transponder_1 is required.
const SColumn kTransponders[] = {
    {"uid", "No", kNumber, 0, kKey, nullptr},
    {"transponder_1", "Transponder", kString, 2, kRequired, nullptr},
    {"shortnumber", "Short number", kString, 2, 0, nullptr},
    {"description", "Description", kString, 3, 0, nullptr},
};

// Two columns carry the caption "Engine": engine, a text, and counter_1, a time. Code has to tell
// them apart by name.
const SColumn kCounters[] = {
    {"uid", "UID", kNumber, 3, kKey, nullptr},
    {"transponder_1", "Transponder#1", kString, 2, kHidden, nullptr},
    {"transponder_2", "Transponder#2", kString, 2, kHidden, nullptr},
    {"description", "Description", kString, 0, 0, nullptr},
    {"number", "Number", kString, 2, 0, nullptr},
    {"class", "Class", kString, 3, 0, nullptr},
    {"chassis", "Chassis", kString, 3, kHidden, nullptr},
    {"engine", "Engine", kString, 3, kHidden, nullptr},
    {"passings", "Laps", kNumber, 3, 0, nullptr},
    {"hours", "Hours", kTime, 3, 0, kCounter},
    {"counter_1", "Engine", kTime, 3, kHidden, kCounter},
    {"counter_2", "Tyres", kTime, 3, kHidden, kCounter},
    {"counter_3", "Fuel", kTime, 3, kHidden, kCounter},
};

// WriteEventToRow fills datetime and event, and ReadEventFromRow reads event back. Both use the
// names as literals, so a rename here must be made there as well. The event column is declared
// kWidget1 although the value written to it is a byte array.
const SColumn kLog[] = {
    {"uid", "No", kNumber, 0, kKey, nullptr},
    {"datetime", "Time", kDateTime, 2, 0, "hh:mm:ss:zzz"},
    {"event", "Event", kWidget1, 0, kReadOnly, nullptr},
    {"laptime", "Lap time", kTime, 3, kReadOnly, "C(mm:)ss:zzz"},
};

// The two byte columns are both hidden and read-only, like data in kResults.
const SColumn kGroups[] = {
    {"uid", "No", kNumber, 0, kKey, nullptr},
    {"name", "Name", kString, 0, kRequired, nullptr},
    {"so", "Starting order", kBytes, 3, kHidden | kReadOnly, nullptr},
    {"heatpoints", "Heat points", kBytes, 3, kHidden | kReadOnly, nullptr},
};

// Lengths and limits are plain numbers without a format; their unit stands only in the caption.
// Code that fills them has to keep to it: meters for tracklength, seconds for minlaptime and
// movetopit.
const SColumn kResults[] = {
    {"uid", "No", kNumber, 3, kKey, nullptr},
    {"start", "Start", kDateTime, 3, 0, "yyyy-MM-dd hh:mm:ss"},
    {"stop", "Stop", kDateTime, 3, kHidden, "hh:mm:ss"},
    {"type", "Type", kString, 0, 0, nullptr},
    {"runtype", "Run type", kNumber, 0, 0, nullptr},
    {"sorting", "Sorting", kNumber, 0, kHidden, nullptr},
    {"scoring", "Scoring", kNumber, 0, kHidden, nullptr},
    {"laps", "Laps", kNumber, 2, 0, nullptr},
    {"lapcutter", "Stop counting laps after finish", kBoolean, 0, kHidden, nullptr},
    {"onlyprepared", "Accept only prepared competitors", kBoolean, 0, kHidden, nullptr},
    {"racinggroup", "Group", kString, 0, 0, nullptr},
    {"heat", "Subgroup", kString, 2, 0, nullptr},
    {"name", "Name", kString, 0, 0, nullptr},
    {"printed", "Printed", kString, 0, 0, nullptr},
    {"published", "Published", kString, 0, 0, nullptr},
    {"trackname", "Track name", kString, 0, kHidden, nullptr},
    {"tracklength", "Track length (meters)", kNumber, 0, kHidden, nullptr},
    {"minlaptime", "Min. lap time (sec)", kNumber, 0, kHidden, nullptr},
    {"movetopit", "Move to pit (sec)", kNumber, 0, kHidden, nullptr},
    {"data", "Data", kBytes, 3, kHidden | kReadOnly, nullptr},
};

// Has no kKey column, so its rows have no uid to be addressed by; pos has the row number type. Of
// the two columns captioned "Name" only name_fs is shown at first.
const SColumn kBestLapTimes[] = {
    {"pos", "Pos", kRowNumber, 3, kReadOnly, nullptr},
    {"laptime", "Lap time", kTime, 3, 0, kLap},
    {"number", "Number", kString, 3, kHidden, nullptr},
    {"name_fs", "Name", kString, 3, kReadOnly, nullptr},
    {"name_sf", "Name", kString, 3, kHidden | kReadOnly, nullptr},
    {"firstname", "First name", kString, 3, kHidden | kRequired, nullptr},
    {"surname", "Surname", kString, 3, kHidden, nullptr},
};

// No key column here either. The type column is a number, with a text beside it in typename,
// whereas type is a text in the other tables that have one.
const SColumn kStartingOrders[] = {
    {"type", "Type", kNumber, 3, 0, nullptr},
    {"fixed", "Fixed", kBoolean, 3, 0, nullptr},
    {"typename", "Type name", kString, 3, 0, nullptr},
    {"racinggroup", "Group", kString, 3, 0, nullptr},
    {"heat", "Subgroup", kString, 2, 0, nullptr},
    {"columns", "Columns", kBytes, 2, 0, nullptr},
    {"data", "Data", kBytes, 2, 0, nullptr},
};

// One row per setting, so a new setting adds a row and leaves the columns alone. The constructor
// builds the set once, keeps it as resultSettingsColumns and registers the table "resultsettings"
// with that same set.
const SColumn kResultSettings[] = {
    {"type", "Type", kString, 3, 0, nullptr},
    {"value", "Value", kString, 3, 0, nullptr},
};

// Of the columns that describe length or number, duration and quantity are numbers, but pause is a
// text.
const SColumn kSchedule[] = {
    {"uid", "UID", kNumber, 3, kKey, nullptr},
    {"no", "Number", kString, 2, 0, nullptr},
    {"day", "Day", kString, 2, 0, nullptr},
    {"start", "Start", kTime, 3, 0, "HH:mm"},
    {"duration", "Duration", kNumber, 3, 0, nullptr},
    {"pause", "Pause", kString, 0, 0, nullptr},
    {"racinggroup", "Group", kString, 0, 0, nullptr},
    {"type", "Type", kString, 0, 0, nullptr},
    {"details", "Details", kString, 0, 0, nullptr},
    {"heat", "Subgroup", kString, 2, 0, nullptr},
    {"quantity", "Quantity", kNumber, 3, 0, nullptr},
};

// The registered table has one column more than this list: the constructor adds scoringmodel by
// looking it up. That one is distinct from scoring, which is listed here.
const SColumn kChampionships[] = {
    {"uid", "No", kNumber, 3, kKey, nullptr},
    {"name", "Name", kString, 0, kRequired, nullptr},
    {"class", "Class", kString, 0, 0, nullptr},
    {"nonqualified", "Add DNQ competitors", kBoolean, 0, 0, nullptr},
    {"acceptall", "Accept from all classes", kBoolean, 0, 0, nullptr},
    {"scoring", "Scoring model", kNumber, 3, 0, nullptr},
    {"model", "Increment rules", kNumber, 3, 0, nullptr},
};

// Only uid is an auto-increment key; championship_uid is an ordinary number, hidden and not
// editable. The date is a text here, not one of the date types.
const SColumn kChampionshipEvents[] = {
    {"uid", "No", kNumber, 3, kKey, nullptr},
    {"championship_uid", "Championship_uid", kNumber, 3, kHidden | kReadOnly, nullptr},
    {"date", "Date", kString, 0, 0, nullptr},
    {"name", "Name", kString, 0, kRequired, nullptr},
    {"constructors", "Add to constructors points", kBoolean, 0, kHidden, nullptr},
    {"grid", "Add final's grid to extra points", kBoolean, 0, kHidden, nullptr},
    {"qualify", "Qualify", kWidget1, 3, kHidden, nullptr},
    {"final", "Final", kWidget2, 3, kHidden, nullptr},
};

// The same two names as in kResultSettings, but value holds bytes instead of text, so the two sets
// cannot stand in for each other.
const SColumn kChampionshipSettings[] = {
    {"type", "Type", kString, 3, 0, nullptr},
    {"value", "Value", kBytes, 3, 0, nullptr},
};

// Used in memory only and not registered as a table. That is why uid is an ordinary hidden number
// here and not a kKey column; datasource stands beside it.
const SColumn kGroupColumns[] = {
    {"pos", "Grid", kNumber, 3, 0, nullptr},
    {"datasource", "Source", kNumber, 3, kHidden, nullptr},
    {"uid", "UID", kNumber, 3, kHidden, nullptr},
    {"transponder_1", "Transponder#1", kString, 2, kHidden, nullptr},
    {"transponder_2", "Transponder#2", kString, 2, kHidden, nullptr},
    {"number", "Number", kString, 2, 0, nullptr},
    {"firstname", "First name", kString, 3, 0, nullptr},
    {"surname", "Surname", kString, 3, 0, nullptr},
    {"nationality", "Nationality", kNationality, 2, 0, nullptr},
    {"class", "Class", kString, 3, kHidden, nullptr},
    {"chassis", "Chassis", kString, 3, 0, nullptr},
    {"engine", "Engine", kString, 3, 0, nullptr},
    {"qualify", "Qualifying practise", kString, 2, kHidden, nullptr},
    {"heat", "Qualifying heat", kString, 2, kHidden, nullptr},
    {"final", "Finals", kString, 2, kHidden, nullptr},
};

// The caption "Grid" belongs to the column grid here but to pos in kGroupColumns, so code that
// handles both sets needs a different name for each. Chassis and engine are hidden here and shown
// there.
const SColumn kFixedStartingOrderColumns[] = {
    {"grid", "Grid", kNumber, 3, 0, nullptr},
    {"datasource", "Source", kNumber, 3, kHidden, nullptr},
    {"uid", "UID", kNumber, 3, kHidden, nullptr},
    {"number", "Number", kString, 2, 0, nullptr},
    {"firstname", "First name", kString, 3, 0, nullptr},
    {"surname", "Surname", kString, 3, 0, nullptr},
    {"nationality", "Nationality", kNationality, 2, 0, nullptr},
    {"class", "Class", kString, 3, kHidden, nullptr},
    {"chassis", "Chassis", kString, 3, kHidden, nullptr},
    {"engine", "Engine", kString, 3, kHidden, nullptr},
};

// The source of three sets: timerColumns, resultWidgetColumns and selectedResultColumns. A column
// added here turns up in all three, and is visible in all three unless it is flagged kHidden or
// named in a hide list of the constructor. The names sector_1 to sector_5 and bsector_1 to
// bsector_5 are put together at run time by ShowFirst, so the prefixes and the numbering must
// stay.
const SColumn kTimerColumns[] = {
    {"pos", "Pos", kNumber, 3, kReadOnly, nullptr},
    {"grid", "Grid", kGrid, 3, 0, nullptr},
    {"pit", "Pit", kColor, 2, 0, nullptr},
    {"regid", "Reg.ID", kString, 3, kHidden | kReadOnly, nullptr},
    {"datasource", "Source", kNumber, 3, kHidden | kReadOnly, nullptr},
    {"uid", "UID", kNumber, 3, kHidden | kReadOnly, nullptr},
    {"transponder_1", "Transponder#1", kString, 2, kHidden, nullptr},
    {"transponder_2", "Transponder#2", kString, 2, kHidden, nullptr},
    {"number", "Number", kString, 2, 0, nullptr},
    {"firstname", "First name", kString, 3, kHidden, nullptr},
    {"surname", "Surname", kString, 3, kHidden, nullptr},
    {"email", "eMail", kString, 3, kHidden, nullptr},
    {"name_fs", "Name", kString, 3, kReadOnly, nullptr},
    {"name_sf", "Name", kString, 3, kHidden | kReadOnly, nullptr},
    {"flag", "Flag", kNumber, 3, 0, nullptr},
    {"nationality", "Nationality", kNationality, 2, 0, nullptr},
    {"club", "Club", kString, 0, kHidden, nullptr},
    {"team", "Team", kString, 0, kHidden, nullptr},
    {"class", "Class", kString, 3, kHidden, nullptr},
    {"racinggroup", "Group", kString, 3, kHidden, nullptr},
    {"chassis", "Chassis", kString, 3, kHidden, nullptr},
    {"engine", "Engine", kString, 3, kHidden, nullptr},
    {"time", "Time", kTime, 3, 0, "(hh:)mm:ss:zzz"},
    {"timeline", "Timeline", kNumber, 3, kHidden | kReadOnly, nullptr},
    {"location", "Location", kNumber, 3, kHidden, nullptr},
    {"lap", "Lap", kNumber, 3, 0, nullptr},
    {"laptime", "Lap time", kTime, 3, 0, kLap},
    {"average", "Avg.time", kTime, 3, kHidden, kLap},
    {"bestlap", "Best lap", kNumber, 3, 0, nullptr},
    {"bestlaptime", "Best lap time", kTime, 3, 0, kLap},
    {"secondbestlaptime", "2nd best", kTime, 3, 0, kLap},
    {"diff", "Diff", kWidget1, 3, 0, kGap},
    {"gap", "Gap", kWidget2, 3, 0, kGap},
    {"sector_1", "S1", kTime, 3, kHidden, kLap},
    {"sector_2", "S2", kTime, 3, kHidden, kLap},
    {"sector_3", "S3", kTime, 3, kHidden, kLap},
    {"sector_4", "S4", kTime, 3, kHidden, kLap},
    {"sector_5", "S5", kTime, 3, kHidden, kLap},
    {"bsector_1", "Best S1", kTime, 3, kHidden, kLap},
    {"bsector_2", "Best S2", kTime, 3, kHidden, kLap},
    {"bsector_3", "Best S3", kTime, 3, kHidden, kLap},
    {"bsector_4", "Best S4", kTime, 3, kHidden, kLap},
    {"bsector_5", "Best S5", kTime, 3, kHidden, kLap},
    {"speed", "Speed", kDouble, 3, kHidden, nullptr},
    {"tspeed", "Top speed", kDouble, 3, kHidden, nullptr},
    {"theoreticalbest", "Theor.best", kTime, 3, kHidden, kLap},
    {"timepenalty", "Time penalty", kNumber, 3, kHidden, nullptr},
    {"gridpenalty", "Position penalty", kNumber, 3, kHidden, nullptr},
};

// Becomes the header of the track list and is not a table. The length is called length here but
// tracklength in kResults, so the two cannot be matched by name.
const SColumn kTrackColumns[] = {
    {"name", "Name", kString, 3, 0, nullptr},
    {"length", "Length", kNumber, 3, 0, nullptr},
    {"minlaptime", "Min. lap time", kNumber, 3, 0, nullptr},
    {"movepitafter", "Mark as non-running after", kNumber, 3, 0, nullptr},
};

// N is deduced from the array, so a table can grow without a count to keep up to date. Captions
// are translated during this call: the translator has to be set before a CDatabases is built, and
// setting it later leaves the captions of these columns as they are.
template <size_t N> CRow Columns(const SColumn (&columns)[N])
{
    CRow row;
    for (const SColumn& c : columns)
    {
        row.Append(TranslateDatabaseText(c.caption), CString(c.name), c.type, c.alignment, 0);
        // The column just appended is the last one, at count - 1. The reference is used only
        // within this pass and is not held across the next Append.
        CColumn& column = row.GetColumn(int(row.count) - 1);
        // A set bit changes its property; a clear bit leaves what Append gave. For kHidden |
        // kRequired, 2 | 8 = 10, the tests for 2 and 8 succeed and those for 1 and 4 do not.
        if (c.flags & kKey)
            column.SetAutoIncrement(true);
        if (c.flags & kHidden)
            column.SetHidden(true);
        // The flag has the opposite sense of the property: set means not editable.
        if (c.flags & kReadOnly)
            column.SetEditable(false);
        if (c.flags & kRequired)
            column.SetRequired(true);
        if (c.format)
            column.SetFormat(CString(c.format));
    }
    return row;
}

// Only ever hides; columns not named keep their state. Each name must exist in the row, because a
// lookup by an unknown name yields a new default column, an effect the constructor uses on purpose
// for scoringmodel.
void Hide(CRow& row, const char* const* names, size_t n)
{
    for (size_t k = 0; k < n; ++k)
        row.GetColumn(CString(names[k])).SetHidden(true);
}

// Sector columns "prefix1" .. "prefix5": the first n shown, the others hidden; all hidden for n
// of 1 or less, since one timeline has no sectors.
void ShowFirst(CRow& row, const char* prefix, int n)
{
    // The bound 5 matches the numbered entries in kTimerColumns; a sixth sector needs a new entry
    // there and a higher bound here. With n = 3, columns 1 to 3 are shown and 4 and 5 hidden; with
    // n = 9 all five are shown.
    for (int k = 1; k <= 5; ++k)
    {
        const CString name = CString(prefix) + CString::fromInt(k);
        // Looked up by index first, so a set without this sector column is skipped and does not
        // gain a default column.
        const int index = row.IndexOf(name);
        // The test n <= 1 is needed for n = 1, where k > n alone would leave the first sector
        // visible.
        if (index >= 0)
            row.GetColumn(index).SetHidden(n <= 1 || k > n);
    }
}

} // namespace

// The connections are members, so they are already constructed, though not open, when Register
// takes their addresses. Tables must be registered before OpenDatabase runs, since it asks the
// registry to initialise the tables of the connection it has opened.
CDatabases::CDatabases()
{
    // The column sets of the windows.
    groupColumns = Columns(kGroupColumns);
    fixedStartingOrderColumns = Columns(kFixedStartingOrderColumns);
    timerColumns = Columns(kTimerColumns);
    // Starts from the finished timerColumns, so that set must be built first. The four names below
    // are hidden in addition to the columns that kTimerColumns already hides.
    resultWidgetColumns = timerColumns;
    const char* const resultWidgetHidden[] = {"flag", "pit", "grid", "time"};
    // The size of the array divided by the size of one pointer gives the number of names, here 4,
    // so the list can change without touching the call.
    Hide(resultWidgetColumns, resultWidgetHidden, sizeof resultWidgetHidden / sizeof resultWidgetHidden[0]);
    // Starts from timerColumns again and not from resultWidgetColumns, so time stays visible in
    // this set, while laptime is hidden instead.
    selectedResultColumns = timerColumns;
    const char* const selectedHidden[] = {"laptime", "flag", "pit", "grid"};
    Hide(selectedResultColumns, selectedHidden, sizeof selectedHidden / sizeof selectedHidden[0]);
    resultSettingsColumns = Columns(kResultSettings);
    championshipSettingsColumns = Columns(kChampionshipSettings);
    trackColumns = Columns(kTrackColumns);

    // The tables of the databases.
    CRow competitors = Columns(kCompetitors);
    // An empty registration id becomes six random digits when it is first used as text.
    competitors.GetColumn(CString("regid")).GetValue().SetRandomLength(6);
    // Names of four columns of this same row. Like the random length above, the list is set before
    // the row goes to Register.
    CStringArray pictureNames;
    pictureNames.Append(CString("uid"), 1);
    pictureNames.Append(CString("regid"), 1);
    pictureNames.Append(CString("firstname"), 1);
    pictureNames.Append(CString("surname"), 1);
    competitors.GetColumn(CString("picture")).SetNameList(pictureNames);
    CRow championships = Columns(kChampionships);
    // Named only: a default column (no caption, type unknown) that cannot be edited.
    championships.GetColumn(CString("scoringmodel")).SetEditable(false);

    // Gives the track list its columns only; no track is added here.
    tracks.SetHeader(trackColumns);

    // The first argument decides which file a table lives in: three tables go to the competitor
    // database, two to the rental, seven to the event and three to the championship database. The
    // table name is a literal here and has to agree with the name that other code and existing
    // files use.
    Register(competitorDatabase, "competitors", competitors);
    Register(competitorDatabase, "classes", Columns(kClasses));
    Register(competitorDatabase, "fixed", Columns(kFixed));
    Register(rentalDatabase, "transponders", Columns(kTransponders));
    Register(rentalDatabase, "counters", Columns(kCounters));
    Register(eventDatabase, "log", Columns(kLog));
    Register(eventDatabase, "groups", Columns(kGroups));
    Register(eventDatabase, "results", Columns(kResults));
    Register(eventDatabase, "bestlaptimes", Columns(kBestLapTimes));
    Register(eventDatabase, "startingorders", Columns(kStartingOrders));
    Register(eventDatabase, "resultsettings", resultSettingsColumns);
    Register(eventDatabase, "schedule", Columns(kSchedule));
    Register(championshipDatabase, "championships", championships);
    Register(championshipDatabase, "championshipevents", Columns(kChampionshipEvents));
    Register(championshipDatabase, "championshipsettings", championshipSettingsColumns);
}

// Changes two of the three sets that come from kTimerColumns: the sector times in timerColumns and
// the best sectors in selectedResultColumns. resultWidgetColumns is not touched. It can be called
// again with another number, since both shown and hidden are set each time.
void CDatabases::ShowSectorColumns(int timelines)
{
    ShowFirst(timerColumns, "sector_", timelines);
    ShowFirst(selectedResultColumns, "bsector_", timelines);
    const int theoretical = selectedResultColumns.IndexOf(CString("theoreticalbest"));
    // The same limit as n <= 1 in ShowFirst, so the theoretical best is shown exactly when best
    // sectors are: from 2 timelines on.
    if (theoretical >= 0)
        selectedResultColumns.GetColumn(theoretical).SetHidden(timelines < 2);
}
