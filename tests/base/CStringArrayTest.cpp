/*
 * Pins down how CStringArray edits lines, journals the edits for undo, and reads and writes its
 * stream form. Lists are built from plain strings, edited, and compared as std::string with the
 * expected lines. The undo tests start from an empty journal at step 1: an edit adds records under
 * the current step, and one Undo takes back the newest step, latest record first, and reports the
 * position of the record undone last. The stream tests compare exact bytes and feed cut or
 * inflated input to the reader.
 */
#include "common/base/CStringArray.h"
#include "common/base/CStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using List = std::vector<std::string>;
using Bytes = std::vector<unsigned char>;

Bytes BytesOf(const CStream& stream)
{
    const CByteArray bytes = stream.toByteArray();
    return Bytes(bytes.data, bytes.data + bytes.count);
}

CStream StreamOf(const Bytes& bytes, int mode = 0)
{
    return CStream(CByteArray(bytes.data(), static_cast<unsigned int>(bytes.size())), mode);
}

// Append makes no undo record even when undo is on. The test that deletes a null code point relies
// on that, since Undo would otherwise take the appended line away too.
CStringArray Make(const List& lines)
{
    CStringArray list;
    for (const std::string& line : lines)
        list.Append(CString(line.c_str()), 1);
    return list;
}

List Lines(const CStringArray& list)
{
    List lines;
    for (unsigned int k = 0; k < list.count; k++)
    {
        // The text from c_str() ends at a null code point, so a string that holds one has to be
        // compared as CString.
        CString copy(list.data[k]);
        lines.push_back(copy.c_str());
    }
    return lines;
}

// A list with the lines and undo on, at step 1.
CStringArray Editable(const List& lines)
{
    CStringArray list = Make(lines);
    list.SetUndoEnabled(true);
    list.NextUndoStep();
    return list;
}

// The start value -7 is no line or column an undo reports, so a position that Undo left alone can
// be told apart.
struct Position
{
    int index = -7;
    int column = -7;
};

} // namespace

