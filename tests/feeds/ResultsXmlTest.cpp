// The results XML document: saved runs (summary rows) in, the vendor's document out. Checked
// with xmllint, read back by Python's ElementTree against values it works out from the
// fixture's lap times, and compared byte for byte with a hand-written document.

#include "common/feeds/ResultsXml.h"
#include "common/base/CByteArray.h"
#include "common/base/CDateTime.h"
#include "common/base/CStream.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"
#include "common/race/CEvent.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"
#include "common/race/CRunType.h"
#include "tests/base/LogCapture.h"
#include "tests/base/TestBytes.h"
#include "tests/base/ZoneScope.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

const std::string kData = LW_TEST_DATA_DIR;

// Binary mode keeps the bytes as stored, which the byte-for-byte comparison relies on. A file that
// can't be opened reads as an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Holds a temporary file for as long as the object lives. The path is set only after the whole
// content was written, and the destructor removes the file, so the object must outlive any command
// that is given its path.
class CScratchFile
{
public:
    explicit CScratchFile(const std::string& content)
    {
        // mkstemp overwrites the six X's in place, so the name has to be a writable array and not
        // a pointer to a literal.
        char name[] = "/tmp/resultsxmlXXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0)
        {
            if (write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()))
                path = name;
            close(fd);
        }
    }
    ~CScratchFile()
    {
        if (!path.empty())
            unlink(path.c_str());
    }
    std::string path;
};

// xmllint's complaints, or "" when it accepts the document.
std::string XmllintErrors(const std::string& document)
{
    CScratchFile file(document);
    // The echo makes the output non-empty whenever xmllint exits with an error, even if it printed
    // nothing or could not be started. An empty result therefore means that it ran and accepted
    // the file.
    return CommandOutput("xmllint --noout " + file.path + " 2>&1 || echo rejected");
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '|'))
        fields.push_back(field);
    // getline reports no empty field after a final separator, so it is added by hand: "a|b|" gives
    // "a", "b" and "". An empty line gives no fields at all.
    if (!line.empty() && line.back() == '|')
        fields.push_back("");
    return fields;
}

// Fixture text can carry Unicode escapes, which become real characters here, so the fixture file
// itself can stay plain.
CString Text(const std::string& text)
{
    return CString::UnescapeUnicode(CString(text.c_str()));
}

// Reads a comma-separated list, so "53000,50750" gives two times in milliseconds. An empty string
// gives an empty array, which is how a competitor without laps is described; an item that is no
// number makes stoull throw.
CArray<unsigned long long> Times(const std::string& list)
{
    CArray<unsigned long long> times;
    std::istringstream in(list);
    std::string item;
    while (std::getline(in, item, ','))
        times.Append(std::stoull(item), 1);
    return times;
}

// The same reading as Times, for the narrower type of the leader laps.
CArray<unsigned int> Numbers(const std::string& list)
{
    CArray<unsigned int> numbers;
    std::istringstream in(list);
    std::string item;
    while (std::getline(in, item, ','))
        numbers.Append(static_cast<unsigned int>(std::stoul(item)), 1);
    return numbers;
}

// A competitor's record as the race engine leaves it once the laps are driven.
CLapRecord Record(const CString& number, const CString& first, const CString& last, const CString& cls,
                  const CString& t1, const CString& t2, int status, const CArray<unsigned long long>& laps,
                  const CArray<unsigned int>& leaderLaps, unsigned long long start)
{
    CLapRecord record;
    CDriver& driver = record.competitor;
    driver.number = number;
    driver.firstname = first;
    driver.surname = last;
    driver.classname = cls;
    driver.transponder_1 = t1;
    driver.transponder_2 = t2;
    // The status code is stored in the flag field; 0 stands for a competitor with nothing special
    // to report.
    record.flag = status;
    record.laptimes = laps;
    // This list may be shorter than the lap list, as in the qualifying run, where one competitor
    // has two laps and one leader lap.
    record.leaderLap = leaderLaps;
    record.lap = laps.count;
    record.timeline = laps.count ? 1 : 0;
    record.startReference = start;
    record.time = start;
    // Adds up the laps and finds the best one. For 52000, 50500 and 51250 the time ends at start +
    // 153750, the last lap time is 51250 and the best is 50500 on lap 2.
    for (unsigned int i = 0; i < laps.count; ++i)
    {
        record.time += laps.data[i];
        record.laptime = laps.data[i];
        // A best time of 0 means that none has been set yet. The strict comparison keeps the
        // earlier of two equal laps, and bestlap counts from 1. Without laps both fields stay as
        // the record was created.
        if (record.bestlaptime == 0 || laps.data[i] < record.bestlaptime)
        {
            record.bestlaptime = laps.data[i];
            record.bestlap = i + 1;
        }
    }
    return record;
}

