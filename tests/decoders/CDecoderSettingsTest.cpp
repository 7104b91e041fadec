/*
 * Checks decoder settings on their way between the struct, the config tree and its text. Save puts
 * a named section at the end of the tree, Load fills a struct from one, and Delete removes a
 * section and renumbers those after it so that the numbering keeps no gap. The helpers flatten a
 * tree into strings, so that order and values can be compared in one step. Further tests cover the
 * values derived from settings (timeline count, location names) and compare the resource
 * decoders.conf, block by block, with a table indexed by type code.
 */
#include "common/decoders/CDecoderSettings.h"
#include "common/script/CElementNode.h"
#include "common/script/CParser.h"
#include "tests/base/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace
{
// Uses EXPECT because ASSERT needs a function returning void; after a parse error the test goes on
// with whatever tree there is. For an empty text the parser is not called, and the config has no
// root.
CConfig Parse(const std::string& text)
{
    CConfig config;
    if (!text.empty()) // an empty text is no tree
        EXPECT_TRUE(config.LoadAscii(CString(text.c_str()))) << text;
    return config;
}

// The section labels at the top level of the tree, in order.
std::vector<std::string> Sections(CConfig& config)
{
    std::vector<std::string> names;
    for (CElementNode* node = config.GetRoot(); node; node = node->next)
        names.push_back(node->toString(false).c_str());
    return names;
}

// The statements of a block as "key=value" (the bare key alone), values undecorated.
std::vector<std::string> Statements(const CElementNode* section)
{
    // In the tree a statement is a key node, its op hangs below it, and the value is the content
    // of the op. A bare key has no such value, so both pointers are checked before use.
    std::vector<std::string> out;
    for (const CElementNode* node = section->content; node; node = node->next)
    {
        std::string text = node->toString(false).c_str();
        if (node->op && node->op->content)
            text += "=" + std::string(node->op->content->toString(false).c_str());
        out.push_back(text);
    }
    return out;
}

// Sets each saved field except ant2 and ant4 to something other than its default, so a key lost in
// Save or Load shows up. Those two stay false between true neighbours, which reveals antennas that
// are swapped.
CDecoderSettings Filled()
{
    CDecoderSettings s;
    s.type = 22;
    s.location = 7;
    s.timeline = 3;
    s.msOffset = 250;
    s.username = CString("race control");
    // The semicolon and the braces are also syntax of the config text, so this value survives the
    // way through text only if it is written as a quoted string.
    s.password = CString("pass; word {x}");
    s.address = CString("192.168.0.250");
    s.port = 60000;
    s.loopId = 9;
    s.simuMinLaptime = 40;
    s.simuTimelines = 4;
    // Above 2147483647, so the value comes back right only if it is handled as unsigned all the
    // way.
    s.simuTransponders = 4000000000u;
    s.ant1 = true;
    s.ant3 = true;
    s.beep = true;
    s.power = 25;
    s.region = 7;
    s.triggerTime = 3500;
    s.syncCompetitorData = true;
    return s;
}

// Compares the fields that Save writes. The last passing's time and number are left out, as they
// are not part of the section.
void ExpectSame(const CDecoderSettings& a, const CDecoderSettings& b)
{
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.location, b.location);
    EXPECT_EQ(a.timeline, b.timeline);
    EXPECT_EQ(a.msOffset, b.msOffset);
    EXPECT_TRUE(a.username == b.username);
    EXPECT_TRUE(a.password == b.password);
    EXPECT_TRUE(a.address == b.address);
    EXPECT_EQ(a.port, b.port);
    EXPECT_EQ(a.loopId, b.loopId);
    EXPECT_EQ(a.simuMinLaptime, b.simuMinLaptime);
    EXPECT_EQ(a.simuTimelines, b.simuTimelines);
    EXPECT_EQ(a.simuTransponders, b.simuTransponders);
    EXPECT_EQ(a.ant1, b.ant1);
    EXPECT_EQ(a.ant2, b.ant2);
    EXPECT_EQ(a.ant3, b.ant3);
    EXPECT_EQ(a.ant4, b.ant4);
    EXPECT_EQ(a.beep, b.beep);
    EXPECT_EQ(a.power, b.power);
    EXPECT_EQ(a.region, b.region);
    EXPECT_EQ(a.triggerTime, b.triggerTime);
    EXPECT_EQ(a.syncCompetitorData, b.syncCompetitorData);
}
} // namespace

