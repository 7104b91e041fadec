// The JSON reader and writer against Debian's Python json module and jq: a
// table of documents in the classes of the public conformance suites, each
// accepted one read to the same values, each refused one refused; and random
// trees with hostile strings written as JSON that both read back unchanged.
#include "common/script/CElementNode.h"
#include "common/script/CParser.h"
#include "tests/script/JsonKit.h"
#include "tests/script/TreeShape.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace
{
// What a reference does with a document: reads the same values as ours,
// refuses it, or reads it without our values being comparable.
enum Ref
{
    SAME,
    REJECTS,
    READS,
};

// One row of the table: a document, whether LoadJson must accept it, and what each reference does
// with it. The tree's shape is given where Python can't confirm our reading because it refuses the
// document.
struct SCase
{
    // Serves as a file name and as the key of a verdict line that is split at whitespace, so it
    // must be unique and free of blanks.
    const char* name;
    // A std::string, so that documents with NUL bytes keep their full length. Such rows need the s
    // suffix on the literal, or the text would end at the first NUL.
    std::string document;
    bool ours;
    Ref python;
    Ref jq;
    const char* shape; // our tree, for the documents only we read
};

// Wraps the number 1 in the given number of arrays: depth 2 gives [[1]].
std::string Nested(int depth)
{
    return std::string(static_cast<size_t>(depth), '[') + "1" + std::string(static_cast<size_t>(depth), ']');
}

const std::vector<SCase>& Cases()
{
    // In the shapes, an arrow joins siblings, and a member is its key followed by a colon operator
    // that holds the value. A missing comma therefore shows up in the tree: in {"a":1 "b":2} the
    // member "b" hangs behind the 1, inside the colon of "a", and isn't a second member of the
    // object. Surrogates without a proper partner are expected as U+FFFD, the bytes EF BF BD, one
    // for each.
    static const std::vector<SCase> cases = {
        // Numbers.
        {"int", "123", true, SAME, SAME, nullptr},
        {"negative_int", "[-123, -1, 0]", true, SAME, SAME, nullptr},
        {"int64_edges", "[9223372036854775807, -9223372036854775808, 18446744073709551615]", true, SAME, SAME,
         nullptr},
        {"huge_int", "[123456789012345678901234567890, -98765432109876543210]", true, SAME, SAME, nullptr},
        {"fractions", "[1.5, -0.25, 0.0, 3.141592653589793, -0.0]", true, SAME, SAME, nullptr},
        {"exponents", "[1e5, 1E+2, 2e-3, 1.5e+3, -12.5E-3, 0e0]", true, SAME, SAME, nullptr},
        {"minus_alone", "[-]", false, REJECTS, REJECTS, nullptr},
        {"minus_word", "[-a]", false, REJECTS, REJECTS, nullptr},
        {"double_minus", "[--1]", false, REJECTS, REJECTS, nullptr},
        {"minus_space", "[- 1]", false, REJECTS, REJECTS, nullptr},
        // Strings and escapes.
        {"empty_string", "\"\"", true, SAME, SAME, nullptr},
        {"simple_escapes", "[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]", true, SAME, SAME, nullptr},
        {"unicode_escapes", "[\"\\u00e9\\u20AC\\u0041\\u005C\\u0022\"]", true, SAME, SAME, nullptr},
        {"escaped_backslash_last", "[\"C:\\\\\", \"a\\\\\\\\\"]", true, SAME, SAME, nullptr},
        {"escaped_backslash_then_u", "[\"\\\\u0041\"]", true, SAME, SAME, nullptr},
        {"nul_escape", "[\"a\\u0000b\"]", true, SAME, SAME, nullptr},
        {"raw_utf8", "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\"]", true, SAME, SAME, nullptr},
        {"surrogate_pair", "[\"\\uD834\\uDD1E\", \"\\ud83d\\ude00\"]", true, SAME, SAME, nullptr},
        {"quote_in_string", "{\"s\":\"O\\\"Brien\"}", true, SAME, SAME, nullptr},
        {"unterminated_string", "[\"abc", false, REJECTS, REJECTS, nullptr},
        {"unterminated_member", "{\"a\":\"b", false, REJECTS, REJECTS, nullptr},
        {"nul_byte_in_string", "[\"a\0b\"]"s, false, REJECTS, REJECTS, nullptr},
        // Structure.
        {"object", "{\"a\":1,\"b\":[1,2],\"c\":{\"d\":null}}", true, SAME, SAME, nullptr},
        {"empty_key", "{\"\":0, \"a\":{\"b\":[]}}", true, SAME, SAME, nullptr},
        {"duplicate_keys", "{\"a\":1,\"a\":2}", true, SAME, SAME, nullptr},
        {"literals", "[true,false,null]", true, SAME, SAME, nullptr},
        {"top_literal", "null", true, SAME, SAME, nullptr},
        {"mixed_items", "[5, {\"a\":1}, [2], {}, [], \"x\"]", true, SAME, SAME, nullptr},
        {"objects_in_array", "[{\"a\":1},{\"b\":2},{}]", true, SAME, SAME, nullptr},
        {"unclosed_object", "{\"a\":1", false, REJECTS, REJECTS, nullptr},
        {"unclosed_array", "[[1]", false, REJECTS, REJECTS, nullptr},
        {"open_bracket", "[", false, REJECTS, REJECTS, nullptr},
        {"open_brace", "{", false, REJECTS, REJECTS, nullptr},
        {"closer_alone", "]", false, REJECTS, REJECTS, nullptr},
        {"extra_closer", "[1]]", false, REJECTS, REJECTS, nullptr},
        {"wrong_closer", "[1,2}", false, REJECTS, REJECTS, nullptr},
        {"wrong_closer_object", "{\"a\":1]", false, REJECTS, REJECTS, nullptr},
        {"array_closed_by_brace", "{\"a\":[}", false, REJECTS, REJECTS, nullptr},
        {"brace_bracket", "{]", false, REJECTS, REJECTS, nullptr},
        {"parentheses", "[1](2)", false, REJECTS, REJECTS, nullptr},
        {"line_comment", "//c\n[1]", false, REJECTS, REJECTS, nullptr},
        {"block_comment", "/*c*/[1]", false, REJECTS, REJECTS, nullptr},
        {"variable", "[$x]", false, REJECTS, REJECTS, nullptr},
        {"hash", "[#1]", false, REJECTS, REJECTS, nullptr},
        {"at", "[@]", false, REJECTS, REJECTS, nullptr},
        // Nesting and whitespace.
        {"nested_arrays", "[[[[[]]]]]", true, SAME, SAME, nullptr},
        {"nested_objects", "{\"a\":{\"b\":{\"c\":[1,{\"d\":[]}]}}}", true, SAME, SAME, nullptr},
        {"deep_200", Nested(200), true, SAME, SAME, nullptr},
        {"whitespace", " \t\r\n[ 1 ,\n 2 ]\n ", true, SAME, SAME, nullptr},
        {"spaced_object", "{ \"a\" : 1 , \"b\" : \"c\" }", true, SAME, SAME, nullptr},
        {"byte_order_mark", "\xEF\xBB\xBF{\"a\":1}", true, SAME, SAME, nullptr},

        // The references disagree; we side with the one named.
        {"minus_zero", "-0", true, SAME, READS, nullptr},
        {"empty_text", "", false, REJECTS, READS, nullptr},
        {"blank_text", " \n", false, REJECTS, READS, nullptr},
        {"invalid_utf8", "[\"a\xC3(\"]", false, REJECTS, READS, nullptr},
        {"invalid_utf8_byte", "[\"\xFF\"]", false, REJECTS, READS, nullptr},
        {"two_values", "[1] [2]", true, REJECTS, SAME, "_[1] -> _[2]"},
        {"trailing_nuls", "[1]\0\0"s, true, REJECTS, SAME, "_[1]"},
        {"leading_zero", "[01, -01]", true, REJECTS, SAME, "_[1 -> -1]"},

        // Leniency the system's own texts rely on.
        {"trailing_comma", "[1,]", true, REJECTS, REJECTS, "_[1]"},
        {"trailing_comma_object", "{\"a\":1,}", true, REJECTS, REJECTS, "_{\"a\"<:{1}>}"},
        {"single_quotes", "{ 'mode': 'raceState' }", true, REJECTS, REJECTS, "_{'mode'<:{'raceState'}>}"},
        {"bare_words", "{ mode: jsonRecords }", true, REJECTS, REJECTS, "_{mode<:{jsonRecords}>}"},
        {"missing_commas", "[1 2 \"x\"]", true, REJECTS, REJECTS, "_[1 -> 2 -> \"x\"]"},
        {"extra_commas", "[,1,,2]", true, REJECTS, REJECTS, "_[1 -> 2]"},
        {"semicolons", "[1;2]", true, REJECTS, REJECTS, "_[1 -> 2]"},
        {"member_without_comma", "{\"a\":1 \"b\":2}", true, REJECTS, REJECTS, "_{\"a\"<:{1 -> \"b\"<:{2}>}>}"},
        {"hexadecimal", "[0x10]", true, REJECTS, REJECTS, "_[16]"},
        {"unknown_escape", "[\"\\q\"]", true, REJECTS, REJECTS, "_[\"\\q\"]"},
        {"short_u_escape", "[\"\\u12\"]", true, REJECTS, REJECTS, "_[\"\\u12\"]"},
        {"raw_tab", "[\"a\tb\"]", true, REJECTS, REJECTS, "_[\"a\tb\"]"},
        {"word_after_object", "{\"a\":1}x", true, REJECTS, REJECTS, "_{\"a\"<:{1}>} -> x"},
        {"lone_high_surrogate", "[\"\\ud800x\"]", true, READS, REJECTS, "_[\"\xEF\xBF\xBDx\"]"},
        {"reversed_pair", "[\"\\uDD1E\\uD834\"]", true, READS, REJECTS, "_[\"\xEF\xBF\xBD\xEF\xBF\xBD\"]"},
    };
    return cases;
}

// Takes the count along, so NUL bytes in the data don't cut the text short.
std::string Text(const CByteArray& bytes) { return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count); }