// Builds a stopped run that lasted ten minutes and has no records yet. The caller appends those
// and may replace the name, which is the same for every run made here.
std::unique_ptr<CRaceState> SavedRun(int type, const CString& typeName, const CString& heat,
                                     const CString& group, const CString& track, const CString& length,
                                     unsigned long long start)
{
    std::unique_ptr<CRaceState> run(new CRaceState());
    run->name = "Club cup";
    run->runType.type = type;
    run->runType.name = typeName;
    // The order of the results in the document follows from this: the fastest best lap comes
    // first, whatever order the records were appended in.
    run->runType.sorting = CRunType::BestLap;
    run->heat = heat;
    run->group = group;
    run->track = track;
    run->length = length;
    run->firstStartTime = start;
    run->startTime = start;
    run->stopTime = start + 600000;
    run->runState = CRaceState::Stopped;
    return run;
}

// The saved runs of results_runs.txt, one summary row each, in file order.
CRows FixtureRows()
{
    CRows rows;
    std::ifstream in(kData + "/results_runs.txt");
    std::string line;
    std::unique_ptr<CRaceState> run;
    unsigned long long start = 0;
    // A "run" line opens a run and each other line adds a competitor to the run opened last, so
    // the first line that is neither blank nor a comment must be a "run" line.
    while (std::getline(in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> f = Fields(line);
        if (f[0] == "run")
        {
            // A run is complete only when the next one begins, so its summary row is made here,
            // after all its records were appended. Making it earlier would save a run without
            // them.
            if (run)
                rows.AppendCopy(run->toSummaryRow());
            start = std::stoull(f[8]);
            run =
                SavedRun(std::stoi(f[2]), Text(f[3]), Text(f[4]), Text(f[5]), Text(f[6]), Text(f[7]), start);
            run->name = Text(f[1]);
        }
        else
        {
            // The fields are not in the order of the parameters: the fourth after the line's kind
            // is the team, which Record does not take and which is set below.
            CLapRecord record = Record(Text(f[1]), Text(f[2]), Text(f[3]), Text(f[5]), Text(f[6]), Text(f[7]),
                                       std::stoi(f[8]), Times(f[9]), Numbers(f[10]), start);
            record.competitor.team = Text(f[4]);
            run->AppendLapRecord(record);
        }
    }
    // No further "run" line follows the last run, so it is added after the loop.
    if (run)
        rows.AppendCopy(run->toSummaryRow());
    return rows;
}

// The event data shared by the tests. Those that check an event field change it in their own copy.
SResultsXmlEvent Event()
{
    SResultsXmlEvent event;
    event.eventName = "Spring Cup";
    event.start = "2024-05-01";
    event.end = "2024-05-02";
    event.sportIndex = 0;
    return event;
}

std::string Document(const CRows& rows, ResultsXmlPendingEvents pending = nullptr, void* context = nullptr)
{
    CByteArray out;
    // This check records a failure and carries on, since a fatal assertion can't be used in a
    // function that returns a value. The caller then compares whatever text was produced.
    EXPECT_TRUE(generateResultsXml(rows, Event(), out, pending, context));
    return TextOf(out);
}

CRows OneRow(CRaceState& run)
{
    CRows rows;
    rows.AppendCopy(run.toSummaryRow());
    return rows;
}

// Every value of the attribute, in document order.
std::vector<std::string> Values(const std::string& document, const std::string& attribute)
{
    // Values come back as written, with character references left in place. That also makes the
    // next quote a sure end of the value, because a quote inside one is written as &quot;.
    std::vector<std::string> values;
    // The leading blank and the trailing =" pin the whole name, so a search for "Speed" can't
    // match the end of a longer attribute name.
    const std::string key = " " + attribute + "=\"";
    for (size_t at = document.find(key); at != std::string::npos; at = document.find(key, at))
    {
        at += key.size();
        const size_t end = document.find('"', at);
        values.push_back(document.substr(at, end - at));
    }
    return values;
}

// Only lines that begin with the given text in their first column count, so the tests built on
// this also rely on the document having no indentation.
std::vector<std::string> Lines(const std::string& document, const std::string& start)
{
    std::vector<std::string> lines;
    std::istringstream in(document);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, start.size(), start) == 0)
            lines.push_back(line);
    return lines;
}