TEST(CDecoderSettingsTest, DefaultsAreEmptyButTheTriggerTime)
{
    const CDecoderSettings s;
    EXPECT_EQ(s.type, 0);
    EXPECT_EQ(s.msOffset, 0);
    EXPECT_TRUE(s.address.IsEmpty());
    EXPECT_FALSE(s.ant1);
    // The one default here that is not zero, empty or false; Load falls back to the same 2000.
    EXPECT_EQ(s.triggerTime, 2000);
    EXPECT_EQ(s.lastPassingTime, 0u);
    EXPECT_EQ(s.lastPassingNumber, 0u);
}

TEST(CDecoderSettingsTest, SavesEveryKeyInOrderAndReadsItBackThroughTheText)
{
    CConfig config;
    const CDecoderSettings saved = Filled();
    ASSERT_TRUE(saved.Save(CString("decoder_0"), config));
    // The order is part of the check: loopId comes after region, not next to port, and msOffset is
    // last. Flags are written as 1 or 0, not as words.
    const std::vector<std::string> expected = {
        "type=22", "location=7", "timeline=3", "username=race control", "password=pass; word {x}",
        "address=192.168.0.250", "port=60000", "simuMinLaptime=40", "simuTimelines=4",
        "simuTransponders=4000000000", "ant1=1", "ant2=0", "ant3=1", "ant4=0", "beep=1", "power=25",
        "region=7", "loopId=9", "triggerTime=3500", "syncCompetitorData=1", "msOffset=250"};
    EXPECT_EQ(Statements(config.GetRoot()), expected);
    // The content starts at type; five steps lead over location, timeline, username and password
    // to address.
    const CElementNode* address = config.GetRoot()->content->next->next->next->next->next;
    // Address must be a string token and type an integer token. Statements() shows values
    // undecorated and would not reveal a number stored as text.
    EXPECT_EQ(address->op->content->GetType(), CTokens::STRING);
    EXPECT_EQ(config.GetRoot()->content->op->content->GetType(), CTokens::INTEGER);

    // Goes through text and back; the parsed tree must equal the one Save built, token types
    // included as far as TreeEquals compares them.
    CConfig again = Parse(config.toAscii(false).c_str());
    EXPECT_TRUE(again.GetRoot()->TreeEquals(config.GetRoot()));
    CDecoderSettings loaded;
    // Marker values: Load has to leave these two fields alone, although it resets other fields
    // whose key is missing.
    loaded.lastPassingTime = 55;
    loaded.lastPassingNumber = 66;
    ASSERT_TRUE(loaded.Load(CString("decoder_0"), again));
    ExpectSame(loaded, saved);
    EXPECT_EQ(loaded.lastPassingTime, 55u); // not saved, not touched
    EXPECT_EQ(loaded.lastPassingNumber, 66u);
}

TEST(CDecoderSettingsTest, ReadsTheTextAsAnOperatorWouldWriteIt)
{
    // Mixes plain values with odd ones. For the flags a number other than 0 means true, so beep =
    // 7 is on, while the word true is no number and leaves ant4 off.
    CConfig config = Parse("decoder_0 { type = 3; location = 7; timeline = 0; address = \"10.0.0.5\";\n"
                           " port = 5403; loopId = 2; msOffset = -250; ant2 = 1; ant4 = true; beep = 7;\n"
                           " triggerTime = 0; simuTransponders = -1; power = \"x\"; }\n"
                           "decoder_1 { type = 1; msOffset = 90; triggerTime = 1500; }");
    CDecoderSettings s;
    ASSERT_TRUE(s.Load(CString("decoder_0"), config));
    EXPECT_EQ(s.type, 3);
    EXPECT_EQ(s.location, 7);
    EXPECT_STREQ(s.address.c_str(), "10.0.0.5");
    EXPECT_EQ(s.port, 5403);
    EXPECT_EQ(s.loopId, 2);
    EXPECT_EQ(s.msOffset, -250);
    EXPECT_TRUE(s.ant2);
    EXPECT_FALSE(s.ant4); // only numbers count
    EXPECT_TRUE(s.beep);
    EXPECT_EQ(s.triggerTime, 2000); // 0 reads as the default
    // -1 wraps to the largest 32-bit unsigned value, 4294967295.
    EXPECT_EQ(s.simuTransponders, 0xFFFFFFFFu);
    // A string where a number is expected reads as 0 and does not make Load fail.
    EXPECT_EQ(s.power, 0);
    EXPECT_TRUE(s.username.IsEmpty());

    // A fresh struct for the second section: nothing from decoder_0 may show in it, and its
    // nonzero trigger time is taken as written.
    CDecoderSettings second;
    ASSERT_TRUE(second.Load(CString("decoder_1"), config));
    EXPECT_EQ(second.msOffset, 90);
    EXPECT_EQ(second.triggerTime, 1500);
}