// Runs the comparison script once over a manifest with one line per document and returns its
// verdict for each name. Error output is merged in, so that a failing script explains itself in
// the test's message. A document without a verdict is simply absent from the map, and callers have
// to check for that.
std::map<std::string, std::string> PythonVerdicts(const CTempFolder& folder, const std::string& manifest)
{
    const std::string path = folder.Write("manifest", manifest);
    const SCommand python =
        RunShell("/usr/bin/python3 " + std::string(LW_TEST_DATA_DIR) + "/json_compare.py " + ShellQuote(path) + " 2>&1");
    EXPECT_EQ(python.status, 0) << python.out;
    std::map<std::string, std::string> verdicts;
    std::istringstream lines(python.out);
    std::string name, verdict;
    // Reads pairs of words, so neither a name nor a verdict may contain whitespace.
    while (lines >> name >> verdict)
        verdicts[name] = verdict;
    return verdicts;
}

// Prints the document compactly with sorted keys, so two outputs can be compared as text whatever
// the spacing and key order of their sources. Error output is dropped, and a refusal shows only in
// the status. An empty text isn't refused, which is why its row says READS for jq.
SCommand Jq(const std::string& path) { return RunShell("jq -c -S . " + ShellQuote(path) + " 2>/dev/null"); }
} // namespace