// The one-run qualifying document of results_qualifying.xml.
std::unique_ptr<CRaceState> QualifyingRun()
{
    const unsigned long long start = 1714547107000ULL; // 2024-05-01 07:05:07 UTC
    std::unique_ptr<CRaceState> run =
        SavedRun(CRunType::Qualify, "Qualify", "", "Juniors", "Lakeside", "1050", start);
    run->name = "Evening";
    // Saved in the wrong order: the build sorts.
    run->AppendLapRecord(Record("11", "Kai", "Moe", "junior", "5002", "", CEvent::DidNotFinish,
                                Times("53000,50750"), Numbers("4"), start));
    run->AppendLapRecord(Record("4", " Lea ", "Berg", "Junior", "5001", "6001", 0, Times("52000,50500,51250"),
                                Numbers("4,4,4"), start));
    return run;
}

// Shared between a test and the callback through the context pointer. With cancelAt at 3 the first
// two calls let the build go on and the third cancels it; calls shows how often the build asked.
struct SCancelAfter
{
    int calls = 0;
    int cancelAt = 0; // 0: never
};

bool CountAndCancel(void* context)
{
    SCancelAfter& state = *static_cast<SCancelAfter*>(context);
    ++state.calls;
    // Once the limit is reached, every later call would cancel as well.
    return state.cancelAt != 0 && state.calls >= state.cancelAt;
}

} // namespace

TEST(ResultsXmlTest, OneQualifyingRunMatchesTheHandWrittenDocumentByteForByte)
{
    // The document holds a local time, so the zone is fixed; otherwise the comparison would depend
    // on the machine's setting.
    ZoneScope zone("UTC");
    std::unique_ptr<CRaceState> run = QualifyingRun();
    const std::string document = Document(OneRow(*run));
    EXPECT_EQ(ReadFile(kData + "/results_qualifying.xml"), document);
    EXPECT_EQ("", XmllintErrors(document));
}

TEST(ResultsXmlTest, RunDateTimeIsTheFirstStartInLocalTime)
{
    // The rule puts standard time one hour ahead of UTC and summer time two, from the last Sunday
    // in March to the last in October. The run starts on 1 May, so 07:05:07 UTC must be written as
    // 09:05:07.
    ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
    std::unique_ptr<CRaceState> run = QualifyingRun();
    EXPECT_EQ(std::vector<std::string>{"2024-05-01 09:05:07"}, Values(Document(OneRow(*run)), "RunDateTime"));
}

TEST(ResultsXmlTest, FixtureDocumentIsValidAndReadsBackAsPythonComputesIt)
{
    const CRows rows = FixtureRows();
    // The fixture has five runs, one of which has no records. Other tests depend on this number
    // and on the order of the rows.
    ASSERT_EQ(5u, rows.count);
    const std::string document = Document(rows);
    EXPECT_EQ("", XmllintErrors(document));
    CScratchFile file(document);
    // The script gets both the fixture and the document, and works out its expected values from
    // the fixture alone. Its error output is captured too, so a mismatch shows up in the failure
    // message.
    EXPECT_EQ("ok\n", CommandOutput("/usr/bin/python3 " + kData + "/read_results_xml.py " + kData +
                                    "/results_runs.txt " + file.path + " 2>&1"));
}

TEST(ResultsXmlTest, GroupsComeInCaseBlindOrderNamedByTheirFirstSpelling)
{
    // Rows: "b", "A", "a", "C", "A"; the first "A" names the group that "a" joins.
    const std::string document = Document(FixtureRows());
    // Sorting by plain character codes would put "C" before "b", and grouping by exact spelling
    // would give a fourth group for "a".
    EXPECT_EQ((std::vector<std::string>{"<GROUP Name=\"A\">", "<GROUP Name=\"b\">", "<GROUP Name=\"C\">"}),
              Lines(document, "<GROUP "));
    // Group A holds its three runs in row order.
    EXPECT_EQ((std::vector<std::string>{"Heat 2", "Semi 1", "Final", "Qualify"}),
              Values(document, "RunName"));
}