TEST(CDecoderSettingsTest, MissingKeysReadAsEmptyAndLaterSectionsDoNotLeakIn)
{
    CConfig config = Parse("decoder_0 { type = 6; } decoder_1 { type = 9; msOffset = 40; ant1 = 1; address = \"COM3\"; }");
    // Starts from a filled struct, so each empty value below must come from Load resetting it. The
    // second section carries msOffset, ant1 and address, which would show up here if the search
    // for a key ran on past the end of decoder_0.
    CDecoderSettings s = Filled();
    ASSERT_TRUE(s.Load(CString("decoder_0"), config));
    EXPECT_EQ(s.type, 6);
    EXPECT_EQ(s.msOffset, 0);
    EXPECT_FALSE(s.ant1);
    EXPECT_TRUE(s.address.IsEmpty());
    EXPECT_TRUE(s.password.IsEmpty());
    EXPECT_EQ(s.triggerTime, 2000);
}

TEST(CDecoderSettingsTest, NegativeOffsetSavesAndReadsBack)
{
    CConfig config;
    CDecoderSettings s;
    s.msOffset = -250;
    s.Save(CString("decoder_0"), config);
    CConfig again = Parse(config.toAscii(false).c_str());
    CDecoderSettings loaded;
    ASSERT_TRUE(loaded.Load(CString("decoder_0"), again));
    EXPECT_EQ(loaded.msOffset, -250);
    // Because msOffset is the last key saved, back() finds it. The minus sign must still be part
    // of the value after parsing.
    EXPECT_EQ(Statements(again.GetRoot()).back(), "msOffset=-250");
}

TEST(CDecoderSettingsTest, AMissingSectionLeavesEverythingAsItWas)
{
    CConfig config = Parse("decoder_0 { type = 6; }");
    CDecoderSettings s = Filled();
    // The section is looked up before any field is written, so a false result means that the
    // struct still holds its earlier values.
    EXPECT_FALSE(s.Load(CString("decoder_1"), config));
    ExpectSame(s, Filled());
    // A config without a root must give false as well.
    CConfig empty;
    EXPECT_FALSE(s.Load(CString("decoder_0"), empty));
}

TEST(CDecoderSettingsTest, ATextThatReadsLikeASectionNameIsNoSection)
{
    // Both strings equal the name being looked for, but they are values inside a block and not
    // labels of a section.
    CConfig config = Parse("decoder_0 { type = 6; address = \"decoder_1\"; username = \"decoder_1\"; }");
    CDecoderSettings s;
    EXPECT_FALSE(s.Load(CString("decoder_1"), config));
    // Type 6 without a timeline key counts timeline 0, which makes 1; the strings add no second
    // decoder.
    EXPECT_EQ(GetTimelineCount(config), 1);
}

TEST(CDecoderSettingsTest, SavingAgainMovesTheSectionToTheEnd)
{
    CConfig config = Parse("decoder_0 { type = 3; } decoder_1 { type = 4; }");
    CDecoderSettings s = Filled();
    // An existing section is taken out and the new one is appended, so decoder_0 ends up behind
    // decoder_1. Code that walks the tree therefore can't take the position for the number and has
    // to go by the name.
    s.Save(CString("decoder_0"), config);
    EXPECT_EQ(Sections(config), (std::vector<std::string>{"decoder_1", "decoder_0"}));
    CDecoderSettings loaded;
    ASSERT_TRUE(loaded.Load(CString("decoder_0"), config));
    ExpectSame(loaded, s);
    // With no section of that name to remove, this is a plain append.
    s.Save(CString("decoder_2"), config);
    EXPECT_EQ(Sections(config), (std::vector<std::string>{"decoder_1", "decoder_0", "decoder_2"}));
    s.Save(CString("decoder_0"), config); // from the middle
    EXPECT_EQ(Sections(config), (std::vector<std::string>{"decoder_1", "decoder_2", "decoder_0"}));
}