// A separator goes in only when the joined text already holds something. For "", "", "a", "" the
// first two add nothing, "a" follows bare, and the last adds its comma: "a,". Trimming comes
// before the empty check, so "  " is dropped only when both flags are set.
TEST(CStringArray, JoinPutsSeparatorsOnlyAfterTheFirstKeptString)
{
    const CString comma(",");
    struct
    {
        List lines;
        bool trim;
        bool skipEmpty;
        const char* expected;
    } cases[] = {
        {{"", "b"}, false, false, "b"},
        {{"a", "", "c"}, false, false, "a,,c"},
        {{"a", "", "c"}, false, true, "a,c"},
        {{" a ", "b"}, true, false, "a,b"},
        {{"a", "  ", "c"}, true, false, "a,,c"},
        {{"a", "  ", "c"}, true, true, "a,c"},
        {{"a", "  ", "c"}, false, true, "a,  ,c"},
        {{"", "", "a", ""}, false, false, "a,"},
        {{}, false, false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(Make(c.lines).Join(comma, c.trim, c.skipEmpty).c_str()), c.expected);
}

// Index and count are clipped to the list: 3 and 5 remove just "d", and 9 removes nothing. Count
// 0xFFFFFFFF at index 2 would wrap a 32-bit index + count to 1, so the end must not be taken from
// that sum.
TEST(CStringArray, RemoveBuildsANewListAndLeavesTheSource)
{
    const CStringArray source = Make({"a", "b", "c", "d"});
    struct
    {
        unsigned int index, count;
        List expected;
    } cases[] = {
        {1, 2, {"a", "d"}},           {3, 5, {"a", "b", "c"}}, {9, 1, {"a", "b", "c", "d"}},
        {1, 0, {"a", "b", "c", "d"}}, {0, 1, {"b", "c", "d"}}, {0, 4, {}},
        {2, 0xFFFFFFFFu, {"a", "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Lines(source.Remove(c.index, c.count)), c.expected) << c.index << "," << c.count;
    EXPECT_EQ(Lines(source), (List{"a", "b", "c", "d"}));
}

// Mode 1 gives descending order; 0 and also 7 give ascending. On an empty list an unsigned count -
// 1 would be 0xFFFFFFFF, so a reversal must cope with count 0.
TEST(CStringArray, SortIgnoresCaseAndDescendingIsTheReverse)
{
    CStringArray list = Make({"b", "A", "c"});
    EXPECT_EQ(Lines(list.Sort(0)), (List{"A", "b", "c"}));
    EXPECT_EQ(Lines(list.Sort(1)), (List{"c", "b", "A"}));
    CStringArray empty;
    EXPECT_EQ(empty.Sort(0).count, 0u);
    EXPECT_EQ(empty.Sort(1).count, 0u);
    CStringArray names = Make({"delta", "Alpha", "charlie", "Bravo", "echo"});
    EXPECT_EQ(Lines(names.Sort(7)), (List{"Alpha", "Bravo", "charlie", "delta", "echo"}));
}

TEST(CStringArray, EqualityIsExactAndIgnoresTheJournal)
{
    CStringArray a = Make({"x", "y"});
    CStringArray b = Make({"x", "y"});
    // Adding and removing "z" restores the strings but leaves records behind, so a and b hold the
    // same lines with different journals.
    b.SetUndoEnabled(true);
    b.AddLine(CString("z"));
    b.RemoveLines(2, 1);
    EXPECT_GT(b.GetUndoCount(), 0u);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_FALSE(Make({"X", "y"}) == a);
    EXPECT_TRUE(Make({"x"}) != a);
}

TEST(CStringArray, MaxLengthCountsCodePoints)
{
    // The literal is split because a hex escape takes all hex digits that follow, and b and c are
    // hex digits. It is four bytes and three code points.
    EXPECT_EQ(Make({"", "\xC3\xA4"
                        "bc"})
                  .GetMaxLength(),
              3u);
    EXPECT_EQ(CStringArray().GetMaxLength(), 0u);
}

TEST(CStringArray, ConstructorsCopyStringsButNeverTheJournal)
{
    CStringArray reserved(10);
    EXPECT_EQ(reserved.count, 0u);
    EXPECT_GE(reserved.capacity, 10u);
    EXPECT_EQ(CStringArray(0u).capacity, 0u);

    CStringArray source = Editable({"a"});
    source.AddLine(CString("b"));
    const CStringArray copy(source);
    EXPECT_EQ(Lines(copy), (List{"a", "b"}));
    EXPECT_FALSE(copy.IsUndoEnabled());
    EXPECT_EQ(copy.GetUndoCount(), 0u);
    EXPECT_EQ(copy.GetUndoStep(), 0);

    const CArray<CString>& plain = source;
    const CStringArray fromPlain(plain);
    EXPECT_EQ(Lines(fromPlain), (List{"a", "b"}));
    EXPECT_EQ(fromPlain.GetUndoCount(), 0u);
}

TEST(CStringArray, AssignmentTakesStringsStepJournalAndFlag)
{
    CStringArray source = Editable({"a", "b"});
    source.AddLine(CString("c"));
    source.NextUndoStep();
    source.SetLine(0, 2, CString("q"));
    // Step 1 now holds one record and step 2 holds two, so a copy must carry both steps to reach
    // the count of 3.
    source.DeleteChar(1, 0);
    ASSERT_EQ(source.GetUndoCount(), 3u);

    CStringArray target = Make({"x", "y", "z", "w"});
    target.SetUndoEnabled(true);
    target.AddLine(CString("v"));
    target = source;
    EXPECT_EQ(Lines(target), Lines(source));
    EXPECT_EQ(target.GetUndoStep(), source.GetUndoStep());
    EXPECT_TRUE(target.IsUndoEnabled());
    EXPECT_EQ(target.GetUndoCount(), 3u);

    // The copied journal undoes on its own and leaves the source's alone.
    Position at;
    // Undo takes step 2 back from its end: "b" returns at (1, 0) first, then "a" at (0, 2), and
    // that last position is the one reported.
    EXPECT_TRUE(target.Undo(at.index, at.column));
    EXPECT_EQ(Lines(target), (List{"a", "b", "c"}));
    EXPECT_EQ(at.index, 0);
    EXPECT_EQ(at.column, 2);
    EXPECT_TRUE(target.Undo(at.index, at.column));
    EXPECT_EQ(Lines(target), (List{"a", "b"}));
    EXPECT_EQ(source.GetUndoCount(), 3u);
    EXPECT_EQ(Lines(source), (List{"q", "", "c"}));
}

TEST(CStringArray, AssigningAnEmptyListEmptiesStringsAndJournal)
{
    CStringArray target = Editable({"x", "y", "z"});
    target.AddLine(CString("w"));
    target.RemoveLines(0, 1);
    const unsigned int capacity = target.capacity;
    CStringArray empty;
    // Strings, journal, step and flag all come from the empty list, while the target keeps its own
    // storage.
    target = empty;
    EXPECT_EQ(target.count, 0u);
    EXPECT_EQ(target.capacity, capacity);
    EXPECT_EQ(target.GetUndoCount(), 0u);
    EXPECT_EQ(target.GetUndoStep(), 0);
    EXPECT_FALSE(target.IsUndoEnabled());
}

TEST(CStringArray, AssigningAListToItselfKeepsEverything)
{
    CStringArray list = Editable({"a", "b"});
    list.AddLine(CString("c"));
    // Through the alias the source is the target; clearing the target before copying would lose
    // both lines and journal.
    CStringArray& same = list;
    list = same;
    EXPECT_EQ(Lines(list), (List{"a", "b", "c"}));
    EXPECT_EQ(list.GetUndoCount(), 1u);
    EXPECT_EQ(list.GetUndoStep(), 1);
    EXPECT_TRUE(list.IsUndoEnabled());
}

TEST(CStringArray, ClearEndsTheJournalButKeepsTheFlag)
{
    CStringArray list = Editable({"a", "b"});
    list.AddLine(CString("c"));
    const unsigned int capacity = list.capacity;
    // Clear(false) keeps the storage and Clear(true) releases it, leaving data null.
    list.Clear(false);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.capacity, capacity);
    EXPECT_EQ(list.GetUndoCount(), 0u);
    EXPECT_EQ(list.GetUndoStep(), 0);
    EXPECT_TRUE(list.IsUndoEnabled());
    list.AddLine(CString("d"));
    list.Clear(true);
    EXPECT_EQ(list.capacity, 0u);
    EXPECT_EQ(list.data, nullptr);
}

TEST(CStringArrayUndo, LinesAddedInOneStepAreUndoneTogether)
{
    CStringArray list = Editable({});
    list.AddLine(CString("a"));
    list.AddLine(CString("b"));
    Position at;
    EXPECT_TRUE(list.Undo(at.index, at.column));
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(at.index, 0);
    EXPECT_EQ(at.column, 0);

    list.NextUndoStep();
    list.AddLine(CString("a"));
    list.NextUndoStep();
    list.AppendLine(CString("b"));
    EXPECT_TRUE(list.Undo(at.index, at.column));
    EXPECT_EQ(Lines(list), (List{"a"}));
    EXPECT_EQ(at.index, 1);
}

TEST(CStringArrayUndo, InsertLineClipsTheIndexAndUndoRemovesIt)
{
    CStringArray list = Editable({"a", "c"});
    list.InsertLine(1, CString("b"));
    list.InsertLine(99, CString("d"));
    EXPECT_EQ(Lines(list), (List{"a", "b", "c", "d"}));
    Position at;
    EXPECT_TRUE(list.Undo(at.index, at.column));
    EXPECT_EQ(Lines(list), (List{"a", "c"}));
    EXPECT_EQ(at.index, 1);
}

TEST(CStringArrayUndo, RemovedLinesComeBackInOrder)
{
    CStringArray list = Editable({"a", "b", "c", "d"});
    list.RemoveLines(1, 2);
    EXPECT_EQ(Lines(list), (List{"a", "d"}));
    EXPECT_EQ(list.GetUndoCount(), 2u);
    Position at;
    EXPECT_TRUE(list.Undo(at.index, at.column));
    EXPECT_EQ(Lines(list), (List{"a", "b", "c", "d"}));
    EXPECT_EQ(at.index, 1);

    list.NextUndoStep();
    // Unlike Remove, RemoveLines does nothing when the range passes the end: 3 + 5 exceeds 4
    // lines. With index 0xFFFFFFFF a 32-bit sum wraps to 1 and would look in range, yet it must be
    // rejected as well.
    list.RemoveLines(3, 5);
    list.RemoveLines(0, 0);
    list.RemoveLines(0xFFFFFFFFu, 2);
    EXPECT_EQ(Lines(list), (List{"a", "b", "c", "d"}));
    EXPECT_EQ(list.GetUndoCount(), 0u);
}

TEST(CStringArrayUndo, SetLineRecordsATypedCharacterOrTheOldLine)
{
    CStringArray typed = Editable({"a"});
    // The new text is the old line plus one character, so it counts as typing: undo reports the
    // old length 1 instead of the column 7. Below, "ab" is also one longer than "x" but does not
    // begin with it, so the old line is recorded with the column given.
    typed.SetLine(0, 7, CString("ab"));
    Position at;
    EXPECT_TRUE(typed.Undo(at.index, at.column));
    EXPECT_EQ(Lines(typed), (List{"a"}));
    EXPECT_EQ(at.column, 1);

    CStringArray replaced = Editable({"x"});
    replaced.SetLine(0, 7, CString("ab"));
    EXPECT_TRUE(replaced.Undo(at.index, at.column));
    EXPECT_EQ(Lines(replaced), (List{"x"}));
    EXPECT_EQ(at.column, 7);

    CStringArray cleared = Editable({"x"});
    cleared.SetLine(0, 3, CString());
    EXPECT_EQ(Lines(cleared), (List{""}));
    EXPECT_TRUE(cleared.Undo(at.index, at.column));
    EXPECT_EQ(Lines(cleared), (List{"x"}));
}

TEST(CStringArrayUndo, SetLinePastTheEndGrowsWithEmptyLines)
{
    CStringArray list = Make({"a", "b", "c"});
    list.count = 1; // older strings stay in the slots past the count
    list.SetUndoEnabled(true);
    list.SetLine(3, 0, CString("d"));
    EXPECT_EQ(Lines(list), (List{"a", "", "", "d"}));
    Position at;
    EXPECT_TRUE(list.Undo(at.index, at.column));
    EXPECT_EQ(Lines(list), (List{"a", "", "", ""}));
}

TEST(CStringArrayUndo, SetLineFromAnotherLineOfTheListSurvivesGrowth)
{
    CStringArray list = Make({"keep"});
    // The text passed lives in the list's own array, which growing from 1 to 51 lines can move, so
    // it must not be read from the old place afterwards.
    list.SetLine(50, 0, list.data[0]);
    ASSERT_EQ(list.count, 51u);
    EXPECT_EQ(std::string(list.data[50].c_str()), "keep");
}

TEST(CStringArrayUndo, InsertLinesSplitsTheLineAtTheColumn)
{
    CStringArray list = Editable({"ab", "c"});
    // "ab" is cut at column 1: "a" goes before the first new line and "b" after the last. The
    // three records share one step, so a single Undo joins the line again.
    list.InsertLines(0, 1, Make({"X", "Y", "Z"}));
    EXPECT_EQ(Lines(list), (List{"aX", "Y", "Zb", "c"}));
    EXPECT_EQ(list.GetUndoCount(), 3u);
    Position at;
    EXPECT_TRUE(list.Undo(at.index, at.column));
    EXPECT_EQ(Lines(list), (List{"ab", "c"}));
    EXPECT_EQ(at.index, 0);
    EXPECT_EQ(at.column, 0);

    CStringArray single = Editable({"ab"});
    single.InsertLines(0, 1, Make({"X"}));
    EXPECT_EQ(Lines(single), (List{"aXb"}));
    EXPECT_TRUE(single.Undo(at.index, at.column));
    EXPECT_EQ(Lines(single), (List{"ab"}));
    EXPECT_EQ(at.column, 1);
}

TEST(CStringArrayUndo, InsertLinesClipsIndexAndColumn)
{
    CStringArray list = Editable({"ab"});
    list.InsertLines(9, 9, Make({"X", "Y"}));
    EXPECT_EQ(Lines(list), (List{"ab", "X", "Y"}));
    list.InsertLines(0, 99, Make({"!", ""}));
    EXPECT_EQ(Lines(list), (List{"ab!", "", "X", "Y"}));
    list.InsertLines(0, 0, CStringArray());
    EXPECT_EQ(list.count, 4u);

    CStringArray self = Make({"p", "q"});
    self.InsertLines(1, 0, self);
    EXPECT_EQ(Lines(self), (List{"p", "p", "qq"}));
}

TEST(CStringArrayUndo, InsertCharClipsAndUndoKeepsTheAddedLine)
{
    CStringArray list = Editable({"ab"});
    // Index 5 becomes 1, which adds an empty line, and the column becomes 0. Undo takes out the
    // character but not that line, which has no record.
    list.InsertChar(5, 9, CChar('x'));
    EXPECT_EQ(Lines(list), (List{"ab", "x"}));
    Position at;
    EXPECT_TRUE(list.Undo(at.index, at.column));
    EXPECT_EQ(Lines(list), (List{"ab", ""}));
    EXPECT_EQ(at.index, 1);
    EXPECT_EQ(at.column, 0);

    list.NextUndoStep();
    list.InsertChar(0, 1, CChar('-'));
    EXPECT_EQ(Lines(list), (List{"a-b", ""}));
    EXPECT_TRUE(list.Undo(at.index, at.column));
    EXPECT_EQ(Lines(list), (List{"ab", ""}));
}

// The null character inserts nothing, so its undo must take nothing out.
TEST(CStringArrayUndo, UndoOfANullCharacterKeepsTheLine)
{
    CStringArray list = Editable({"abc"});
    // The call still makes a record at column 1; an undo that removed a character there would turn
    // "abc" into "ac".
    list.InsertChar(0, 1, CChar());
    EXPECT_EQ(Lines(list), (List{"abc"}));
    EXPECT_EQ(list.GetUndoCount(), 1u);
    Position at;
    EXPECT_TRUE(list.Undo(at.index, at.column));
    EXPECT_EQ(Lines(list), (List{"abc"}));
    EXPECT_EQ(at.column, 1);
}

TEST(CStringArrayUndo, DeleteCharPutsTheCharacterBack)
{
    CStringArray list = Editable({"abc"});
    list.DeleteChar(0, 3);
    list.DeleteChar(1, 0);
    EXPECT_EQ(list.GetUndoCount(), 0u);
    list.DeleteChar(0, 1);
    EXPECT_EQ(Lines(list), (List{"ac"}));
    Position at;
    EXPECT_TRUE(list.Undo(at.index, at.column));
    EXPECT_EQ(Lines(list), (List{"abc"}));
    EXPECT_EQ(at.column, 1);

    CString withNull("a");
    // An unsigned operand is appended as a code point, null included, so the string has length 2.
    // InsertChar inserts nothing for a null, so undoing this deletion needs more than a plain
    // insert.
    withNull += 0u;
    CStringArray nulls = Editable({});
    nulls.Append(withNull, 1);
    nulls.DeleteChar(0, 1);
    EXPECT_EQ(nulls.data[0].Length(), 1);
    EXPECT_TRUE(nulls.Undo(at.index, at.column));
    EXPECT_TRUE(nulls.data[0] == withNull);
}

TEST(CStringArrayUndo, RangeSortIsOneStepOfItsOwn)
{
    CStringArray list = Editable({"c", "a", "b"});
    const int step = list.GetUndoStep();
    // The arguments are the mode and the two ends of the range, both included and in either order:
    // 2 and 0 cover all three lines. The sort moves on to a new step and adds one record for each
    // line.
    list.Sort(0, 2, 0);
    EXPECT_EQ(Lines(list), (List{"a", "b", "c"}));
    EXPECT_EQ(list.GetUndoStep(), step + 1);
    EXPECT_EQ(list.GetUndoCount(), 3u);
    Position at;
    EXPECT_TRUE(list.Undo(at.index, at.column));
    EXPECT_EQ(Lines(list), (List{"c", "a", "b"}));

    list.Sort(0, 1, 1);
    EXPECT_EQ(list.GetUndoStep(), step + 1);
    EXPECT_EQ(list.GetUndoCount(), 0u);

    list.Sort(1, 1, 99);
    EXPECT_EQ(Lines(list), (List{"c", "b", "a"}));
    CStringArray empty;
    empty.Sort(0, 0, 5);
    EXPECT_EQ(empty.count, 0u);
}

TEST(CStringArrayUndo, UndoOnAnEmptyJournalLeavesThePositionAlone)
{
    CStringArray list = Editable({"a"});
    Position at;
    EXPECT_FALSE(list.Undo(at.index, at.column));
    EXPECT_EQ(at.index, -7);
    EXPECT_EQ(at.column, -7);
}

TEST(CStringArrayUndo, TheFlagControlsRecording)
{
    CStringArray list = Editable({"a"});
    list.AddLine(CString("b"));
    list.NextUndoStep();
    // Turning undo on when it is on changes nothing; turning it off and on again drops the records
    // and returns to step 0.
    list.SetUndoEnabled(true);
    EXPECT_EQ(list.GetUndoCount(), 1u);
    EXPECT_EQ(list.GetUndoStep(), 2);

    list.SetUndoEnabled(false);
    list.SetUndoEnabled(true);
    EXPECT_EQ(list.GetUndoCount(), 0u);
    EXPECT_EQ(list.GetUndoStep(), 0);

    list.SetUndoEnabled(false);
    list.AddLine(CString("c"));
    list.InsertChar(0, 0, CChar('x'));
    list.Sort(0, 0, 2);
    EXPECT_EQ(list.GetUndoCount(), 0u);
    list.SetUndoEnabled(true);
    list.AddLine(CString("d"));
    Position at;
    EXPECT_TRUE(list.Undo(at.index, at.column));
    EXPECT_FALSE(list.Undo(at.index, at.column));
    EXPECT_EQ(list.count, 3u);
}

TEST(CStringArrayUndo, ClearUndoKeepsTheStepNumber)
{
    CStringArray list = Editable({"a"});
    list.AddLine(CString("b"));
    // Clear resets the step to 0, while ClearUndo drops the records and leaves it at 1.
    list.ClearUndo();
    EXPECT_EQ(list.GetUndoCount(), 0u);
    EXPECT_EQ(list.GetUndoStep(), 1);
}

TEST(CStringArrayUndo, RecordsForLinesThatHaveGoneAreSkipped)
{
    CStringArray list = Editable({"a", "b", "c"});
    list.SetLine(2, 0, CString("zz"));
    list.DeleteChar(1, 0);
    list.InsertChar(2, 0, CChar('y'));
    list.count = 1; // lowered without a record
    Position at;
    EXPECT_TRUE(list.Undo(at.index, at.column));
    EXPECT_EQ(Lines(list), (List{"a"}));
    EXPECT_EQ(list.GetUndoCount(), 0u);
}

TEST(CStringArrayStream, WritesCountAndStringsInTheStreamsByteOrder)
{
    const CStringArray list = Make({"ab", "", "\xC3\xA9"});
    CStream big;
    EXPECT_TRUE(list.WriteTo(big));
    // A four-byte count, then each string as a two-byte length and its UTF-8 bytes. The length
    // counts bytes, so one accented letter has length 2. Mode 1 reverses the count and the lengths
    // but not the text.
    EXPECT_EQ(BytesOf(big), (Bytes{0, 0, 0, 3, 0, 2, 'a', 'b', 0, 0, 0, 2, 0xC3, 0xA9}));
    CStream little(CByteArray(), 1);
    EXPECT_TRUE(list.WriteTo(little));
    EXPECT_EQ(BytesOf(little), (Bytes{3, 0, 0, 0, 2, 0, 'a', 'b', 0, 0, 2, 0, 0xC3, 0xA9}));
    CStream empty;
    EXPECT_TRUE(CStringArray().WriteTo(empty));
    EXPECT_EQ(BytesOf(empty), (Bytes{0, 0, 0, 0}));

    for (CStream* stream : {&big, &little})
    {
        CStringArray back = Make({"old"});
        EXPECT_TRUE(back.ReadFrom(*stream));
        EXPECT_EQ(Lines(back), (List{"ab", "", "\xC3\xA9"}));
        EXPECT_EQ(stream->Count(), 0u);
    }
}

TEST(CStringArrayStream, ReadingShortOrForgedDataFailsWithoutOverreading)
{
    // A stream too short for the count reads as an empty list with success. A count of 3 with two
    // bytes left fails before a string is kept, though those bytes would spell an empty one. A
    // string that runs past the end fails but keeps the ones before it, and bytes after the last
    // string are ignored.
    struct
    {
        Bytes bytes;
        bool ok;
        List expected;
    } cases[] = {
        {{}, true, {}},
        {{0, 0, 1}, true, {}},
        {{0, 0, 0, 1, 0}, true, {""}},
        {{0, 0, 0, 3, 0, 0}, false, {}},
        {{0, 0, 0, 1, 0, 5, 'a', 'b'}, false, {}},
        {{0, 0, 0, 2, 0, 1, 'a', 0, 9, 'b'}, false, {"a"}},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0, 0}, false, {}},
        {{0, 0, 0, 2, 0, 1, 'a', 0, 1, 'b', 'z'}, true, {"a", "b"}},
        {{0, 0, 0, 1, 0, 3, 'a', 0, 'b'}, true, {"a"}}, // a null ends the text
    };
    for (const auto& c : cases)
    {
        CStream stream = StreamOf(c.bytes);
        CStringArray list = Editable({"old"});
        list.AddLine(CString("recorded"));
        EXPECT_EQ(list.ReadFrom(stream), c.ok);
        EXPECT_EQ(Lines(list), c.expected);
        // The old lines and journal go even when reading fails; the undo flag stays on.
        EXPECT_EQ(list.GetUndoCount(), 0u);
        EXPECT_EQ(list.GetUndoStep(), 0);
        EXPECT_TRUE(list.IsUndoEnabled());
    }
}

TEST(CStringArrayStream, ANullCodePointIsWrittenInFullButReadsBackCut)
{
    CString withNull("a");
    withNull += 0u;
    withNull += CString("b");
    CStringArray list;
    list.Append(withNull, 1);
    CStream stream;
    EXPECT_TRUE(list.WriteTo(stream));
    EXPECT_EQ(BytesOf(stream), (Bytes{0, 0, 0, 1, 0, 3, 'a', 0, 'b'}));
    CStringArray back;
    EXPECT_TRUE(back.ReadFrom(stream));
    EXPECT_EQ(Lines(back), (List{"a"}));
}

TEST(CStringArrayStream, AStringTooLongForItsCountIsCutAndTheFormStaysReadable)
{
    CStringArray list;
    list.Append(CString(std::string(70000, 'x').c_str()), 1);
    list.Append(CString("next"), 1);
    CStream stream;
    // The two-byte length holds at most 65535. The text is cut to that, false reports the loss,
    // and "next" is still written. Storing the low 16 bits of 70000, 4464, ahead of the full text
    // would make the reader take text for lengths.
    EXPECT_FALSE(list.WriteTo(stream));
    CStringArray back;
    EXPECT_TRUE(back.ReadFrom(stream));
    ASSERT_EQ(back.count, 2u);
    EXPECT_EQ(back.data[0].Length(), 65535);
    EXPECT_EQ(std::string(back.data[1].c_str()), "next");
}

TEST(CStringArrayStream, TheStreamsArrayFormIsTheListsOwn)
{
    const CStringArray list = Make({"x", "\xC3\xA9t\xC3\xA9"});
    CStream own, forwarded;
    list.WriteTo(own);
    EXPECT_TRUE(forwarded.WriteArray(list));
    EXPECT_EQ(BytesOf(forwarded), BytesOf(own));
    CStringArray back;
    EXPECT_TRUE(forwarded.ReadArray(back));
    EXPECT_TRUE(back == list);
    CStream shortForm = StreamOf({0, 0, 0, 2, 0});
    EXPECT_FALSE(shortForm.ReadArray(back));
}