TEST(ResultsXmlTest, RunWithoutRecordsWritesNoRunButKeepsItsGroup)
{
    const std::string document = Document(FixtureRows());
    // The closing tag directly follows the opening one, so the group is written although its only
    // run is left out.
    EXPECT_NE(std::string::npos, document.find("<GROUP Name=\"C\">\n</GROUP>\n"));
    EXPECT_EQ(std::string::npos, document.find("RunName=\"Practice\""));
    EXPECT_EQ(4u, Lines(document, "<RUN ").size());
    EXPECT_EQ(4u, Lines(document, "</RUN>").size());
    EXPECT_EQ(3u, Lines(document, "</GROUP>").size());
}

TEST(ResultsXmlTest, RunTypeLetterFollowsTheRunTypeCode)
{
    const struct
    {
        int type;
        const char* letter;
    } cases[] = {{0, "P"}, {1, "Q"}, {2, "R"}, {3, "R"}, {4, ""}, {5, ""}, {6, ""}, {7, ""}, {8, ""}};
    // Codes without a letter still expect one value, an empty one: the attribute must be present
    // with nothing in it, not missing.
    for (const auto& c : cases)
    {
        std::unique_ptr<CRaceState> run = QualifyingRun();
        run->runType.type = c.type;
        EXPECT_EQ(std::vector<std::string>{c.letter}, Values(Document(OneRow(*run)), "RunType")) << c.type;
    }
}

TEST(ResultsXmlTest, StatusAndQualifiedFollowTheStatusCode)
{
    // The last column applies to qualifying runs only. DidNotFinish still counts as qualified
    // there, while DidNotQualify has the same status "1" as a normal finish and differs only in
    // the qualified value.
    const struct
    {
        int code;
        const char* status;
        const char* qualifiedInQualifying;
    } cases[] = {{CEvent::FlagBlack, "4", "0"},          {CEvent::DidNotStart, "2", "0"},
                 {CEvent::DidNotQualify, "1", "0"},      {CEvent::DidNotFinish, "3", "1"},
                 {CEvent::FlagBlackRemovable, "4", "0"}, {0, "1", "1"},
                 {CEvent::FlagYellow, "1", "1"}};
    for (const auto& c : cases)
    {
        // Each code is tried in three run types, since outside qualifying every competitor must be
        // written as qualified, even a black-flagged one.
        for (int type : {int(CRunType::Qualify), int(CRunType::Heat), int(CRunType::Practise)})
        {
            std::unique_ptr<CRaceState> run = SavedRun(type, "Run", "", "G", "T", "1000", 1714547107000ULL);
            run->AppendLapRecord(
                Record("1", "A", "B", "K", "1", "", c.code, Times("60000"), Numbers("1"), 1714547107000ULL));
            const std::string document = Document(OneRow(*run));
            EXPECT_EQ(std::vector<std::string>{c.status}, Values(document, "Status")) << c.code;
            // The document has a blank between this attribute's name and its equals sign, so the
            // name searched for ends with one.
            EXPECT_EQ(std::vector<std::string>{type == CRunType::Qualify ? c.qualifiedInQualifying : "1"},
                      Values(document, "Qualified "))
                << c.code << " in run type " << type;
        }
    }
}

TEST(ResultsXmlTest, ZeroOrMissingTrackLengthGivesZeroSpeeds)
{
    // Zero, empty, negative and non-numeric lengths must all give "0", not a negative or undefined
    // speed.
    for (const char* length : {"0", "", "-400", "metres"})
    {
        std::unique_ptr<CRaceState> run = QualifyingRun();
        run->length = length;
        const std::string document = Document(OneRow(*run));
        for (const char* name : {"BestSpd", "Speed"})
            for (const std::string& value : Values(document, name))
                EXPECT_EQ("0", value) << name << " with length \"" << length << "\"";
        // The loops above would pass if they found no values. Two competitors with a best speed
        // each and five laps with a speed each make seven.
        EXPECT_EQ(7u, Values(document, "Speed").size() + Values(document, "BestSpd").size());
    }
}

