// The printed schedule's HTML, compared with texts written out by hand: pauses with and without
// time and text, the blank line before a pause, the run labels and durations left out, the
// description width, unknown run types and escaped data.
#include "timing/printing/ScheduleHtml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// An end equal to the start makes the pause of 0 minutes, whose time cell stays empty. Otherwise
// only the start is printed; the end appears in no expected row. The number is left at its
// default, since a pause row's number cell is expected to be empty.
SScheduleLine PauseLine(const char* start, const char* end, const char* text)
{
    SScheduleLine line;
    line.pause = true;
    line.startText = start;
    line.endText = end;
    line.pauseText = text;
    return line;
}

// The texts are neighbouring parameters of one type, so a swapped pair still compiles. The heat is
// printed after the details with a space, the group and the quantity after commas.
SScheduleLine RunLine(unsigned number, const char* start, const char* type, const char* details, const char* heat,
                  const char* group, const char* quantity, const char* kind = "Laps")
{
    SScheduleLine line;
    line.number = number;
    line.startText = start;
    // No clock shows this time, so a run that printed its end would stand out in the exact
    // comparison.
    line.endText = "99:99";
    // A null type means that the run type was not found, which differs from a type with an empty
    // name. The row then holds only the text from the options: details, heat, group and quantity
    // are dropped too.
    line.runTypeFound = type != nullptr;
    line.runTypeName = type ? type : "";
    line.details = details;
    line.heat = heat;
    line.group = group;
    line.quantity = quantity;
    line.durationKind = kind;
    return line;
}

// The first two flags show something when true, the last two hide something when true.
// Options(true, true, false, true) therefore shows both columns and the run labels, and leaves out
// only the durations.
SScheduleOptions Options(bool showNumber = true, bool showTime = true, bool noLabels = false, bool noDuration = false)
{
    SScheduleOptions options;
    options.showNumber = showNumber;
    options.showTime = showTime;
    options.noRunLabels = noLabels;
    options.noDuration = noDuration;
    options.runTypeNotFound = "Run type not found?";
    return options;
}

const std::string kOpen = "<center><table width='90%'>";
const std::string kClose = "</table></center>";

} // namespace