TEST(CDecoderSettingsTest, SavesIntoATreeParsedFromAnEmptyText)
{
    // A text holding only a comment still gives a root node, unlike the empty config of Parse("").
    // Save must not leave that node behind as an extra section, which the list of sections below
    // checks.
    CConfig config = Parse("// no decoders yet\n");
    ASSERT_NE(config.GetRoot(), nullptr);
    Filled().Save(CString("decoder_0"), config);
    EXPECT_EQ(Sections(config), (std::vector<std::string>{"decoder_0"}));
    CConfig again = Parse(config.toAscii(false).c_str());
    CDecoderSettings loaded;
    ASSERT_TRUE(loaded.Load(CString("decoder_0"), again));
    ExpectSame(loaded, Filled());
}

TEST(CDecoderSettingsTest, DeletingTheFirstOfThreeRenumbersTheOthers)
{
    CConfig config = Parse("decoder_0 { type = 3; } decoder_1 { type = 4; } decoder_2 { type = 5; }");
    CLogCapture log;
    // Removing decoder_0 replaces the root of the tree. Then decoder_1 becomes decoder_0 and
    // decoder_2 becomes decoder_1, until no further section is found.
    CDecoderSettings::Delete(0, config);
    std::vector<std::string> lines;
    // Leaves out the lines that start with "Delete - " and those containing "BEGIN", so that the
    // remaining steps can be compared as one exact list.
    for (const std::string& text : CLogCapture::Texts())
        if (text.find("Delete - ") != 0 && text.find("BEGIN") == std::string::npos)
            lines.push_back(text);
    EXPECT_EQ(lines, (std::vector<std::string>{"Replace root", "Rename decoder_1 to decoder_0",
                                               "Rename decoder_2 to decoder_1", "Not found; done..."}));
    EXPECT_TRUE(CLogCapture::Contains("Delete - IN"));
    EXPECT_EQ(Sections(config), (std::vector<std::string>{"decoder_0", "decoder_1"}));
    CDecoderSettings s;
    ASSERT_TRUE(s.Load(CString("decoder_0"), config));
    // Type 4 was in decoder_1 before: the contents move with the renamed section.
    EXPECT_EQ(s.type, 4);
    ASSERT_TRUE(s.Load(CString("decoder_1"), config));
    EXPECT_EQ(s.type, 5);
    EXPECT_FALSE(s.Load(CString("decoder_2"), config));
}

TEST(CDecoderSettingsTest, DeletingFromTheMiddleAndTheEnd)
{
    CConfig config = Parse("decoder_0 { type = 3; } decoder_1 { type = 4; } decoder_2 { type = 5; }");
    CLogCapture log;
    CDecoderSettings::Delete(1, config);
    EXPECT_TRUE(CLogCapture::Contains("Remove decoder_1"));
    EXPECT_TRUE(CLogCapture::Contains("Rename decoder_2 to decoder_1"));
    EXPECT_EQ(Sections(config), (std::vector<std::string>{"decoder_0", "decoder_1"}));
    // After the first call the former decoder_2 is decoder_1, so the same number now removes
    // another section. The last one follows, and the root must then be null, not an empty node.
    CDecoderSettings::Delete(1, config);
    CDecoderSettings::Delete(0, config);
    EXPECT_EQ(config.GetRoot(), nullptr);
    CDecoderSettings::Delete(0, config); // nothing there: nothing happens
    // Four calls of Delete, four closing lines: the call on the empty tree logs it too.
    EXPECT_EQ(CLogCapture::Count("Not found; done..."), 4);
}

TEST(CDecoderSettingsTest, TimelineCount)
{
    struct Case
    {
        const char* text;
        int count;
    };
    // The count is the largest need of any section up to the first gap. A simulator (type 1) needs
    // simuTimelines and ignores its timeline key; other types need timeline + 1. In the second
    // case that is 3 for decoder_0 and 4 + 1 = 5 for decoder_1, so 5.
    const Case cases[] = {
        {"", 0},
        {"decoder_0 { type = 1; simuTimelines = 3; timeline = 9; } decoder_1 { type = 3; location = 7; timeline = 4; }", 5},
        {"decoder_0 { type = 1; simuTimelines = 3; }", 3},
        {"decoder_0 { type = 6; }", 1},
        {"decoder_0 { type = 6; timeline = 2; } decoder_2 { type = 6; timeline = 7; }", 3}, // the gap ends it
    };
    for (const Case& c : cases)
    {
        CConfig config = Parse(c.text);
        EXPECT_EQ(GetTimelineCount(config), c.count) << c.text;
    }
}