TEST(ResultsXmlTest, BestLapOfZeroGivesZeroBestSpeed)
{
    std::unique_ptr<CRaceState> run = QualifyingRun();
    // A competitor who never started has no laps, so the best time stays 0 and must not be divided
    // by.
    run->AppendLapRecord(Record("30", "No", "Laps", "Junior", "5030", "", CEvent::DidNotStart,
                                CArray<unsigned long long>(), CArray<unsigned int>(), run->firstStartTime));
    const std::vector<std::string> speeds = Values(Document(OneRow(*run)), "BestSpd");
    // 1050 m in 50.5 s is 74.85 km/h, and in 50.75 s it is 74.48 km/h. The competitor without a
    // best lap comes last, although sorting by the bare number would put 0 first.
    EXPECT_EQ((std::vector<std::string>{"74.85", "74.48", "0"}), speeds);
}

TEST(ResultsXmlTest, TrackLengthIsTruncatedToTwoDecimals)
{
    // Metres become kilometres with the rest cut off: 1999 gives "1.99", where rounding would give
    // "2.00". An empty length still gives a complete number, "0.00".
    const struct
    {
        const char* metres;
        const char* km;
    } cases[] = {{"1999", "1.99"}, {"1050", "1.05"}, {"800", "0.80"}, {"", "0.00"}, {"12345", "12.34"}};
    for (const auto& c : cases)
    {
        std::unique_ptr<CRaceState> run = QualifyingRun();
        run->length = c.metres;
        EXPECT_EQ(std::vector<std::string>{c.km}, Values(Document(OneRow(*run)), "TrackLength")) << c.metres;
    }
}

TEST(ResultsXmlTest, EventSportIsTheIndexPlusOne)
{
    std::unique_ptr<CRaceState> run = QualifyingRun();
    // The index counts from 0 and the document from 1, so index 0 must be written as "1".
    for (int index : {0, 5, 10})
    {
        SResultsXmlEvent event = Event();
        event.sportIndex = index;
        CByteArray out;
        ASSERT_TRUE(generateResultsXml(OneRow(*run), event, out, nullptr, nullptr));
        EXPECT_EQ(std::vector<std::string>{std::to_string(index + 1)}, Values(TextOf(out), "EventSport"));
    }
}

