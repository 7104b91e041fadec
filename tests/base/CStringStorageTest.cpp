// The string's two storage forms: short Latin-1 texts inside the string, the others in a heap
// buffer. Every operation must give the same result whichever form a text has, and when a
// change moves it from one form to the other.
#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "tests/base/TestBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using Codes32 = std::vector<unsigned int>;

// n code points counting up from first through the alphabet.
Codes32 Letters(int n, unsigned int first = 'a')
{
    Codes32 v;
    // The count wraps after 26 letters: Letters(40, 'A') runs from A to Z and then from A to N, so
    // it never leaves the alphabet.
    for (int i = 0; i < n; i++)
        v.push_back(first + static_cast<unsigned int>(i % 26));
    return v;
}

// The text is kept as code points, not bytes, so nulls and wide code points need no encoding and
// the expected values do not depend on CString.
struct TextCase
{
    const char* name;
    Codes32 codes;
};

// ASCII, Latin-1 high bytes, a code point above U+00FF, the lengths around the inline size,
// embedded nulls, spaces and controls for Trim and IsPrintable.
std::vector<TextCase> Cases()
{
    // The length and the widest code point decide the form, so the table varies both. Sixteen
    // Latin-1 code points still fit inside the string; the same length with a single U+0100 does
    // not, and neither do seventeen letters.
    std::vector<TextCase> cases = {
        {"empty", {}},
        {"one letter", {'K'}},
        {"ascii", Letters(5, 'A')},
        {"latin-1", {'J', 0xFC, 'r', 'g', 'e', 'n', ' ', 0xC4, 0xE9, 0xFF, 0xDF}},
        {"above U+00FF", {'B', 0x20AC, 'x'}},
        {"only above U+00FF", {0x416, 0x1F3C1}},
        {"15 code points", Letters(15)},
        {"16 code points", Letters(16)},
        {"17 code points", Letters(17)},
        {"16 latin-1", {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xC8, 0xC9, 0xCA, 0xCB, 'a', 'b', 'c', 0xFF}},
        {"16 with one above U+00FF", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 0x100}},
        {"embedded nulls", {'a', 0, 'b', 0, 0, 'c'}},
        {"leading and trailing spaces", {' ', '\t', 'x', ' ', 'y', '\n', ' '}},
        {"percent", {'L', 'a', 'p', ' ', '%', ' ', 'o', 'f', ' ', '%'}},
        {"40 code points", Letters(40, 'A')},
    };
    return cases;
}

CString Fresh(const Codes32& codes)
{
    // Starting from a default string, a text stays inside it as long as it can and moves to the
    // heap only when a code point forces it.
    CString s;
    for (unsigned int c : codes)
        s += c;
    return s;
}

// The same text in a string that holds a heap buffer: a reserved string, and one that held a
// long text before it was cleared.
CString Reserved(const Codes32& codes)
{
    CString s;
    // 64 is more than the 40 code points of the longest table text, so these appends find their
    // room already reserved.
    s.Reserve(64);
    for (unsigned int c : codes)
        s += c;
    return s;
}

CString Cleared(const Codes32& codes)
{
    // The 40 letters force a heap buffer, and they leave old content behind that must not show up
    // in the new text.
    CString s = Fresh(Letters(40, 'A'));
    s.Clear();
    // The text is added as one string, so this form also exercises appending a whole CString.
    s += Fresh(codes);
    return s;
}

// Built up through operator[] past the end (the heap form).
CString Indexed(const Codes32& codes)
{
    CString s;
    // The index equals the current length in each round, so each write extends the string by
    // exactly one code point.
    for (size_t i = 0; i < codes.size(); i++)
        s[static_cast<int>(i)] = CChar(codes[i]);
    return s;
}

// A named way to build a string. Every maker must give the same text for the same code points;
// they may differ only in where the string stores it.
struct Form
{
    const char* name;
    CString (*make)(const Codes32&);
};

// An entry added here joins every loop over the forms. The comparison test pairs each form with
// each other one, so its work grows with the square of this table.
const Form kForms[] = {{"fresh", Fresh}, {"reserved", Reserved}, {"cleared", Cleared}, {"indexed", Indexed}};