TEST(CDecoderSettingsTest, LocationNames)
{
    struct Case
    {
        int location;
        int timeline;
        const char* shortName;
        const char* name;
    };
    // Only location 7 looks at the timeline: 0 is the finish line and n above 0 is intermediate n,
    // as 2 gives "S2". Locations outside 4 to 7 give "N/A" in both forms.
    const Case cases[] = {
        {4, 0, "PitIN", "PitIN"},
        {5, 0, "PitOUT", "PitOUT"},
        {6, 0, "Registration", "Registration"},
        {7, 0, "SF", "Start / Finish"},
        {7, 2, "S2", "Intermediate 2"},
        {7, 12, "S12", "Intermediate 12"},
        // A timeline below 0 names no line.
        {7, -1, "N/A", "N/A"},
        {7, INT_MIN, "N/A", "N/A"},
        {8, 0, "N/A", "N/A"},
        {9, 0, "N/A", "N/A"},
        {0, 0, "N/A", "N/A"},
    };
    for (const Case& c : cases)
    {
        CDecoderSettings s;
        s.location = c.location;
        s.timeline = c.timeline;
        EXPECT_STREQ(s.GetLocationShortName().c_str(), c.shortName) << c.location << "/" << c.timeline;
        EXPECT_STREQ(s.GetLocationName().c_str(), c.name) << c.location << "/" << c.timeline;
    }
}

namespace
{
// A file that can't be opened records a failure and gives an empty text, so the caller's own
// checks fail after it.
std::string ReadResource(const char* name)
{
    const std::string path = std::string(LW_RESOURCES_DIR) + "/config/" + name;
    // Binary mode keeps the bytes as stored, line ends included.
    FILE* file = fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr) << path;
    std::string text;
    if (!file)
        return text;
    char buffer[4096];
    size_t n;
    // The last block is usually shorter than the buffer, and the buffer has no closing zero, so
    // exactly n bytes are appended.
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    fclose(file);
    return text;
}

// A statement's value: "" for a bare key, "-" for a key the block lacks.
std::string ValueOf(const CElementNode* block, const std::string& key)
{
    for (const CElementNode* node = block->content; node; node = node->next)
    {
        // Requires a label token, so a string with the same text is not taken for the key. The
        // first match wins.
        if (node->element.GetType() == CTokens::LABEL && key == node->toString(false).c_str())
            return node->op && node->op->content ? node->op->content->toString(false).c_str() : "";
    }
    return "-";
}
} // namespace