TEST(ResultsXmlTest, ValuesAreEscapedAndCharactersXmlForbidsAreLeftOut)
{
    std::unique_ptr<CRaceState> run = QualifyingRun();
    run->track = "Quote\" & 'Apostrophe' <Hall>";
    // XML 1.0 does not allow this control character, even as a reference, so it has to vanish. The
    // run name then joins the type name and the heat to "Qualify 1".
    run->heat = "1\x02";
    CLapRecord a = Record("1", "Ann", "O\"Brien & <Sons>", "Rook&ie", "77", "", 0, Times("40000"),
                          Numbers("1"), run->firstStartTime);
    CLapRecord b = Record("2", "Sean", "D'Arcy", "Senior", "78", "", 0, Times("41000"), Numbers("1"),
                          run->firstStartTime);
    // The control character is added as a separate piece because "\x07e" in a literal would take
    // the e as another hex digit. It must vanish, while the tab is allowed and must survive.
    CLapRecord c = Record("3", CString("Bell") + CString(CChar(7u)) + CString("e\ttab"),
                          CString("Esc") + CString(CChar(0x1Bu)), "Senior", "79", "", 0, Times("42000"),
                          Numbers("1"), run->firstStartTime);
    // U+FFFE is not a character in XML either. The accented letter after it shows that only the
    // forbidden one is dropped and the text behind it is kept.
    c.competitor.surname += CString(CChar(0xFFFEu));
    c.competitor.surname += CString("\xC3\xA9");
    run->AppendLapRecord(a);
    run->AppendLapRecord(b);
    run->AppendLapRecord(c);
    SResultsXmlEvent event = Event();
    event.eventName = CString("Cup <&> \"") + CString(CChar(0x1Fu)) + CString("'");
    CByteArray out;
    ASSERT_TRUE(generateResultsXml(OneRow(*run), event, out, nullptr, nullptr));
    const std::string document = TextOf(out);

    // A single forbidden character left in would make xmllint reject the whole document, so this
    // covers fields that are not searched for below.
    EXPECT_EQ("", XmllintErrors(document));
    EXPECT_NE(std::string::npos,
              document.find("TrackName=\"Quote&quot; &amp; &apos;Apostrophe&apos; &lt;Hall&gt;\""));
    EXPECT_NE(std::string::npos, document.find("EventName=\"Cup &lt;&amp;&gt; &quot;&apos;\""));
    EXPECT_NE(std::string::npos, document.find("RunName=\"Qualify 1\""));
    EXPECT_NE(std::string::npos, document.find("LastName=\"O&quot;Brien &amp; &lt;Sons&gt;\" "));
    EXPECT_NE(std::string::npos, document.find("DisplayName=\"Ann O&quot;Brien &amp; &lt;Sons&gt;\" "));
    EXPECT_NE(std::string::npos, document.find("Class=\"Rook&amp;ie\" "));
    EXPECT_NE(std::string::npos, document.find("LastName=\"D&apos;Arcy\" "));
    // The bell is gone without leaving a gap, and the tab has become a character reference.
    EXPECT_NE(std::string::npos, document.find("FirstName=\"Belle&#9;tab\" "));
    EXPECT_NE(std::string::npos, document.find("LastName=\"Esc\xC3\xA9\" "));

    // What a reader gets back.
    CScratchFile file(document);
    CScratchFile reader("import sys,xml.etree.ElementTree as ET\n"
                        "r=ET.parse(sys.argv[1]).getroot()\n"
                        "print(r.find('EVENT').get('EventName'))\n"
                        "for e in r.iter('RESULT'): print(e.get('LastName'))\n");
    // The three new competitors have best laps of 40000, 41000 and 42000, so they come before Berg
    // with 50500 and Moe with 50750.
    EXPECT_EQ("Cup <&> \"'\nO\"Brien & <Sons>\nD'Arcy\nEsc\xC3\xA9\nBerg\nMoe\n",
              CommandOutput("/usr/bin/python3 " + reader.path + " " + file.path + " 2>&1"));
}

// A reader turns a raw TAB, CR or LF in an attribute value into a blank, and a raw CR LF into
// one blank: written as character references they read back as they were.
TEST(ResultsXmlTest, TabCrAndLfInValuesReadBackAsTheyWere)
{
    const std::vector<std::string> values = {
        "a\tb", "two\nlines", "cr\ronly", "dos\r\nline", "\r\n", "\t \t", "\nlead and trail\r", "x\r\r\n\n\ty",
    };
    std::unique_ptr<CRaceState> run = QualifyingRun();
    run->track = "Track\r\nSouth\tloop";
    // The best lap grows by one millisecond per value, which keeps the results in the order of the
    // list and ahead of the two competitors already in the run.
    for (size_t i = 0; i < values.size(); ++i)
        run->AppendLapRecord(Record(CString::fromInt(int(20 + i)), "First", CString(values[i].c_str()), "Senior",
                                    CString::fromInt(int(7000 + i)), "", 0, Times(std::to_string(40000 + i)),
                                    Numbers("1"), run->firstStartTime));
    SResultsXmlEvent event = Event();
    event.eventName = "Cup\nday\ttwo\r";
    CByteArray out;
    ASSERT_TRUE(generateResultsXml(OneRow(*run), event, out, nullptr, nullptr));
    const std::string document = TextOf(out);
    EXPECT_EQ("", XmllintErrors(document));

    CScratchFile file(document);
    // The script prints the values in hex, so line breaks inside them can't be confused with those
    // between the printed lines.
    CScratchFile reader("import sys,xml.etree.ElementTree as ET\n"
                        "r=ET.parse(sys.argv[1]).getroot()\n"
                        "print(r.find('EVENT').get('EventName').encode().hex())\n"
                        "print(r.find('EVENT').get('TrackName').encode().hex())\n"
                        "for e in r.iter('RESULT'): print(e.get('LastName').encode().hex())\n");
    // Matches the script's output: two lower-case digits per byte and a line break at the end. The
    // loop variable is unsigned so that bytes above 127 don't give a negative index.
    auto hex = [](const std::string& text) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : text)
            out += std::string{digits[c >> 4], digits[c & 15]};
        return out + "\n";
    };
    // The order is that of the script: event name, track name, then the last names as the document
    // lists them.
    std::string expected = hex("Cup\nday\ttwo\r") + hex("Track\r\nSouth\tloop");
    for (const std::string& value : values)
        expected += hex(value);
    expected += hex("Berg") + hex("Moe");
    EXPECT_EQ(expected, CommandOutput("/usr/bin/python3 " + reader.path + " " + file.path + " 2>&1"));
}