TEST(ScheduleHtmlTest, PrintsEachCaseAsWrittenByHand)
{
    struct
    {
        const char* name;
        // The order matters, since a pause looks at the row before it. The first row of the
        // schedule or one after a run gets a leading line break in its filled time and text cells;
        // a pause directly after another pause does not.
        std::vector<SScheduleLine> lines;
        // The description of a run takes what the shown columns leave: 80 % with number and time,
        // 90 % with one of them, 100 % with none. A pause keeps 90 % throughout. With the number
        // hidden there is no second cell, and the time, if shown, moves into the first. Hiding the
        // run labels removes type and details only from runs without a heat.
        SScheduleOptions options;
        // Only the rows; the test puts kOpen and kClose around them. Commas stand between filled
        // parts only, so a run with nothing but a quantity reads "8 Minutes", and an empty
        // quantity drops its unit as well. Text from the data must arrive escaped, quotation marks
        // included.
        std::string rows;
    } cases[] = {
        {"a run with every part",
         {RunLine(1, "09:00", "Final", "Sprint", "A", "Junior", "10")},
         Options(),
         "<tr><td width='10%' align='center'>1</td><td width='10%' >09:00</td><td width='80%' >"
         "Final Sprint A, Junior, 10 Laps</td></tr>"},
        {"a pause of 0 minutes prints no time",
         {PauseLine("12:00", "12:00", "Lunch")},
         Options(),
         "<tr><td width='10%' align='center'></td><td width='10%' ></td><td width='90%'><br>Lunch<br></td></tr>"},
        {"a pause with a duration prints its time after a blank line",
         {PauseLine("12:00", "12:30", "Lunch")},
         Options(),
         "<tr><td width='10%' align='center'></td><td width='10%' ><br>12:00<br></td><td width='90%'>"
         "<br>Lunch<br></td></tr>"},
        {"a pause without text has an empty description cell",
         {PauseLine("12:00", "12:30", "")},
         Options(),
         "<tr><td width='10%' align='center'></td><td width='10%' ><br>12:00<br></td><td width='90%'></td></tr>"},
        {"only the first of two pauses gets the blank lines",
         {PauseLine("12:00", "12:30", "Lunch"), PauseLine("12:30", "12:45", "Prize giving")},
         Options(),
         "<tr><td width='10%' align='center'></td><td width='10%' ><br>12:00<br></td><td width='90%'>"
         "<br>Lunch<br></td></tr>"
         "<tr><td width='10%' align='center'></td><td width='10%' >12:30<br></td><td width='90%'>"
         "Prize giving<br></td></tr>"},
        {"a run after a pause brings the blank line back",
         {PauseLine("12:00", "12:30", "Lunch"), RunLine(2, "12:30", "Heat", "", "", "G", ""),
          PauseLine("12:40", "12:50", "Break")},
         Options(),
         "<tr><td width='10%' align='center'></td><td width='10%' ><br>12:00<br></td><td width='90%'>"
         "<br>Lunch<br></td></tr>"
         "<tr><td width='10%' align='center'>2</td><td width='10%' >12:30</td><td width='80%' >Heat, G</td></tr>"
         "<tr><td width='10%' align='center'></td><td width='10%' ><br>12:40<br></td><td width='90%'>"
         "<br>Break<br></td></tr>"},
        {"without run labels a run with a subgroup keeps its type, details and subgroup",
         {RunLine(3, "13:00", "Heat", "Rolling", "B", "Junior", "8")},
         Options(true, true, true),
         "<tr><td width='10%' align='center'>3</td><td width='10%' >13:00</td><td width='80%' >"
         "Heat Rolling B, Junior, 8 Laps</td></tr>"},
        {"without run labels a run without subgroup prints group and quantity",
         {RunLine(4, "13:10", "Heat", "Rolling", "", "Junior", "8")},
         Options(true, true, true),
         "<tr><td width='10%' align='center'>4</td><td width='10%' >13:10</td><td width='80%' >"
         "Junior, 8 Laps</td></tr>"},
        {"without run labels and group only the quantity is left, with no comma",
         {RunLine(5, "13:20", "Heat", "", "", "", "8", "Minutes")},
         Options(true, true, true),
         // No group makes it a pause row in the table; built as a run here, the separator rule shows.
         "<tr><td width='10%' align='center'>5</td><td width='10%' >13:20</td><td width='80%' >"
         "8 Minutes</td></tr>"},
        {"without durations the quantity is left out",
         {RunLine(6, "14:00", "Final", "", "", "Senior", "15")},
         Options(true, true, false, true),
         "<tr><td width='10%' align='center'>6</td><td width='10%' >14:00</td><td width='80%' >Final, Senior</td></tr>"},
        {"only the number shown",
         {RunLine(7, "14:20", "Final", "", "", "Senior", "")},
         Options(true, false),
         "<tr><td width='10%' align='center'>7</td><td width='10%' ></td><td width='90%' >Final, Senior</td></tr>"},
        {"only the time shown: it goes into the first cell",
         {RunLine(7, "14:20", "Final", "", "", "Senior", ""), PauseLine("14:30", "14:40", "Tea")},
         Options(false, true),
         "<tr><td width='10%' align='center'>14:20</td><td width='90%' >Final, Senior</td></tr>"
         "<tr><td width='10%' align='center'><br>14:30<br></td><td width='90%'><br>Tea<br></td></tr>"},
        {"both columns hidden give 100 %",
         {RunLine(8, "15:00", "Final", "", "", "Senior", "15"), PauseLine("15:15", "15:30", "Tea")},
         Options(false, false),
         "<tr><td width='10%' align='center'></td><td width='100%' >Final, Senior, 15 Laps</td></tr>"
         "<tr><td width='10%' align='center'></td><td width='90%'><br>Tea<br></td></tr>"},
        {"an unknown run type",
         {RunLine(9, "16:00", nullptr, "Sprint", "A", "Senior", "15")},
         Options(),
         "<tr><td width='10%' align='center'>9</td><td width='10%' >16:00</td><td width='80%' >"
         "Run type not found?</td></tr>"},
        {"texts from the data are escaped",
         {PauseLine("12:00", "12:30", "Lunch & <prize giving>"),
          RunLine(10, "12:30", "Final \"X\"", "<i>", "A&B", "O\"Brien <b>", "5>4")},
         Options(),
         "<tr><td width='10%' align='center'></td><td width='10%' ><br>12:00<br></td><td width='90%'>"
         "<br>Lunch &amp; &lt;prize giving&gt;<br></td></tr>"
         "<tr><td width='10%' align='center'>10</td><td width='10%' >12:30</td><td width='80%' >"
         "Final &quot;X&quot; &lt;i&gt; A&amp;B, O&quot;Brien &lt;b&gt;, 5&gt;4 Laps</td></tr>"},
    };
    // The whole text is compared, so a changed attribute or space fails too. The case's name goes
    // into the message, and the loop carries on after a failure, so one run reports every broken
    // case.
    for (const auto& c : cases)
        EXPECT_EQ(kOpen + c.rows + kClose, scheduleHtml(c.lines, c.options).toStdString()) << c.name;
}

TEST(ScheduleHtmlTest, NoRowsGiveTheEmptyTable)
{
    // Without lines the surrounding table is still written, opened and closed, rather than an
    // empty text.
    EXPECT_EQ(kOpen + kClose, scheduleHtml({}, Options()).toStdString());
}