TEST(CjsonParserReferenceTest, CaseTableAgainstPythonAndJq)
{
    CTempFolder folder;
    std::string manifest;
    // Where our values for each document were written. The second loop needs the paths for jq,
    // including for documents that Python refuses.
    std::map<std::string, std::string> oursPaths;
    for (const SCase& c : Cases())
    {
        const std::string document = folder.Write(std::string(c.name) + ".json", c.document);
        CParser parser;
        // The size is passed explicitly, so the NUL bytes in rows such as trailing_nuls reach the
        // parser.
        const bool read =
            parser.LoadJson(CByteArray(c.document.data(), static_cast<unsigned>(c.document.size())), false);
        EXPECT_EQ(read, c.ours) << c.name << ": " << parser.GetErrorText().c_str();
        if (!read)
        {
            // A refused document must leave no partial tree behind.
            EXPECT_FALSE(parser.HasTree()) << c.name;
            // An empty document is refused too, but no error text is demanded for it. For the
            // others the text must begin with "Error ".
            if (!c.document.empty())
            {
                EXPECT_EQ(parser.GetErrorText().Find("Error "), 0) << c.name;
            }
        }
        // A dash in place of a path means there are no values of ours to compare with.
        std::string ours = "-";
        if (read)
        {
            if (c.shape)
            {
                EXPECT_EQ(ShapeOf(parser.GetRoot()), c.shape) << c.name;
            }
            ours = folder.Write(std::string(c.name) + ".ours", JsonValuesOf(parser.GetRoot()));
        }
        oursPaths[c.name] = ours;
        // The path goes to Python only in rows marked SAME; the others get the dash even if we
        // read the document. The expected verdict follows from that: "same" needs values to
        // compare, "accept" and "reject" don't. For two_values, Python gets the dash while jq
        // still compares our file.
        manifest += std::string(c.name) + "\t" + document + "\t" + (c.python == SAME ? ours : "-") + "\n";
    }
    // One Python run judges the whole table, so the manifest has to be complete before the
    // verdicts are checked in a second loop.
    const std::map<std::string, std::string> python = PythonVerdicts(folder, manifest);
    for (const SCase& c : Cases())
    {
        const auto verdict = python.find(c.name);
        // A missing verdict ends the test here, because the iterator is dereferenced next.
        ASSERT_NE(verdict, python.end()) << c.name;
        if (c.python == SAME)
            EXPECT_EQ(verdict->second, "same") << c.name;
        else if (c.python == REJECTS)
            EXPECT_EQ(verdict->second, "reject") << c.name;
        else
            EXPECT_EQ(verdict->second, "accept") << c.name;

        // The path must be put together just as it was when the first loop wrote the document.
        const SCommand jq = Jq(folder.Path() + "/" + c.name + ".json");
        if (c.jq == REJECTS)
            EXPECT_NE(jq.status, 0) << c.name;
        else
            EXPECT_EQ(jq.status, 0) << c.name;
        if (c.jq == SAME)
        {
            // Our values go through the same jq filter as the document, so differences in layout
            // and key order vanish and only the values count.
            const SCommand mine = Jq(oursPaths[c.name]);
            EXPECT_EQ(mine.status, 0) << c.name;
            EXPECT_EQ(mine.out, jq.out) << c.name;
        }
    }
}