TEST(ResultsXmlTest, AttributesOfResultAndLapEachEndWithABlank)
{
    ZoneScope zone("UTC");
    std::unique_ptr<CRaceState> run = QualifyingRun();
    const std::string document = Document(OneRow(*run));
    // The blank before the closing bracket belongs to the expected format. An XML reader ignores
    // it, so only a look at the raw text can check it.
    for (const std::string& line : Lines(document, "<RESULT "))
        EXPECT_EQ("\" >", line.substr(line.size() - 3)) << line;
    for (const std::string& line : Lines(document, "<LAP "))
        EXPECT_EQ("\" />", line.substr(line.size() - 4)) << line;
    // Lines end in a bare line feed and none begins with a blank, which the searches by line start
    // depend on.
    EXPECT_EQ(std::string::npos, document.find('\r'));
    EXPECT_EQ(std::string::npos, document.find("\n "));
}

TEST(ResultsXmlTest, PendingEventsRunOncePerResult)
{
    SCancelAfter counter;
    const std::string document = Document(FixtureRows(), &CountAndCancel, &counter);
    // The number of calls is tied to the document itself and then to the fixture's eleven results,
    // so a result missing from both counts would still be noticed.
    EXPECT_EQ(static_cast<int>(Lines(document, "<RESULT ").size()), counter.calls);
    EXPECT_EQ(11, counter.calls);
}

TEST(ResultsXmlTest, CancelStopsTheBuildAndGivesNoDocument)
{
    CLogCapture capture;
    SCancelAfter cancel;
    cancel.cancelAt = 3;
    // The buffer starts with old bytes so that the empty result below proves it was cleared, not
    // just left alone.
    CByteArray out = CByteArray("left over", 9);
    EXPECT_FALSE(generateResultsXml(FixtureRows(), Event(), out, &CountAndCancel, &cancel));
    EXPECT_EQ(0u, out.count);
    // The third call asked to cancel, and no further result was started after it.
    EXPECT_EQ(3, cancel.calls);
    EXPECT_TRUE(CLogCapture::Contains("Cancelled by the operator"));
}

TEST(ResultsXmlTest, FirstRowThatDoesNotReadGivesNoDocument)
{
    CLogCapture capture;
    CRows rows = FixtureRows();
    // The first row decides: if its data can't be read, the build fails as a whole, even though
    // the other four rows are good.
    rows.data[0]["data"] = CVariant(CByteArray("not a race state", 16));
    CByteArray out = CByteArray("left over", 9);
    EXPECT_FALSE(generateResultsXml(rows, Event(), out, nullptr, nullptr));
    EXPECT_EQ(0u, out.count);
    EXPECT_TRUE(CLogCapture::Contains("The run of selected row 0 does not read"));

    // An empty selection has no first row, so it fails in the same way and leaves the buffer
    // empty.
    CRows none;
    EXPECT_FALSE(generateResultsXml(none, Event(), out, nullptr, nullptr));
    EXPECT_EQ(0u, out.count);
}

TEST(ResultsXmlTest, LaterRowThatDoesNotReadIsSkipped)
{
    CLogCapture capture;
    CRows rows = FixtureRows();
    // An empty data value in any row but the first costs only that run. Row 1 is "Heat 2", so that
    // name disappears and the other three stay in order.
    rows.data[1]["data"] = CVariant(CByteArray());
    const std::string document = Document(rows);
    EXPECT_EQ((std::vector<std::string>{"Semi 1", "Final", "Qualify"}), Values(document, "RunName"));
    EXPECT_EQ("", XmllintErrors(document));
    EXPECT_TRUE(CLogCapture::Contains("The run of selected row 1 does not read"));
}