// Names the text and the form in failure messages, since all rounds of a loop fail on the same
// source line.
std::string Trace(const TextCase& text, const Form& form)
{
    return std::string(text.name) + ", " + form.name;
}

// Returns the code points from index from up to, but not including, to. It is the reference for
// Left, Mid, Right and Trim.
Codes32 Sub(const Codes32& v, size_t from, size_t to)
{
    // Callers may ask for more than there is: with five code points, Sub(v, 3, 6) returns the last
    // two.
    if (to > v.size())
        to = v.size();
    // As to is now at most the size, this also stops a start beyond the end before an iterator is
    // made from it.
    if (from >= to)
        return {};
    return Codes32(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(to));
}

// The ordering as a plain loop over lowered code points.
int ReferenceOrder(const Codes32& a, const Codes32& b)
{
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < common; i++)
    {
        const unsigned int x = CChar(a[i]).ToLower().Value();
        const unsigned int y = CChar(b[i]).ToLower().Value();
        // The values are unsigned, so they are compared and not subtracted; a difference could
        // wrap and turn the order round.
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When the shared part is equal the shorter text comes first, so "ab" stands before "abc".
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Reduces a comparison result to -1, 0 or 1, so the tests fix only its sign and not its size.
int Sign(int v)
{
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// Writes the string to a new stream and returns all its bytes, including the length that WriteTo
// puts in front.
std::vector<unsigned char> StreamBytes(const CString& s)
{
    CStream out;
    s.WriteTo(out);
    return BytesOf(*out.GetByteArray());
}

} // namespace

TEST(CStringStorage, StaysTheSizeOfFiveWords)
{
    // Five words of eight bytes make 40, so this holds for a 64-bit build. A new member, or a
    // larger inline text, can break it.
    EXPECT_EQ(sizeof(CString), 40u);
}

TEST(CStringStorage, EveryFormReadsTheSameText)
{
    for (const TextCase& text : Cases())
        for (const Form& form : kForms)
        {
            SCOPED_TRACE(Trace(text, form));
            const CString s = form.make(text.codes);
            const int n = static_cast<int>(text.codes.size());
            // A wrong length ends the test here, before the checks that build on it.
            ASSERT_EQ(s.Length(), n);
            EXPECT_EQ(CodesOf(s), text.codes);
            // Reading one place before or after the text gives a null code point.
            EXPECT_EQ(s.GetAt(-1).Value(), 0u);
            EXPECT_EQ(s.GetAt(n).Value(), 0u);
            EXPECT_EQ(s.IsEmpty(), n == 0);
            // One code point under 0x20 makes the text not printable, so tabs and embedded nulls
            // count against it. The empty text is printable.
            bool printable = true;
            for (unsigned int c : text.codes)
                printable = printable && c >= 0x20;
            EXPECT_EQ(s.IsPrintable(), printable);
        }
}

TEST(CStringStorage, CopiesMovesAndAssignmentsKeepTheTextBetweenAnyTwoForms)
{
    // 15 texts assigned onto 15 others in 4 forms give 900 rounds, which cover each change between
    // the inline and the heap form.
    const std::vector<TextCase> cases = Cases();
    for (const TextCase& from : cases)
        for (const TextCase& to : cases)
            for (const Form& form : kForms)
            {
                SCOPED_TRACE(Trace(from, form) + " onto " + to.name);
                const CString source = form.make(from.codes);

                const CString copied(source);
                EXPECT_EQ(CodesOf(copied), from.codes);

                // The target already holds another text, so the assignment has to replace content
                // and perhaps change the form.
                CString assigned = form.make(to.codes);
                assigned = source;
                EXPECT_EQ(CodesOf(assigned), from.codes);
                EXPECT_TRUE(assigned == source);

                // The move takes from a copy, because source is compared again at the end.
                CString moveFrom(source);
                CString moved(std::move(moveFrom));
                EXPECT_EQ(CodesOf(moved), from.codes);
                // A moved-from string is read on purpose. CString has to leave it empty, which is
                // more than the standard library promises for its own types.
                EXPECT_TRUE(moveFrom.IsEmpty());
                // Appending afterwards shows that the emptied string still works and has its own
                // storage.
                moveFrom += CString("again");
                EXPECT_TRUE(moveFrom == CString("again"));

                CString moveAssignFrom(source);
                CString moveAssigned = form.make(to.codes);
                moveAssigned = std::move(moveAssignFrom);
                EXPECT_EQ(CodesOf(moveAssigned), from.codes);
                EXPECT_TRUE(moveAssignFrom.IsEmpty());
                moveAssignFrom += Fresh(to.codes);
                EXPECT_EQ(CodesOf(moveAssignFrom), to.codes);

                // Each copy stands alone: changing one leaves the others.
                assigned += CChar(0x416u);
                // In the empty case index 0 lies past the end, so this write extends the string
                // instead of changing a code point.
                moved[0] = CChar('#');
                EXPECT_EQ(CodesOf(source), from.codes);
                EXPECT_EQ(CodesOf(copied), from.codes);
            }
}

TEST(CStringStorage, SelfAssignmentAndSelfAppendKeepTheText)
{
    for (const TextCase& text : Cases())
        for (const Form& form : kForms)
        {
            SCOPED_TRACE(Trace(text, form));
            CString s = form.make(text.codes);
            // alias names the same object as s, so source and target are one in the two operations
            // below.
            CString& alias = s;
            s = alias;
            EXPECT_EQ(CodesOf(s), text.codes);
            // The text being read is also the one that grows. For 16 letters it moves to the heap
            // during the append, so the old content has to stay readable until it is copied.
            s += alias;
            Codes32 twice = text.codes;
            twice.insert(twice.end(), text.codes.begin(), text.codes.end());
            EXPECT_EQ(CodesOf(s), twice);
            // Appending one of its own code points, through the growing index.
            if (!text.codes.empty())
            {
                // The argument comes from the string's own storage, so its value must be taken
                // before the storage can move.
                s += s[0];
                twice.push_back(text.codes[0]);
                EXPECT_EQ(CodesOf(s), twice);
            }
        }
}

TEST(CStringStorage, AppendingCrossesIntoTheHeapFormAtTheSeventeenthOrAWideCodePoint)
{
    // Fifteen letters and one more Latin-1 code point make 16 and still fit inside. From 16
    // letters any addition crosses over, while 0x100 and 0x10FFFF cross at every length. The null
    // must count as a code point like the others.
    for (int start : {0, 1, 14, 15, 16})
        for (unsigned int next : {'z' + 0u, 0xFFu, 0x100u, 0x10FFFFu, 0u})
        {
            SCOPED_TRACE(std::to_string(start) + " then " + std::to_string(next));
            Codes32 expected = Letters(start);
            CString s = Fresh(expected);
            // Calling c_str before the change creates the cached copy, which the append below then
            // makes stale. The pointer is used at once and not again after the change.
            const char* before = s.c_str();
            EXPECT_EQ(std::string(before), Utf8(Fresh(expected)));
            s += next;
            expected.push_back(next);
            EXPECT_EQ(CodesOf(s), expected);
            // The cached copy follows the changes.
            EXPECT_EQ(std::string(s.c_str()), TextOf(Fresh(expected).toByteArray(0)).c_str());
            s += CString("tail");
            for (char c : std::string("tail"))
                expected.push_back(static_cast<unsigned char>(c));
            EXPECT_EQ(CodesOf(s), expected);
            // Equality is tried in both directions, because the two operands may be stored in
            // different forms.
            EXPECT_TRUE(s == Reserved(expected));
            EXPECT_TRUE(Reserved(expected) == s);
        }
}

TEST(CStringStorage, IndexPastTheEndOfAnInlineTextExtendsWithNulls)
{
    for (int length : {0, 3, 15, 16})
        for (int index : {0, 2, 5, 15, 16, 30})
        {
            SCOPED_TRACE(std::to_string(length) + ", index " + std::to_string(index));
            Codes32 expected = Letters(length);
            CString s = Fresh(expected);
            // U+263A does not fit the inline form, so even a write inside a short text moves it to
            // the heap. With length 3 and index 5 the result has six code points: three letters,
            // two nulls and the new one.
            s[index] = CChar(0x263A);
            // An index inside the text leaves the length alone; only one at or past the end
            // extends it.
            if (static_cast<size_t>(index) >= expected.size())
                expected.resize(static_cast<size_t>(index) + 1, 0);
            expected[static_cast<size_t>(index)] = 0x263A;
            EXPECT_EQ(CodesOf(s), expected);
            // A cleared string keeps its buffer; the index still gives null code points.
            s.Clear();
            // The gap before the index must read as nulls and not as the letters that were in the
            // buffer before Clear.
            s[index] = CChar('z');
            Codes32 cleared(static_cast<size_t>(index) + 1, 0);
            cleared.back() = 'z';
            EXPECT_EQ(CodesOf(s), cleared);
        }
}

TEST(CStringStorage, ComparisonsAgreeAcrossForms)
{
    const std::vector<TextCase> cases = Cases();
    std::vector<Codes32> texts;
    for (const TextCase& c : cases)
    {
        texts.push_back(c.codes);
        // The same text with its case changed or one code point changed at the end.
        Codes32 upper;
        // Where the case changes, this pair is unequal for == but equal for CompareNoCase.
        for (unsigned int code : c.codes)
            upper.push_back(CChar(code).ToUpper().Value());
        texts.push_back(upper);
        if (!c.codes.empty())
        {
            Codes32 changed = c.codes;
            // The last code point becomes a wide one, which rules out the inline form; the later
            // 'A' keeps a Latin-1 text inline at the same length.
            changed.back() = 0x20AC;
            texts.push_back(changed);
            changed.back() = 'A';
            texts.push_back(changed);
        }
    }
    // The table gives 58 texts: 15 originals, 15 in upper case and two changed ones for each of
    // the 14 that are not empty. With 16 pairs of forms that makes 53824 rounds, so a new text
    // costs a good deal of time.
    for (const Codes32& a : texts)
        for (const Codes32& b : texts)
            for (const Form& fa : kForms)
                for (const Form& fb : kForms)
                {
                    const CString x = fa.make(a);
                    const CString y = fb.make(b);
                    SCOPED_TRACE(::testing::PrintToString(a) + " " + fa.name + " against " +
                                 ::testing::PrintToString(b) + " " + fb.name);
                    // The expected order comes from the code points alone, so no string form
                    // serves as its own proof.
                    const int order = ReferenceOrder(a, b);
                    // Equality respects case while the order ignores it. "K" and "k" are therefore
                    // unequal, yet neither is less than the other.
                    EXPECT_EQ(x == y, a == b);
                    EXPECT_EQ(x != y, a != b);
                    EXPECT_EQ(Sign(x.CompareNoCase(y)), order);
                    EXPECT_EQ(x < y, order < 0);
                    EXPECT_EQ(x > y, order > 0);
                }
}

TEST(CStringStorage, SearchesAndPiecesAgreeAcrossForms)
{
    for (const TextCase& text : Cases())
    {
        const Codes32& v = text.codes;
        const int n = static_cast<int>(v.size());
        // Serves as the reference where no expected value is worked out from the code points, as
        // for Insert, Remove, Elide and After. Those checks prove that the forms agree, not what
        // the result is.
        const CString fresh = Fresh(v);
        for (const Form& form : kForms)
        {
            SCOPED_TRACE(Trace(text, form));
            const CString s = form.make(v);
            // Goes one step beyond the valid positions on each side.
            for (int i = -1; i <= n + 1; i++)
            {
                // A negative count gives an empty text for Left, but the whole text for Mid and
                // Right.
                EXPECT_EQ(CodesOf(s.Left(i)), i < 0 ? Codes32() : Sub(v, 0, static_cast<size_t>(i)));
                EXPECT_EQ(CodesOf(s.Mid(i)), i < 0 ? v : Sub(v, static_cast<size_t>(i), v.size()));
                EXPECT_EQ(CodesOf(s.Right(i)), i < 0 || i >= n ? v : Sub(v, static_cast<size_t>(n - i), v.size()));
                // Mid with a length drops null code points, while Mid without one keeps them. From
                // "a", null, "b" the call Mid(0, 3) returns "ab". A negative start gives an empty
                // text here, unlike in the form above.
                Codes32 mid;
                if (i >= 0)
                    for (unsigned int c : Sub(v, static_cast<size_t>(i), static_cast<size_t>(i) + 3))
                        if (c != 0)
                            mid.push_back(c);
                EXPECT_EQ(CodesOf(s.Mid(i, 3)), mid);
                EXPECT_TRUE(s.Insert(i, CString("ab")) == fresh.Insert(i, CString("ab")));
                EXPECT_TRUE(s.Remove(i, 2) == fresh.Remove(i, 2));
                EXPECT_EQ(s.GetAt(i).Value(), i >= 0 && i < n ? v[static_cast<size_t>(i)] : 0u);
                // Every piece of the text is found where it first occurs.
                if (i >= 0 && i < n)
                {
                    // The piece has two code points, or one at the last position, where Sub cuts
                    // it short.
                    const CString piece = Fresh(Sub(v, static_cast<size_t>(i), static_cast<size_t>(i) + 2));
                    const int at = s.Find(piece, 0);
                    EXPECT_GE(at, 0);
                    // The same piece may occur earlier in the text, so the first hit can lie
                    // before i but never after it.
                    EXPECT_LE(at, i);
                    EXPECT_EQ(s.Find(piece, i) >= 0, true);
                    // Both sides go through Mid with a length, so nulls are dropped from both.
                    // Comparing with piece itself would fail where it contains a null.
                    EXPECT_EQ(CodesOf(s.Mid(at, piece.Length())), CodesOf(piece.Mid(0, piece.Length())));
                    EXPECT_EQ(s.Find(CChar(v[static_cast<size_t>(i)])), fresh.Find(CChar(v[static_cast<size_t>(i)])));
                }
            }
            EXPECT_EQ(s.Find(CChar(0x20ACu)), fresh.Find(CChar(0x20ACu)));
            // U+01AC is in none of the texts but shares its low byte 0xAC with U+20AC, so a search
            // that compared only low bytes would wrongly find it.
            EXPECT_EQ(s.Find(CChar(0x1ACu)), -1);
            EXPECT_EQ(s.Find("c"), fresh.Find(CString("c"), 0));
            // The two bytes are UTF-8 for U+00FC and must be searched as that one code point, not
            // as two.
            EXPECT_EQ(s.Find("\xC3\xBC"), fresh.Find(Fresh({0xFC}), 0));
            EXPECT_EQ(s.Find('%'), fresh.Find(CChar('%')));
            EXPECT_EQ(s.Find(Fresh({0x416, 0x1F3C1}), 0), fresh.Find(Fresh({0x416, 0x1F3C1}), 0));
            EXPECT_EQ(CodesOf(s.Left(n, 'c')), CodesOf(fresh.Left(n, 'c')));
            Codes32 reversed(v.rbegin(), v.rend());
            EXPECT_EQ(CodesOf(s.Reverse()), reversed);
            Codes32 lower;
            Codes32 upper;
            for (unsigned int c : v)
            {
                lower.push_back(CChar(c).ToLower().Value());
                upper.push_back(CChar(c).ToUpper().Value());
            }
            EXPECT_EQ(CodesOf(s.toLower()), lower);
            EXPECT_EQ(CodesOf(s.toUpper()), upper);
            for (const Form& target : kForms)
            {
                // The target starts with 20 letters, more than most results need, so leftovers of
                // the old text would show.
                CString out = target.make(Letters(20, 'A'));
                s.toLower(out);
                EXPECT_EQ(CodesOf(out), lower);
                // This form returns the number of code points it wrote.
                EXPECT_EQ(s.toUpper(out), n);
                EXPECT_EQ(CodesOf(out), upper);
            }
            size_t first = 0;
            size_t last = v.size();
            // Everything up to 0x20 counts as space at the ends, nulls and tabs included. For the
            // table text with leading and trailing spaces, first stops at 2 and last at 5, which
            // leaves "x y". The test first < last ends the loop on a text of nothing but spaces.
            while (first < last && v[first] <= 0x20)
                first++;
            while (last > first && v[last - 1] <= 0x20)
                last--;
            EXPECT_EQ(CodesOf(s.Trim()), Sub(v, first, last));
            EXPECT_EQ(CodesOf(s.Elide(4, CString(".."))), CodesOf(fresh.Elide(4, CString(".."))));
            EXPECT_EQ(CodesOf(s.After(CString("%"))), CodesOf(fresh.After(CString("%"))));
        }
    }
}

TEST(CStringStorage, BytesStreamsAndCStrAgreeAcrossForms)
{
    for (const TextCase& text : Cases())
    {
        // The heap form's bytes are the reference: the code points one at a time.
        std::string utf8;
        std::string latin1;
        std::string latin1Clean;
        for (unsigned int c : text.codes)
        {
            unsigned char buffer[4];
            // A code point takes at most four bytes. The buffer gets no terminator, so the
            // returned count has to say how many bytes are valid.
            const int k = CChar(c).WriteUtf8(buffer);
            utf8.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(k));
            const unsigned char b = CChar(c).ToLatin1();
            latin1 += static_cast<char>(b);
            // The clean form leaves out control bytes and '?', so a code point whose Latin-1 byte
            // is '?' vanishes from it.
            if (b >= 0x20 && b != '?')
                latin1Clean += static_cast<char>(b);
        }
        // Holds the bytes written by the first form, which the later forms must match. Empty can
        // mean "not set yet" because even an empty text writes two bytes.
        std::vector<unsigned char> stream;
        for (const Form& form : kForms)
        {
            SCOPED_TRACE(Trace(text, form));
            const CString s = form.make(text.codes);
            // The argument picks the encoding: 0 is UTF-8, 1 is Latin-1, 2 is Latin-1 with control
            // bytes and '?' left out, and 3 gives no bytes.
            EXPECT_EQ(TextOf(s.toByteArray(0)), utf8);
            EXPECT_EQ(TextOf(s.toByteArray(1)), latin1);
            EXPECT_EQ(TextOf(s.toByteArray(2)), latin1Clean);
            EXPECT_EQ(s.toByteArray(3).count, 0u);
            // c_str stops at the first null byte, as any zero-terminated text.
            EXPECT_EQ(std::string(s.c_str()), std::string(utf8.c_str()));
            EXPECT_EQ(std::string(s.c_str(1)), std::string(latin1.c_str()));
            EXPECT_EQ(std::string(s.c_str(2)), std::string(latin1Clean.c_str()));
            // Asking for UTF-8 again after two other encodings shows that a cached copy is not
            // reused for the wrong one.
            EXPECT_EQ(std::string(s.c_str(0)), std::string(utf8.c_str()));

            // The array starts with a byte of its own, to show that AppendUtf8To adds to the
            // content and does not replace it.
            CByteArray appended = ByteArray({'>'});
            s.AppendUtf8To(appended, false, false);
            EXPECT_EQ(TextOf(appended), ">" + utf8);
            CByteArray clean;
            // With both flags set, control codes under 0x20 are left out, except the tab.
            s.AppendUtf8To(clean, true, true);
            std::string expectedClean;
            for (unsigned int c : text.codes)
                if (c >= 0x20 || c == '\t')
                {
                    unsigned char buffer[4];
                    expectedClean.append(reinterpret_cast<const char*>(buffer),
                                         static_cast<size_t>(CChar(c).WriteUtf8(buffer)));
                }
            EXPECT_EQ(TextOf(clean), expectedClean);

            // One stream form for all forms, read back into either form.
            const std::vector<unsigned char> bytes = StreamBytes(s);
            if (stream.empty())
                stream = bytes;
            EXPECT_EQ(bytes, stream);
            ASSERT_GE(bytes.size(), 2u);
            // The text follows a two-byte length, high byte first, that counts UTF-8 bytes and not
            // code points. "B", U+20AC and "x" are three code points but 1 + 3 + 1 bytes, so the
            // length is 5.
            EXPECT_EQ(bytes[0] * 256u + bytes[1], utf8.size());
            EXPECT_EQ(std::string(bytes.begin() + 2, bytes.end()), utf8);
            for (const Form& target : kForms)
            {
                // Each target reads from a stream of its own, which holds this text and nothing
                // else.
                CStream in;
                s.WriteTo(in);
                CString back = target.make(Letters(20, 'A'));
                ASSERT_TRUE(back.ReadFrom(in));
                // The stream form stops at a null code point's byte, as the decoder does.
                EXPECT_TRUE(back == CString(CByteArray(reinterpret_cast<const unsigned char*>(utf8.data()),
                                                       static_cast<unsigned int>(utf8.size()))));
            }
            EXPECT_TRUE(s.DecodeUtf8() == Fresh(text.codes).DecodeUtf8());
        }
    }
}