TEST(CDecoderSettingsTest, TheDecoderTypeResourceListsEveryTypeInCodeOrder)
{
    const std::string text = ReadResource("decoders.conf");
    // The comparison stops before the line feed; a carriage return in front of it would stay in
    // the text and fail the check.
    EXPECT_EQ(text.substr(0, text.find('\n')), "// NOTE: Decoders must be ordered same way than enum 'DecoderType'");
    CConfig config = Parse(text);

    struct Type
    {
        const char* label;
        const char* shown; // the groups with the value true, in the order below
        const char* port;  // "" bare, "true" or the proposed port
    };
    // The row number is the type code, so a new type needs its row at the matching place and not
    // simply at the end.
    const Type types[] = {
        {"Decoder ...", "", ""},
        {"Simulator", "decoderSimulator", ""},
        {"Lapwright V2", "decoderBasic decoderSerial", "true"},
        {"MyLaps P3 (network)", "decoderBasic decoderNetwork", "5403"},
        {"MyLaps P3 (serial)", "decoderBasic decoderSerial", "5403"},
        {"WEER CRS-100", "decoderBasic decoderSerial", ""},
        {"AMB-20, AMB-130", "decoderBasic decoderSerial", ""},
        {"TranX-2 (network)", "decoderBasic decoderNetwork", "5400"},
        {"TranX-2 (serial)", "decoderBasic decoderSerial", "5400"},
        {"AMB-P98", "decoderBasic decoderSerial", ""},
        {"UHF-CRC16 RFID (network)", "decoderBasic decoderNetwork decoderRfid", "27011"},
        {"UHF-CRC16 RFID (serial)", "decoderBasic decoderSerial decoderRfid", ""},
        {"LapSnapper", "decoderBasic decoderNetwork decoderSyncConfig", ""},
        {"MyLaps X2 Server", "decoderNetwork decoderCredentials decoderSyncData decoderSyncConfig", ""},
        {"MyLaps X2 Decoder", "decoderBasic", ""},
        {"UHF-CRC8 (network)", "decoderBasic decoderNetwork", "27011"},
        {"UHF-CRC8 (serial)", "decoderBasic decoderSerial", ""},
        {"Lap-Wright Online (network)", "decoderBasic decoderNetwork", ""},
        {"UHF-LLRP (network)", "decoderBasic decoderNetwork", ""},
        {"deHaardt Xtra.Timing Host (network)", "decoderNetwork", ""},
        {"deHaardt Xtra.Timing Host (serial)", "decoderSerial", ""},
        {"deHaardt Xtra.Sector Beacon", "decoderBasic", ""},
        {"UHF-CRC8-V2 (network)", "decoderBasic decoderNetwork decoderRfid", "60000"},
        {"UHF-CRC8-V2 (serial)", "decoderBasic decoderSerial decoderRfid", ""},
        {"DataSync Connector", "decoderCredentials decoderSyncData serverAddress", ""},
        {"RMonitor Stream Reader", "decoderNetwork decoderSyncData", "50000"},
    };
    // The text built in the loop follows this order, and so must the names in each row's shown
    // column; reordering one means editing the other.
    const char* const groups[] = {"decoderBasic",    "decoderNetwork",    "decoderSerial",
                                  "decoderCredentials", "decoderSyncData", "decoderSyncConfig",
                                  "decoderRfid",     "decoderSimulator",  "serverAddress"};

    // The first block has no number and stands for code 0. From there on decoder_n describes type
    // n + 1, up to decoder_24 for type 25.
    std::vector<std::string> expectedSections = {"decoder"};
    for (int n = 0; n < 25; ++n)
        expectedSections.push_back("decoder_" + std::to_string(n));
    // Has to be an ASSERT: the loop below indexes types[] by block without a bound of its own, and
    // this check limits it to 26 blocks.
    ASSERT_EQ(Sections(config), expectedSections);

    int code = 0;
    std::vector<std::string> labels;
    for (const CElementNode* block = config.GetRoot(); block; block = block->next, ++code)
    {
        const Type& t = types[code];
        // The next line reads through content, so an empty block must end the test here.
        ASSERT_NE(block->content, nullptr);
        EXPECT_EQ(std::string(block->content->toString(false).c_str()), "decoderType") << code;
        EXPECT_EQ(ValueOf(block, "decoderType"), t.label) << code;
        labels.push_back(ValueOf(block, "decoderType"));
        std::string shown;
        for (const char* group : groups)
        {
            const std::string value = ValueOf(block, group);
            // Each block has to name each group, even one it does not show; that is then a bare
            // key, which reads as "" and not as "-".
            EXPECT_NE(value, "-") << code << " lacks " << group;
            if (value == "true")
                shown += shown.empty() ? group : std::string(" ") + group;
            else
                EXPECT_EQ(value, "") << code << " " << group;
        }
        EXPECT_EQ(shown, t.shown) << code;
        EXPECT_EQ(ValueOf(block, "decoderPort"), t.port) << code;
        const bool simulator = code == 1;
        // Only the simulator's block proposes values for these three keys; the other blocks carry
        // them bare.
        EXPECT_EQ(ValueOf(block, "decoderSimuLaptime"), simulator ? "30" : "") << code;
        EXPECT_EQ(ValueOf(block, "decoderSimuTimelines"), simulator ? "3" : "") << code;
        EXPECT_EQ(ValueOf(block, "decoderSimuTransponders"), simulator ? "10" : "") << code;
    }
    // Codes 0 to 25 make 26 blocks.
    EXPECT_EQ(code, 26);
    // The dialog finds a type's block by its label, so no label may appear twice.
    for (size_t i = 0; i < labels.size(); ++i)
        for (size_t j = i + 1; j < labels.size(); ++j)
            EXPECT_NE(labels[i], labels[j]);
}