namespace
{
// Texts that break naive writers and readers.
const char* const kHostile[] = {
    "O\"Brien", "back\\slash", "\\", "\\\\\"", "\"", "line\nbreak\r\n", "tab\there", "\b\f",
    "</script><script>alert(1)</script>", "\xE2\x80\xA8\xE2\x80\xA9", "\xEF\xBB\xBF" "bom", "\xF0\x9F\x98\x80",
    "\xC3\xA9t\xC3\xA9", "\\u0041", "'single'", "{\"a\":1}", "[1,2]", "", " ", "null", "true", "-1", "1e5", "//",
    "/*", "\x7F", "\x01\x02\x1F",
};

// Builds trees as a program would, from nodes and not from JSON text, so the writer meets content
// that no parser has prepared. The seed settles the whole tree.
class CRandomTree
{
public:
    explicit CRandomTree(unsigned seed) : m_random(seed) {}

    // Returns a new node that the caller must attach to a parent or hand to a parser; nothing in
    // this class deletes it.
    CElementNode* Value(int depth)
    {
        // Kinds 0 to 5 are plain values, 6 is an object and 7 an array. Below depth 4 only plain
        // values are drawn, which ends the recursion: the deepest containers sit at depth 4 and
        // their values at depth 5.
        const int kind = Pick(depth > 4 ? 6 : 8);
        CElementNode* node = new CElementNode(0);
        switch (kind)
        {
        case 0:
            node->element = Element(Text(), CTokens::STRING);
            break;
        case 1:
            node->element = Element(Text(), CTokens::ASTRING);
            break;
        case 2:
            // The difference of two 32-bit draws covers both signs and goes beyond the range of a
            // 32-bit int.
            node->element = CElement(static_cast<long long>(m_random()) - static_cast<long long>(m_random()));
            break;
        case 3:
            // Assigns a number to the existing element, a different route from the replacement by
            // a new CElement in the case above.
            node->element = static_cast<long long>(Pick(2) ? -17 : 0);
            break;
        case 4:
            // Labels are written as strings.
            node->element = CElement(Pick(2) ? "true" : "1.25", CTokens::LABEL);
            break;
        // Because this text isn't escaped or quoted on its way out, both choices have to be valid
        // JSON themselves.
        case 5:
            // Ready-made JSON, written as it is.
            node->element = CElement(Pick(2) ? "[61234,60987,-5]" : "{\"x\":[]}", CTokens::ERROR);
            break;
        case 6:
        {
            // Points at the end of the list. The first member is attached with SetContent, and
            // each later one goes behind the last, which keeps the order.
            CElementNode* last = nullptr;
            // The count is drawn once, so there are 0 to 4 members.
            for (int i = Pick(5); i > 0; --i)
            {
                // Keys come from the same hostile texts as values, so they can be empty or occur
                // twice in one object.
                CElementNode* member = new CElementNode(Element(Text(), CTokens::STRING));
                // The value becomes the content of the colon operator, the same structure that the
                // shapes in Cases() show for a parsed member.
                member->SetOperator(CElement(CTokens::COLON))->SetContent(Value(depth + 1));
                last = last ? last->AppendSibling(member) : node->SetContent(member);
            }
            // Without members nothing would mark the node as an object, so a CElementNode(0) is
            // attached as its content.
            if (!last)
                node->SetContent(new CElementNode(0));
            break;
        }
        // Built like the object, but the items hang on the index, and an empty array gets its
        // CElementNode(0) there.
        default:
        {
            CElementNode* last = nullptr;
            for (int i = Pick(5); i > 0; --i)
            {
                CElementNode* item = Value(depth + 1);
                last = last ? last->AppendSibling(item) : node->SetIndex(item);
            }
            if (!last)
                node->SetIndex(new CElementNode(0));
            break;
        }
        }
        return node;
    }

private:
    // Gives a number from 0 to n - 1, so n must be above zero.
    int Pick(int n) { return static_cast<int>(m_random() % static_cast<unsigned>(n)); }
    std::string Text()
    {
        std::string text;
        // Joins 0 to 3 pieces, so that pieces also meet in new ways, such as a lone backslash
        // right before a quote. The size comes from the table, so entries can be added freely.
        for (int i = Pick(4); i > 0; --i)
            text += kHostile[Pick(static_cast<int>(sizeof kHostile / sizeof kHostile[0]))];
        return text;
    }