TEST(ResultsXmlTest, LoadResultRunReadsTheSummaryRowsState)
{
    std::unique_ptr<CRaceState> saved = QualifyingRun();
    CRows rows = OneRow(*saved);
    CRaceState back;
    ASSERT_TRUE(loadResultRun(rows, 0, back));
    EXPECT_EQ("Evening", std::string(back.name.c_str()));
    EXPECT_EQ("Juniors", std::string(back.group.c_str()));
    EXPECT_EQ("1050", std::string(back.length.c_str()));
    EXPECT_EQ(saved->firstStartTime, back.firstStartTime);
    ASSERT_EQ(2u, back.GetLapRecordCount());
    CLapRecord record;
    // Index 1 is the competitor appended second, with three laps and a best of 50500. The saved
    // state keeps the order of appending; sorting belongs to the document build.
    ASSERT_TRUE(back.GetLapRecord(1, record));
    EXPECT_EQ(3u, record.laptimes.count);
    EXPECT_EQ(50500u, record.bestlaptime);

    CLogCapture capture;
    // There is one row, so index 1 is just past the end.
    EXPECT_FALSE(loadResultRun(rows, 1, back));
    EXPECT_TRUE(CLogCapture::Contains("No selected row 1 to read"));
    CRow noData;
    noData["name"] = CVariant(CString("x"));
    // Now row 1 exists but has only a name, so the same call must fail for another reason and log
    // a different message.
    rows.AppendCopy(noData);
    EXPECT_FALSE(loadResultRun(rows, 1, back));
    EXPECT_TRUE(CLogCapture::Contains("Selected row 1 has no data column"));
}

TEST(ResultsXmlTest, TimeDifferenceIsSignedAndDropsZeroMinutes)
{
    // The result is to minus from, in milliseconds: 52000 to 50500 gives "-01.500". Minutes appear
    // only when there are some, so 65432 gives "01:05.432" but 59999 stays "59.999". Equal times
    // have no sign.
    const struct
    {
        unsigned long long from;
        unsigned long long to;
        const char* text;
    } cases[] = {{0, 0, "00.000"},         {60000, 60000, "00.000"}, {52000, 50500, "-01.500"},
                 {50500, 52000, "01.500"}, {0, 65432, "01:05.432"},  {65432, 0, "-01:05.432"},
                 {0, 7, "00.007"},         {59999, 0, "-59.999"},    {0, 600000, "10:00.000"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.text, std::string(timeDifference(c.from, c.to).c_str())) << c.from << " to " << c.to;
}

TEST(ResultsXmlTest, TimesAgreeWithTheDateTimeFormatter)
{
    // The values lie on and next to the second, minute and hour boundaries, then go past a day and
    // up to a thousand hours, where a field that wraps or is too narrow would show.
    for (unsigned long long ms : {0ULL, 7ULL, 999ULL, 1000ULL, 59999ULL, 60000ULL, 61001ULL, 3599999ULL,
                                  3600000ULL, 3723004ULL, 86400000ULL, 360000000ULL, 3600000000ULL + 5})
    {
        // The general formatter serves as the reference. A part in brackets is left out when it is
        // zero, so the three patterns cover laps, differences and totals.
        CDateTime formatter;
        formatter.SetMsTime(ms);
        const std::string lap = formatter.toString(CString("mm:ss.zzz")).c_str();
        const std::string shortForm = formatter.toString(CString("(mm:)ss.zzz")).c_str();
        const std::string total = formatter.toString(CString("(hh:)mm:ss.zzz")).c_str();
        EXPECT_EQ(shortForm, std::string(timeDifference(0, ms).c_str())) << ms;

        std::unique_ptr<CRaceState> run =
            SavedRun(CRunType::Heat, "Heat", "", "G", "T", "1000", 1714547107000ULL);
        CArray<unsigned long long> laps;
        laps.Append(ms, 1);
        // With a single lap, the lap time, the best time and the total are the same number of
        // milliseconds, so each attribute occurs once and differs only in its pattern.
        run->AppendLapRecord(Record("1", "A", "B", "K", "1", "", 0, laps, Numbers("1"), 1714547107000ULL));
        const std::string document = Document(OneRow(*run));
        EXPECT_EQ(std::vector<std::string>{lap}, Values(document, "Laptime")) << ms;
        EXPECT_EQ(std::vector<std::string>{lap}, Values(document, "BestTm")) << ms;
        EXPECT_EQ(std::vector<std::string>{total}, Values(document, "TotalTm")) << ms;
    }
}