TEST(CStringStorage, ConstructionFromBytesPicksEitherFormAlike)
{
    struct Case
    {
        const char* utf8;
        Codes32 codes;
        size_t validCodes; // the byte array's decoder stops at an invalid sequence
    };
    // Two literals are split in the middle because a hex escape takes in every hex digit after it:
    // without the gap, "c" and "d" would become part of the escape before them. The 16 accented
    // letters fill 32 bytes, yet they count as 16 code points. In the last row the text
    // constructor skips the invalid byte and goes on, while the byte array gives only "ab".
    const std::vector<Case> cases = {
        {"", {}, 0},
        {"Kart 12", {'K', 'a', 'r', 't', ' ', '1', '2'}, 7},
        {"J\xC3\xBCrgen M\xC3\xBCller", {'J', 0xFC, 'r', 'g', 'e', 'n', ' ', 'M', 0xFC, 'l', 'l', 'e', 'r'}, 13},
        {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xBF",
         {0xE4, 0xF6, 0xFC, 0xE4, 0xF6, 0xFC, 0xE4, 0xF6, 0xFC, 0xE4, 0xF6, 0xFC, 0xE4, 0xF6, 0xFC, 0xFF}, 16},
        {"\xE2\x82\xAC" "5", {0x20AC, '5'}, 2},
        {"abcdefghijklmnop", Letters(16), 16},
        {"abcdefghijklmnopq", Letters(17), 17},
        {"ab\xFF" "cd", {'a', 'b', 'c', 'd'}, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(CodesOf(CString(c.utf8)), c.codes);
        const CByteArray bytes(reinterpret_cast<const unsigned char*>(c.utf8),
                               static_cast<unsigned int>(std::string(c.utf8).size()));
        EXPECT_EQ(CodesOf(CString(bytes)), Sub(c.codes, 0, c.validCodes));
        // Appended to a text in either form.
        for (const Form& form : kForms)
        {
            // The leading '<' shifts the limit by one: the 16 letters that fit alone now make 17.
            CString s = form.make({'<'});
            s += CString(c.utf8);
            Codes32 expected = {'<'};
            expected.insert(expected.end(), c.codes.begin(), c.codes.end());
            EXPECT_EQ(CodesOf(s), expected);
        }
    }
    // Latin-1 and UTF-16 on both sides of the inline size.
    for (int n : {0, 5, 16, 17, 40})
    {
        std::string latin1;
        std::vector<unsigned short> utf16;
        Codes32 codes;
        for (int i = 0; i < n; i++)
        {
            // The values run from 'a' up to 0xF3 and none is null, so each fits one Latin-1 byte
            // and the terminated text is not cut short.
            const unsigned int c = i % 3 == 0 ? 0xE0u + static_cast<unsigned int>(i % 20) : 'a' + static_cast<unsigned int>(i);
            latin1 += static_cast<char>(c);
            utf16.push_back(static_cast<unsigned short>(i == 4 ? 0x416u : c));
            codes.push_back(c);
        }
        // fromUtf16 receives only a pointer, so the text has to end with a zero unit.
        utf16.push_back(0);
        EXPECT_EQ(CodesOf(CString::fromLatin1(reinterpret_cast<const unsigned char*>(latin1.c_str()))), codes);
        // The Latin-1 check above needs the plain codes, so the wide code point goes into the
        // expected list only now. At length 5 it makes a short text that cannot be stored inline.
        if (n > 4)
            codes[4] = 0x416;
        EXPECT_EQ(CodesOf(CString::fromUtf16(utf16.data())), codes);
    }
    EXPECT_EQ(CodesOf(CString(CChar(0x416u))), Codes32({0x416}));
    EXPECT_EQ(CodesOf(CString(CChar(0xE9u))), Codes32({0xE9}));
}

TEST(CStringStorage, ArgFillsTextsOnEitherSideOfTheInlineSize)
{
    // The result has p - 1 + t code points. A pattern of 14 with a text of 3 gives 16 and still
    // fits inside; a pattern of 15 gives 17 and does not.
    for (int p : {1, 5, 13, 14, 15, 16, 17, 20})
        for (int t : {0, 1, 3, 20})
            for (unsigned int wide : {0u, 0x416u})
                for (const Form& form : kForms)
                {
                    SCOPED_TRACE(std::to_string(p) + " " + std::to_string(t) + " " + std::to_string(wide) + " " +
                                 form.name);
                    Codes32 pattern = Letters(p);
                    // For a pattern of length 1 this is index 0, so the pattern is just the "%"
                    // with nothing around it.
                    const size_t at = static_cast<size_t>(p / 2);
                    pattern[at] = '%';
                    Codes32 text = Letters(t, 'A');
                    // One wide code point at the front keeps even a short text out of the inline
                    // form. An empty text has no place for it, so that round repeats the plain
                    // case.
                    if (wide && t > 0)
                        text[0] = wide;
                    Codes32 expected(pattern.begin(), pattern.begin() + static_cast<long>(at));
                    expected.insert(expected.end(), text.begin(), text.end());
                    expected.insert(expected.end(), pattern.begin() + static_cast<long>(at) + 1, pattern.end());
                    const CString filled = form.make(pattern).Arg(form.make(text));
                    EXPECT_EQ(CodesOf(filled), expected);
                    // Only the first "%" is filled; a second Arg fills the next.
                    Codes32 two = pattern;
                    // The inserted text contains no "%", so the one added at the end is the next
                    // to be filled.
                    two.push_back('%');
                    Codes32 expectedTwo = expected;
                    for (char c : std::string("-12"))
                        expectedTwo.push_back(static_cast<unsigned char>(c));
                    EXPECT_EQ(CodesOf(form.make(two).Arg(Fresh(text)).Arg(-12)), expectedTwo);
                }
    const CString self("ab%cdefghijklmn");
    // The argument is the string itself. Its own "%" arrives as part of the inserted text and is
    // not filled by the same call.
    EXPECT_TRUE(self.Arg(self) == CString("abab%cdefghijklmncdefghijklmn"));
    EXPECT_TRUE(CString("%").Arg(CString()).IsEmpty());
    EXPECT_TRUE(CString("no mark").Arg(CString("x")) == CString("no mark"));
    // The texts are 1, 1, 2, 16 and 20 characters long, so one just fills the inline size and one
    // goes beyond it.
    for (long long v : {0ll, 7ll, -1ll, 1234567890123456ll, -1234567890123456789ll})
        EXPECT_EQ(Utf8(CString::fromInt64(v)), std::to_string(v));
    EXPECT_EQ(Utf8(CString::fromUInt64(18446744073709551615ull)), "18446744073709551615");
}

TEST(CStringStorage, ConcurrentConstReadsOfSharedStringsAgree)
{
    // Const members other than c_str never write to the string, so threads may share one.
    for (const TextCase& text : Cases())
        for (const Form& form : kForms)
        {
            SCOPED_TRACE(Trace(text, form));
            const CString shared = form.make(text.codes);
            const CString other = Fresh(text.codes);
            // The expected bytes are worked out before the threads start, so the readers only
            // compare with them.
            const std::string utf8 = TextOf(other.toByteArray(0));
            const std::vector<unsigned char> stream = StreamBytes(other);
            // Several threads may count at once, so the counter is atomic, and the result is
            // checked once after they have ended.
            std::atomic<int> wrong{0};
            std::vector<std::thread> readers;
            for (int t = 0; t < 4; t++)
                readers.emplace_back([&] {
                    for (int i = 0; i < 200; i++)
                    {
                        // c_str is left out because it writes its cached copy into the string. The
                        // chain ends at the first mismatch, so wrong counts failed rounds and not
                        // failed checks.
                        const bool same = shared == other && shared.CompareNoCase(other) == 0 &&
                                          CodesOf(shared) == text.codes && TextOf(shared.toByteArray(0)) == utf8 &&
                                          StreamBytes(shared) == stream && shared.Mid(1) == other.Mid(1) &&
                                          shared.Find(CChar('c')) == other.Find(CChar('c')) &&
                                          shared.toLower() == other.toLower() && CString(shared) == other;
                        if (!same)
                            wrong++;
                    }
                });
            // The threads use the local variables by reference, so they must all end before the
            // count is read and before those variables go out of scope.
            for (std::thread& reader : readers)
                reader.join();
            EXPECT_EQ(wrong.load(), 0);
        }
}