    static CElement Element(const std::string& text, CTokens::Token type)
    {
        return CElement(text.data(), static_cast<unsigned>(text.size()), type);
    }

    // The one state behind each draw. An extra draw anywhere changes everything drawn after it,
    // and so the trees of all seeds.
    std::mt19937 m_random;
};

// Our independent form of a tree's values, with labels as the strings the
// writer makes of them.
std::string Expected(const CElementNode* root)
{
    // Works on a copy, because the caller's tree is still to be written and a changed type there
    // would alter what the writer is tested with. The label 1.25 thus counts as the string "1.25"
    // and not as a number.
    CElementNode* copy = root->Clone(true);
    for (CElementNode* n = copy; n; n = n->NextNode(copy))
        if (n->GetType() == CTokens::LABEL)
            n->element.SetType(CTokens::STRING);
    const std::string out = JsonValuesOf(copy);
    delete copy;
    return out;
}
} // namespace

TEST(CjsonParserReferenceTest, RandomTreesWithHostileStringsReadBackUnchanged)
{
    CTempFolder folder;
    std::string manifest;
    const int trees = 30;
    for (int i = 0; i < trees; ++i)
    {
        // Each tree has a fixed seed, so a failure can be repeated from its name: tree7 is built
        // with seed 1007.
        CRandomTree random(1000u + static_cast<unsigned>(i));
        CParser parser;
        parser.SetMode(CParser::JSON);
        parser.SetTree(random.Value(0));
        // Taken from the tree before it is saved, so the expected values owe nothing to the
        // writer.
        const std::string expected = Expected(parser.GetRoot());
        CByteArray written;
        ASSERT_TRUE(parser.SaveJson(written, false, false));
        const std::string name = "tree" + std::to_string(i);
        const std::string ours = folder.Write(name + ".json", Text(written));
        const std::string want = folder.Write(name + ".want", expected);

        // Asks only whether Python can parse our output. Its values are compared later, through
        // the manifest.
        EXPECT_EQ(RunShell("/usr/bin/python3 -m json.tool " + ShellQuote(ours) + " >/dev/null 2>&1").status, 0) << name;
        // With -e, jq also fails if it prints nothing or if its last result is null or false.
        // CRandomTree makes no such root, because its labels are written as strings.
        EXPECT_EQ(RunShell("jq -e . " + ShellQuote(ours) + " >/dev/null 2>&1").status, 0) << name;
        const SCommand jqOurs = Jq(ours);
        EXPECT_EQ(jqOurs.status, 0) << name;
        EXPECT_EQ(jqOurs.out, Jq(want).out) << name;
        // Each tree adds two lines. This one compares the written JSON with the expected values;
        // the one below compares those with what our reader made of the same bytes.
        manifest += name + "\t" + ours + "\t" + want + "\n";

        // Our own reader gives the same values back.
        CParser back;
        ASSERT_TRUE(back.LoadJson(written, false)) << name << ": " << back.GetErrorText().c_str();
        const std::string reread = folder.Write(name + ".back", JsonValuesOf(back.GetRoot()));
        manifest += name + "_back\t" + want + "\t" + reread + "\n";
    }
    const std::map<std::string, std::string> python = PythonVerdicts(folder, manifest);
    // The loop below sees only the verdicts that arrived, so the count of 60 is what catches a
    // missing one.
    EXPECT_EQ(python.size(), static_cast<size_t>(2 * trees));
    for (const auto& verdict : python)
        EXPECT_EQ(verdict.second, "same") << verdict.first;
}
