// The DER codec through the parser's entry points: example encodings, tree
// shapes, templates, object identifiers, hostile input, and real DER from
// openssl and the published vector files.

#include "common/crypto/CDerCodec.h"
#include "common/script/CElementNode.h"
#include "common/script/CParser.h"
#include "tests/base/LogCapture.h"
#include "tests/crypto/DerTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using derkit::H;
using derkit::RoundTrip;
using hashkit::ToHex;

namespace
{
// Runs DER through CParser in both directions and compares the octets that come out. Table-driven
// suites cover binary encodings, textual templates and openssl configurations, each taking rows of
// a name and its data. Direct tests look at the node tree, where index carries the identifier
// marks, content the first child and next the following sibling. Later tests bound nesting depth,
// feed random and truncated input, and round-trip keys and certificates. RoundTrip gives hex, or
// the word fail when decoding is refused.
struct SRoundTrip
{
    const char* name;
    const char* in;
    const char* out; // "fail" when the decoding must fail
};

// googletest finds this overload through the namespace of the argument type and prints the row's
// name in place of its raw bytes.
void PrintTo(const SRoundTrip& c, std::ostream* os) { *os << c.name; }

// Repeats the digits, so with a two-digit string n is the number of octets; n = 0 gives an empty
// string.
std::string Repeat(const std::string& hex, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += hex;
    return s;
}

class DerRoundTrip : public testing::TestWithParam<SRoundTrip>
{
};

TEST_P(DerRoundTrip, EncodesTheDecodedTree)
{
    const std::string out = GetParam().out;
    // Passing the expected hex through H and ToHex drops the spaces that make table rows readable.
    // The word fail is no hex and has to bypass that conversion.
    EXPECT_EQ(RoundTrip(H(GetParam().in)), out == "fail" ? out : ToHex(H(out)));
}

// Output may differ from input where decoding normalises. 30 81 03 spells length 3 in the long
// form and is written back as 30 03. An indefinite length 80 is read as an empty sequence, so the
// integer after it becomes a sibling and the result is 3000 020105. An unknown tag such as 0b
// decodes but writes nothing. Octet strings are stricter: contents that would not encode back to
// the same octets have to survive unchanged, as the rows holding 80 or 81 03 show.
const SRoundTrip kRoundTrips[] = {
    {"EmptySequence", "3000", "3000"},
    {"EmptyContextTag", "a300", "a300"},
    {"NegativeInteger", "0201ff", "0201ff"},
    {"IntegerLeadingZerosKept", "020400000001", "020400000001"},
    {"IntegerWithoutContentsGetsZero", "0200", "020100"},
    {"OidOf1_2_840", "06032a8648", "06032a8648"},
    {"Oid2_999", "06028837", "06028837"},
    {"OidWithoutContentsWritesNothing", "30020600", "3000"},
    {"IndefiniteLengthReadsAsEmpty", "30800201050000", "3000020105"},
    {"EndOfContentsPairAccepted", "30000000", "3000"},
    {"SingleTrailingZeroFails", "300000", "fail"},
    {"TrailingFfFails", "3000ff", "fail"},
    {"NonMinimalLengthNormalised", "308103020105", "3003020105"},
    {"FourOctetLength", "3084000000020500", "30020500"},
    {"FiveLengthOctetsFail", "30850000000001", "fail"},
    {"LengthOf2To31Fails", "0484ffffffff", "fail"},
    {"LengthBeyondTheRestFails", "3005020105", "fail"},
    {"InnerLengthBeyondItsLevelFails", "30030203050000", "fail"},
    {"ConstructedAtTheEndFails", "30", "fail"},
    {"PrimitiveWithoutLengthFails", "02", "fail"},
    {"LengthOctetsOutsideTheLevelFail", "300102", "fail"},
    {"ConstructedWithBadContentsFails", "30020285", "fail"},
    {"UnknownUniversalTagWritesNothing", "0b0100", ""},
    {"UniversalTag31WritesNothing", "1f0100", ""},
    {"ContextTag31KeepsOneOctet", "9f0105", "9f0105"},
    // A definite length claims all of its contents: octets left after a 00 would be lost.
    {"ZeroInsideAConstructedLevelFails", "3004020105000000", "fail"},
    {"FfInsideAConstructedLevelFails", "3004020105ff", "fail"},
    {"ElementRunningOverItsSiblingFails", "3007 06042a864805 00", "fail"},
    {"IndefiniteLengthInsideAConstructedLevelFails", "3006 3080 020105 00", "fail"},
    {"OctetStringHoldingDer", "04053003020105", "04053003020105"},
    {"OctetStringHoldingPartOfDer", "040430050201", "040430050201"},
    {"OctetStringHoldingIndefiniteLength", "0406308002010500", "0406308002010500"},
    {"OctetStringHoldingNonMinimalLength", "0406308103020105", "0406308103020105"},
    {"OctetStringHoldingEmptyBitString", "0405030100 0500", "0405030100 0500"},
    {"OctetStringHoldingEmptyInteger", "040402000500", "040402000500"},
    {"BitStringHoldingDer", "0306003003020105", "0306003003020105"},
    {"EmptyBitStringGetsNullPlaceholder", "030100", "0303000500"},
    {"BitStringWithUnusedBits", "03020780", "03020780"},
    {"NonDerOidSubidentifierFails", "06028001", "fail"},
    {"IncompleteOidFails", "06022a86", "fail"},
    {"Utf8String", "0c03e282ac", "0c03e282ac"},
    {"PrimitiveSequenceStaysPrimitive", "1003020105", "1003020105"},
    {"ApplicationConstructed", "6103020105", "6103020105"},
    {"PrivatePrimitive", "c20101", "c20101"},
    {"SetOfTwo", "31060201010201ff", "31060201010201ff"},
    {"NestedTagsAndNull", "3008a0060404 0500 0500", "3008a00604040500 0500"},
};

// The row name becomes part of the test name, so it must be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Examples, DerRoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const testing::TestParamInfo<SRoundTrip>& info) { return std::string(info.param.name); });

TEST(DerLengths, UseTheShortestForm)
{
    // Up to 127 the length is one octet. Above that comes 0x80 plus the number of length octets,
    // then the value with its high octet first: 256 gives 82 01 00. The pairs 127/128, 255/256 and
    // 65535/65536 are the points where the form grows.
    const struct
    {
        unsigned n;
        const char* hex;
    } cases[] = {{0, "00"},           {1, "01"},           {127, "7f"},           {128, "8180"},
                 {255, "81ff"},       {256, "820100"},     {65535, "82ffff"},     {65536, "83010000"},
                 {16777216, "8401000000"}, {0xffffffffu, "84ffffffff"}};
    for (const auto& c : cases)
    {
        CByteArray out;
        // The function appends to its array, so each case needs an empty one.
        AppendDerLength(out, c.n);
        EXPECT_EQ(ToHex(out), c.hex) << c.n;
    }
}

TEST(DerLengths, ContentsOf127_128And256Octets)
{
    const struct
    {
        int n;
        const char* header;
    } cases[] = {{127, "047f"}, {128, "048180"}, {256, "04820100"}, {65536, "0483010000"}};
    for (const auto& c : cases)
    {
        // The filler is no DER itself: the second ab would announce 43 length octets, and more
        // than four are refused. The contents thus stay plain octets, and the test is about the
        // header.
        const std::string der = c.header + Repeat("ab", c.n);
        EXPECT_EQ(RoundTrip(H(der)), der) << c.n;
    }
}

TEST(DerTree, CarriesTheMarksThatGiveTheIdentifiersBack)
{
    // One parser is loaded again and again below. Each load replaces the tree, so root has to be
    // fetched anew before it is used.
    CParser parser;
    ASSERT_TRUE(parser.LoadDer(H("3000"), true, true, false));
    CElementNode* root = parser.GetRoot();
    EXPECT_EQ(root->GetType(), CTokens::DER_SEQUENCE);
    ASSERT_NE(root->index, nullptr);
    EXPECT_EQ(root->index->GetType(), CTokens::CONSTRUCTED);
    EXPECT_EQ(root->content, nullptr);

    ASSERT_TRUE(parser.LoadDer(H("a300"), true, true, false));
    root = parser.GetRoot();
    EXPECT_EQ(root->GetType(), CTokens::ASN1_CONTEXT);
    ASSERT_NE(root->index, nullptr);
    // 0xa3 splits into the context class, the constructed bit 0x20 and tag number 3. The number
    // comes first in the index list and the CONSTRUCTED mark follows it.
    EXPECT_EQ(root->index->element.toInt64(), 3);
    ASSERT_NE(root->index->next, nullptr);
    EXPECT_EQ(root->index->next->GetType(), CTokens::CONSTRUCTED);

    ASSERT_TRUE(parser.LoadDer(H("0201ff"), true, true, false));
    root = parser.GetRoot();
    ASSERT_NE(root->content, nullptr);
    EXPECT_EQ(root->content->GetType(), CTokens::INTEGER);
    EXPECT_TRUE(root->content->element.IsNegative());
    // The integer keeps its content octets as read: ff is the value -1 in two's complement.
    EXPECT_EQ(ToHex(root->content->toByteArray()), "ff");

    ASSERT_TRUE(parser.LoadDer(H("04053003020105"), true, true, false));
    root = parser.GetRoot();
    ASSERT_NE(root->index, nullptr);
    // The string was explored and has a sequence below it, but its identifier must be written as
    // 04. The PRIMITIVE mark records that, since children alone would suggest a constructed
    // element.
    EXPECT_EQ(root->index->GetType(), CTokens::PRIMITIVE);
    ASSERT_NE(root->content, nullptr);
    EXPECT_EQ(root->content->GetType(), CTokens::DER_SEQUENCE);

    ASSERT_TRUE(parser.LoadDer(H("030100"), true, true, false));
    root = parser.GetRoot();
    ASSERT_NE(root->content, nullptr);
    // The first child of a bit string is its octet of unused bits. The NULL after it is the
    // placeholder for missing contents, which is why 030100 is written back as 0303000500.
    EXPECT_EQ(ToHex(root->content->toByteArray()), "00");
    ASSERT_NE(root->content->next, nullptr);
    EXPECT_EQ(root->content->next->GetType(), CTokens::DER_NULL);

    ASSERT_TRUE(parser.LoadDer(H("0b0100"), true, true, false));
    // An unknown tag loads successfully and keeps its contents as BINARY, although the encoder
    // writes nothing for it.
    EXPECT_EQ(parser.GetRoot()->GetType(), CTokens::UNKNOWN);
    ASSERT_NE(parser.GetRoot()->content, nullptr);
    EXPECT_EQ(parser.GetRoot()->content->GetType(), CTokens::BINARY);

    ASSERT_TRUE(parser.LoadDer(H("30800201050000"), true, true, false));
    root = parser.GetRoot();
    EXPECT_EQ(root->GetType(), CTokens::DER_SEQUENCE);
    // The sequence of indefinite length is taken as empty, so its integer hangs beside the root
    // instead of below it.
    ASSERT_NE(root->next, nullptr);
    EXPECT_EQ(root->next->GetType(), CTokens::DER_INTEGER);
    EXPECT_EQ(root->next->content->element.toInt64(), 5);

    ASSERT_TRUE(parser.LoadDer(H("06032a8648"), true, true, false));
    EXPECT_EQ(parser.GetRoot()->content->GetType(), CTokens::STRING);
    // Identifiers are held as dotted text: 2a is 42 = 1 * 40 + 2, and 86 48 is 6 * 128 + 72 = 840.
    EXPECT_EQ(std::string(parser.GetRoot()->content->toString(false).c_str()), "1.2.840");
}

TEST(DerTree, ExplorationOffKeepsStringsAsOctets)
{
    CParser parser;
    ASSERT_TRUE(parser.LoadDer(H("04053003020105"), false, false, false));
    ASSERT_NE(parser.GetRoot()->content, nullptr);
    // With the second and third arguments false, the contents stay one BINARY node although they
    // would decode as a sequence.
    EXPECT_EQ(parser.GetRoot()->content->GetType(), CTokens::BINARY);
    EXPECT_EQ(ToHex(parser.toDer()), "04053003020105");
}

TEST(DerTree, FailedElementsLeaveNoTreeAndAFailedEndRuleKeepsIt)
{
    CParser parser;
    EXPECT_FALSE(parser.LoadDer(H("3005020105"), true, true, false));
    EXPECT_FALSE(parser.HasTree());
    EXPECT_FALSE(parser.LoadDer(H("300000"), true, true, false));
    // The sequence itself was decoded before the single trailing zero broke the rule for the end,
    // so its tree remains and encodes to the two octets 3000. A present tree is therefore no proof
    // that LoadDer succeeded.
    EXPECT_TRUE(parser.HasTree());
    EXPECT_TRUE(parser.toDer().count == 2);
}

TEST(DerTree, TolerantDecoderForcesImplicitAndSaysSo)
{
    // The capture has to exist before the loads whose messages it is to collect.
    CLogCapture capture;
    CParser parser;
    EXPECT_FALSE(parser.LoadDer(H("3004 3002 0285"), true, true, false));
    // This check must come before the tolerant load, which puts the message into the same capture.
    EXPECT_FALSE(CLogCapture::Contains("Forced to")) << "the strict decoder only fails";
    // The inner contents 02 85 announce five length octets, more than the decoder accepts. The
    // last argument true makes it keep the inner sequence and mark it IMPLICIT, without children,
    // instead of refusing the whole input.
    ASSERT_TRUE(parser.LoadDer(H("3004 3002 0285"), true, true, true));
    const CElementNode* inner = parser.GetRoot()->content;
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(inner->index, nullptr);
    EXPECT_EQ(inner->index->GetType(), CTokens::IMPLICIT);
    EXPECT_EQ(inner->content, nullptr);
    EXPECT_TRUE(CLogCapture::Contains("Invalid TLV found inside constructed element; Forced to 'IMPLICIT'"));
}

// A template text and the hex it must encode to. The hex is compared as it stands, so unlike the
// round-trip table it may hold no spaces.
struct STemplate
{
    const char* name;
    const char* text;
    const char* der;
};

void PrintTo(const STemplate& c, std::ostream* os) { *os << c.name; }

class DerTemplate : public testing::TestWithParam<STemplate>
{
};

TEST_P(DerTemplate, EncodesAsWritten)
{
    CParser parser;
    // On failure the parser's own error text goes into the test output.
    ASSERT_TRUE(parser.LoadAscii(CString(GetParam().text))) << parser.GetErrorText().c_str();
    EXPECT_EQ(ToHex(parser.toDer()), GetParam().der);
}

// Literals take the fewest octets that hold them: 300 is 0x012c and gives 02 02 01 2c. OPTIONAL
// and EXCLUDE elements drop out and the enclosing length shrinks with them. A word that is neither
// keyword nor bound value writes its letters, so abc gives 61 62 63. IMPLICIT leaves the context
// identifier primitive (81), while EXPLICIT sets the constructed bit (a2). In a bit string the
// octet of unused bits has to be given, here as #00.
const STemplate kTemplates[] = {
    {"IntegerZero", "SEQUENCE{INTEGER{0}}", "3003020100"},
    {"IntegerLiteral", "INTEGER{300}", "0202012c"},
    {"OptionalLeftOut", "SEQUENCE{OCTET_STRING(OPTIONAL){#01},INTEGER{5}}", "3003020105"},
    {"ExcludedLeftOut", "SEQUENCE{INTEGER{1},INTEGER(EXCLUDE){2}}", "3003020101"},
    {"UnboundSlotWritesItsName", "SEQUENCE[CONSTRUCTED]{abc}", "3003616263"},
    {"FixedOid", "SEQUENCE{OBJECT_IDENTIFIER{\"1.2.840.10045.2.1\"}}", "300906072a8648ce3d0201"},
    {"ContextTagWithSpaces", "CONTEXT_SPECIFIC [ 3, CONSTRUCTED ] { #0500 }", "a3020500"},
    {"ContextImplicitOverDer", "CONTEXT_SPECIFIC[1,IMPLICIT]{INTEGER{5}}", "8103020105"},
    {"ExplicitOverBytes", "CONTEXT_SPECIFIC[2,EXPLICIT]{#0101ff}", "a2030101ff"},
    {"BitStringWithLeadingZero", "BIT_STRING {#00,#0a0b}", "0303000a0b"},
    {"PrimitiveOctetStringOverDer", "OCTET_STRING[PRIMITIVE]{INTEGER{5}}", "0403020105"},
    {"EmptyNull", "NULL", "0500"},
    {"Utf8Text", "UTF8String{\"abc\"}", "0c03616263"},
    {"KeywordsAreCaseSensitive", "SEQUENCE[CONSTRUCTED]{Sequence}", "300853657175656e6365"},
};

INSTANTIATE_TEST_SUITE_P(Texts, DerTemplate, testing::ValuesIn(kTemplates),
                         [](const testing::TestParamInfo<STemplate>& info) { return std::string(info.param.name); });

TEST(DerTemplate, BindingRemovesTheOptionalMark)
{
    CParser parser;
    ASSERT_TRUE(parser.LoadAscii(CString("SEQUENCE{OCTET_STRING(OPTIONAL){x},INTEGER{y}}")));
    ASSERT_TRUE(parser.Replace(CElement("y", CTokens::LABEL), CElement(H("05"), CTokens::BINARY)));
    // x has no value yet and is marked OPTIONAL, so its element is left out.
    EXPECT_EQ(ToHex(parser.toDer()), "3003020105");
    // Giving x a value makes the element count: four octets 04 02 aa bb join the three of the
    // integer, and the sequence length grows from 3 to 7.
    ASSERT_TRUE(parser.Replace(CElement("x", CTokens::LABEL), CElement(H("aabb"), CTokens::BINARY)));
    EXPECT_EQ(ToHex(parser.toDer()), "30070402aabb020105");
}

TEST(DerEntryPoints, NodeToDerAndStreams)
{
    // A null node is allowed and encodes to nothing.
    EXPECT_EQ(CParser::NodeToDer(nullptr).count, 0u);
    CParser parser;
    ASSERT_TRUE(parser.LoadDer(H("3006020101020102"), true, true, false));
    EXPECT_EQ(ToHex(CParser::NodeToDer(parser.GetRoot()->content->next)), "020102");
    // NodeToDer writes the given node and the siblings after it, so starting at the first child
    // yields both integers.
    EXPECT_EQ(ToHex(CParser::NodeToDer(parser.GetRoot()->content)), "020101020102");
    CByteArray buffer;
    CDerStream stream(&buffer);
    // A marker octet placed first shows that SaveDer appends at the stream's position and keeps
    // what the buffer already holds.
    stream.WriteByte(0x99);
    ASSERT_TRUE(parser.SaveDer(stream));
    EXPECT_EQ(ToHex(buffer), "993006020101020102");
    CByteArray element;
    CDerStream out(&element);
    WriteDerElement(out, 0x04, H("0102"));
    // Empty contents still get a length octet of 0.
    WriteDerElement(out, 0x05, CByteArray());
    EXPECT_EQ(ToHex(element), "040201020500");
}

TEST(DerKinds, TagsAndIdentifiers)
{
    // Tag numbers with no kind of their own, including 31, which in DER announces a longer tag
    // form, and 32, which no longer fits the five tag bits.
    const unsigned gaps[] = {0, 11, 13, 14, 15, 29, 31, 32};
    for (unsigned tag : gaps)
        EXPECT_EQ(DerTagToKind(tag), CTokens::UNKNOWN) << tag;
    for (unsigned tag = 1; tag <= 30; ++tag)
    {
        const CTokens::Token kind = DerTagToKind(tag);
        if (kind == CTokens::UNKNOWN)
            continue;
        // The identifier is the bare tag number: a sequence gives 16, not 0x30. The constructed
        // bit is not part of the kind and has to come from the marks in the tree.
        EXPECT_EQ(DerIdentifierOfKind(CElement(kind)), tag);
        // A template word names the same kind.
        EXPECT_EQ(DerIdentifierOfKind(CElement(CElement::KeywordText(kind), CTokens::LABEL)), tag)
            << CElement::KeywordText(kind);
    }
    // A template word has to match the keyword spelling exactly; a word that does not match gives
    // 0.
    EXPECT_EQ(DerIdentifierOfKind(CElement("UniversalStrin", CTokens::LABEL)), 28);
    EXPECT_EQ(DerIdentifierOfKind(CElement("UniversalString", CTokens::LABEL)), 0);
    EXPECT_EQ(DerIdentifierOfKind(CElement("GeneralizedType", CTokens::LABEL)), 24);
    EXPECT_EQ(DerIdentifierOfKind(CElement("GeneralizedTime", CTokens::LABEL)), 0);
    // A class word gives the class bits of the identifier octet instead of a tag number.
    EXPECT_EQ(DerIdentifierOfKind(CElement("PRIVATE", CTokens::LABEL)), 0xc0);
    EXPECT_EQ(DerIdentifierOfKind(CElement(CTokens::BINARY)), 0);
    // 0 also answers for kinds that are no DER type and for a missing node, so callers can test
    // for it.
    EXPECT_EQ(DerIdentifierOfNode(nullptr), 0);
}

struct SOid
{
    const char* text;
    const char* hex;
};

TEST(DerOid, ConvertsExactlyBothWays)
{
    // The first two arcs share one number, 40 times the first plus the second. 2.999 gives 1079 =
    // 8 * 128 + 55, written as 88 37. 1.39 and 2.40 lie at the border, 79 and 120. In the last row
    // adding 80 gives 2^128 - 1, so even the shared number needs 128 bits and fixed-width integers
    // would overflow.
    const SOid cases[] = {
        {"1.2.840", "2a8648"},
        {"2.999", "8837"},
        {"0.0", "00"},
        {"1.39", "4f"},
        {"2.40", "78"},
        {"1.2.840.113549.1.1.11", "2a864886f70d01010b"},
        {"1.3.6.1.4.1.18446744073709551615", "2b0601040181ffffffffffffffff7f"},
        {"1.3.4294967296", "2b9080808000"},
        // A UUID arc of 128 bits.
        {"2.25.340282366920938463463374607431768211455", "6983ffffffffffffffffffffffffffffffffff7f"},
        {"2.340282366920938463463374607431768211375", "83ffffffffffffffffffffffffffffffffff7f"},
    };
    for (const SOid& c : cases)
    {
        CByteArray bytes;
        EXPECT_TRUE(OidTextToBytes(CString(c.text), bytes)) << c.text;
        EXPECT_EQ(ToHex(bytes), c.hex) << c.text;
        CString text;
        EXPECT_TRUE(OidBytesToText(CElement(H(c.hex), CTokens::BINARY), text)) << c.hex;
        EXPECT_EQ(std::string(text.c_str()), c.text);
    }
}

TEST(DerOid, RefusesContentsThatAreNotDer)
{
    // Empty contents hold no number. In 80, 2a80 and 2a8001 a number starts with 80, a leading
    // zero group that DER forbids. 2a86 and ff end on an octet whose high bit promises another
    // one.
    for (const char* hex : {"", "80", "2a80", "2a8001", "2a86", "ff", "2b8080"})
    {
        // The text starts out filled, so the length check proves that a failure clears it.
        CString text("x");
        EXPECT_FALSE(OidBytesToText(CElement(H(hex), CTokens::BINARY), text)) << hex;
        EXPECT_EQ(text.Length(), 0) << hex;
    }
    // An arc past the bound fails rather than costing the decoder without end.
    const CByteArray huge = H(Repeat("ff", 700) + "7f");
    // The arc above spans 701 octets of seven bits each, 4907 bits, far beyond the 128-bit arcs
    // that must work.
    CString text;
    EXPECT_FALSE(OidBytesToText(CElement(huge, CTokens::BINARY), text));
}

TEST(DerOid, TextThatIsNoNumberCountsAsZero)
{
    CByteArray bytes;
    EXPECT_FALSE(OidTextToBytes(CString("1.2.abc.5"), bytes));
    // The conversion reports failure yet still writes the whole identifier with abc as 0, so the
    // caller must look at the return value and not at whether bytes arrived.
    EXPECT_EQ(ToHex(bytes), "2a0005");
}

// Wraps inner in the given number of levels and returns hex. Two levels of 30 around 020105 give
// 3003020105 and then 30053003020105. Each level copies all that is inside it, which is fine for
// dozens of levels but slow for thousands.
std::string Nested(const std::string& tag, int levels, const std::string& inner)
{
    // Builds from the inside out with the shortest lengths.
    CByteArray der = H(inner);
    for (int i = 0; i < levels; ++i)
    {
        CByteArray outer = H(tag);
        AppendDerLength(outer, der.count);
        outer.Append(der, 0);
        der = outer;
    }
    return ToHex(der);
}

TEST(DerDepth, SixtyFourLevelsDecodeAndOneMoreFails)
{
    // The limit concerns the enclosing levels: 64 sequences with an integer inside still decode.
    const std::string ok = Nested("30", 64, "020105");
    EXPECT_EQ(RoundTrip(H(ok)), ok);
    EXPECT_EQ(RoundTrip(H(Nested("30", 65, "020105"))), "fail");
}

// Levels of the tag around inner, built back to front so that it stays linear.
CByteArray NestedBytes(unsigned char tag, int levels, const CByteArray& inner)
{
    // The octets are kept in reverse order so that a new outer header goes on the end of the
    // vector, where adding is cheap.
    std::vector<unsigned char> reversed(inner.data, inner.data + inner.count);
    std::reverse(reversed.begin(), reversed.end());
    for (int i = 0; i < levels; ++i)
    {
        CByteArray length;
        AppendDerLength(length, static_cast<unsigned>(reversed.size()));
        // Length octets go in last first: 82 01 00 is pushed as 00, 01, 82 and reads correctly
        // after the final reversal. Testing before the decrement lets the unsigned counter stop at
        // 0 without wrapping.
        for (unsigned k = length.count; k-- > 0;)
            reversed.push_back(length.data[k]);
        // The tag precedes the length in DER, so in reversed order it is pushed after it.
        reversed.push_back(tag);
    }
    std::reverse(reversed.begin(), reversed.end());
    return hashkit::Bytes(reversed);
}

TEST(DerDepth, HundredThousandNestedSequencesFailCleanly)
{
    // The depth limit has to end the decoding long before the innermost element; a decoder
    // recursing through each level could exhaust the stack.
    EXPECT_EQ(RoundTrip(NestedBytes(0x30, 100000, H("0500"))), "fail");
    EXPECT_EQ(RoundTrip(NestedBytes(0xa1, 100000, CByteArray())), "fail");
}

TEST(DerDepth, DeeplyNestedOctetStringsKeepTheirOctets)
{
    // Unlike constructed levels, octet strings past the limit are no error. Exploration stops
    // there and the remaining contents stay as octets, so the encoding comes back unchanged.
    const std::string der = ToHex(NestedBytes(0x04, 3000, H("020105")));
    EXPECT_EQ(RoundTrip(H(der)), der);
    CParser parser;
    ASSERT_TRUE(parser.LoadDer(H(der), true, true, false));
    // Past the bound the string is one BINARY element.
    const CElementNode* node = parser.GetRoot();
    int explored = 0;
    // Walks down while the child is another octet string. The root itself is not counted, so
    // explored is the number of strings found inside it.
    while (node->content && node->content->GetType() == CTokens::DER_OCTET_STRING)
    {
        node = node->content;
        ++explored;
    }
    EXPECT_EQ(explored, CDerParser::maxDepth);
    ASSERT_NE(node->content, nullptr);
    EXPECT_EQ(node->content->GetType(), CTokens::BINARY);
}

TEST(DerHostile, RandomBytesNeverBreakTheDecoder)
{
    // The fixed seed makes the inputs repeat from run to run, so a failing round can be
    // reproduced.
    std::mt19937 rng(73);
    int decoded = 0;
    for (int round = 0; round < 3000; ++round)
    {
        // Between 1 and 200 octets, so bytes[0] below exists in any case.
        std::vector<unsigned char> bytes = hashkit::RandomBytes(rng, 1 + rng() % 200);
        // Half of them start like DER, so the decoder gets past the first octet.
        if (round % 2)
        {
            const unsigned char starts[] = {0x30, 0x31, 0x04, 0x03, 0xa0, 0x02, 0x06};
            bytes[0] = starts[rng() % sizeof starts];
            // Clearing the high bit gives a short-form length, and the minimum keeps it within the
            // octets that follow. With 10 octets and a random 0x95 the masked value 21 becomes 8.
            // The size check above keeps size() - 2 from wrapping.
            if (bytes.size() > 1)
                bytes[1] = static_cast<unsigned char>(std::min<size_t>(bytes.size() - 2, bytes[1] & 0x7f));
        }
        CParser parser;
        if (parser.LoadDer(hashkit::Bytes(bytes), true, true, false))
        {
            // The first encoding is the reference, not the random input, since decoding may
            // normalise lengths or drop unknown elements. The output may even be empty, so a
            // second successful load is not demanded.
            ++decoded;
            // A decoded tree decodes again to a tree that encodes the same.
            const CByteArray once = parser.toDer();
            CParser again;
            if (again.LoadDer(once, true, true, false))
                EXPECT_EQ(ToHex(again.toDer()), ToHex(once));
        }
    }
    // Guards against a run in which no input decodes and the comparison above never takes place.
    EXPECT_GT(decoded, 0);
}
} // namespace

namespace
{
// A test name and the text of a configuration that openssl asn1parse -genconf turns into DER.
struct SGenConf
{
    const char* name;
    const char* config;
};

void PrintTo(const SGenConf& c, std::ostream* os) { *os << c.name; }

class DerOpensslGenConf : public testing::TestWithParam<SGenConf>
{
};

TEST_P(DerOpensslGenConf, DecodesAndEncodesTheSameBytes)
{
    const CByteArray der = derkit::GenConf(GetParam().config);
    // An empty result means openssl produced nothing; stopping here keeps that apart from a codec
    // failure.
    ASSERT_GT(der.count, 0u) << "openssl asn1parse -genconf wrote nothing";
    EXPECT_EQ(RoundTrip(der), ToHex(der));
}

// A configuration value for an octet string of n octets of 5a, written as hex.
std::string LongHex(int n) { return "FORMAT:HEX,OCTETSTRING:" + Repeat("5a", n); }

// These strings must be defined before kGenConfs and live as long as it does, because the table
// keeps their c_str() pointers. A temporary would leave the pointers dangling.
const std::string kLong127 = "asn1=" + LongHex(127) + "\n";
const std::string kLong128 = "asn1=" + LongHex(128) + "\n";
// SEQUENCE:s takes its fields from section [s], one per line. Here the long string is followed by
// an integer, so a wrongly read length would also spoil the sibling.
const std::string kLong256 = "asn1=SEQUENCE:s\n[s]\na=" + LongHex(256) + "\nb=INTEGER:1\n";
const std::string kLong65536 = "asn1=SEQUENCE:s\n[s]\na=" + LongHex(65536) + "\n";

// The letter after a tag number picks the class: A application, C context, P private, and no
// letter means context. Among the integers, -129 needs two octets, ff 7f, and 0x8000000000000000
// needs a leading 00 to stay positive, nine octets in all.
const SGenConf kGenConfs[] = {
    {"ExplicitAndImplicitTags",
     "asn1=SEQUENCE:s\n[s]\na=EXPLICIT:0,INTEGER:5\nb=IMPLICIT:1,OCTETSTRING:hello\n"
     "c=EXPLICIT:3A,BOOLEAN:TRUE\nd=IMPLICIT:2C,SEQUENCE:t\ne=EXPLICIT:30P,NULL\n[t]\nx=INTEGER:-129\n"},
    {"SetOf", "asn1=SET:s\n[s]\na=INTEGER:3\nb=INTEGER:1\nc=INTEGER:2\n"},
    {"Length127", kLong127.c_str()},
    {"Length128", kLong128.c_str()},
    {"Length256", kLong256.c_str()},
    {"Length65536", kLong65536.c_str()},
    {"BitStringsWithUnusedBits",
     "asn1=SEQUENCE:s\n[s]\na=FORMAT:BITLIST,BITSTRING:1,5,9\nb=FORMAT:BITLIST,BITSTRING:0\n"
     "c=FORMAT:HEX,BITSTRING:00ff00ff\n"},
    {"Strings",
     "asn1=SEQUENCE:s\n[s]\na=UTF8String:gr\\u00fc\\u00df\nb=IA5STRING:user@example.org\n"
     "c=FORMAT:UTF8,BMPSTRING:K\xc3\xa4rt\nd=PRINTABLESTRING:Track 1\ne=T61STRING:x\n"
     "f=VISIBLESTRING:v\ng=UNIVERSALSTRING:u\nh=NUMERICSTRING:123\n"},
    {"Times", "asn1=SEQUENCE:s\n[s]\na=UTCTIME:260101120000Z\nb=GENERALIZEDTIME:20260101120000Z\n"},
    {"LargeOidArcs",
     "asn1=SEQUENCE:s\n[s]\na=OBJECT:1.2.840.113549.1.1.11\nb=OBJECT:1.3.6.1.4.1.18446744073709551615\n"
     "c=OBJECT:2.25.340282366920938463463374607431768211455\nd=OBJECT:2.999.3\n"},
    {"WrappedInOctetAndBitStrings",
     "asn1=SEQUENCE:s\n[s]\na=OCTWRAP,SEQUENCE:t\nb=BITWRAP,SEQUENCE:t\nc=OCTWRAP,INTEGER:0\n"
     "[t]\nx=INTEGER:7\ny=OBJECT:1.2.3\n"},
    {"EnumeratedAndNegativeIntegers",
     "asn1=SEQUENCE:s\n[s]\na=ENUMERATED:3\nb=INTEGER:-1\nc=INTEGER:0x8000000000000000\nd=INTEGER:0\n"},
};

INSTANTIATE_TEST_SUITE_P(Configurations, DerOpensslGenConf, testing::ValuesIn(kGenConfs),
                         [](const testing::TestParamInfo<SGenConf>& info) { return std::string(info.param.name); });

TEST(DerOpenssl, ReadsWhatTheTemplatesMean)
{
    CParser parser;
    ASSERT_TRUE(parser.LoadAscii(CString(
        "SEQUENCE{INTEGER{5},OCTET_STRING[PRIMITIVE]{#0102},CONTEXT_SPECIFIC[0,CONSTRUCTED]{INTEGER{7}},"
        "CONTEXT_SPECIFIC[2]{#6869},OBJECT_IDENTIFIER{\"1.2.840.113549.1.1.1\"},UTF8String{\"k\"},"
        "BIT_STRING{#00,#ff},NULL,SET{INTEGER{1}},IA5String{\"a@b\"},UTCTime{\"260101120000Z\"}}")));
    // openssl reads the encoding here, so an error shared by the codec's own reader and writer
    // would still show.
    const std::string printed = derkit::Asn1Parse(parser.toDer());
    // In the printout d is the depth, hl the header length and l the content length. The 61 octets
    // are the sum of the eleven elements: 3 + 4 + 5 + 4 + 11 + 3 + 4 + 2 + 5 + 5 + 15. The name
    // rsaEncryption appears only if the identifier was encoded correctly.
    for (const char* expect :
         {"d=0  hl=2 l=  61 cons: SEQUENCE", "d=1  hl=2 l=   1 prim: INTEGER           :05",
          "prim: OCTET STRING      [HEX DUMP]:0102", "d=1  hl=2 l=   3 cons: cont [ 0 ]", "d=2  hl=2 l=   1 prim: INTEGER           :07",
          "prim: cont [ 2 ]", ":rsaEncryption", "prim: UTF8STRING        :k", "prim: BIT STRING", "prim: NULL",
          "cons: SET", "prim: IA5STRING         :a@b", "prim: UTCTIME           :260101120000Z"})
        EXPECT_NE(printed.find(expect), std::string::npos) << expect << "\n" << printed;
}

// Keys and certificates openssl makes now, in DER.
TEST(DerRealInput, OpensslKeysAndCertificatesRoundTripExactly)
{
    hashkit::CTempDir dir;
    const std::string d = dir.Path();
    // Error output of the commands is discarded, so a failed command shows up later as a missing
    // or empty file.
    const std::string quiet = " 2>/dev/null";
    // The keys are new in each run, so the contents of their integers vary as well. -nodes leaves
    // the private key unencrypted, and the conversions below need no password.
    hashkit::RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "/rsa.pem -out " + d +
                        "/rsa.crt.der -outform DER -subj /CN=lapwright.test -days 2 -addext subjectAltName=DNS:a.test" + quiet);
    hashkit::RunCommand("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + d + "/ec.pem" + quiet);
    hashkit::RunCommand("openssl genpkey -algorithm ed25519 -out " + d + "/ed.pem" + quiet);
    // This certificate is made from the EC key written by an earlier command, so the order
    // matters.
    hashkit::RunCommand("openssl req -x509 -key " + d + "/ec.pem -out " + d +
                        "/ec.crt.der -outform DER -subj /O=Track/CN=ec.test -days 2" + quiet);
    for (const char* key : {"rsa", "ec", "ed"})
    {
        const std::string k = d + "/" + key;
        hashkit::RunCommand("openssl pkey -in " + k + ".pem -outform DER -out " + k + ".key.der" + quiet);
        hashkit::RunCommand("openssl pkey -in " + k + ".pem -pubout -outform DER -out " + k + ".pub.der" + quiet);
    }
    // pkey wraps private keys in PKCS#8. The -traditional switch and the ec command yield the bare
    // RSA and EC structures, which the codec should meet as well.
    hashkit::RunCommand("openssl rsa -in " + d + "/rsa.pem -traditional -outform DER -out " + d + "/rsa.pkcs1.der" + quiet);
    hashkit::RunCommand("openssl ec -in " + d + "/ec.pem -outform DER -out " + d + "/ec.sec1.der" + quiet);
    const std::vector<std::string> files = derkit::FilesOf(d, {".der"});
    // Two certificates, three private keys, three public keys and the two traditional forms make
    // ten.
    ASSERT_EQ(files.size(), 10u);
    for (const std::string& file : files)
    {
        const CByteArray der = derkit::DerOfFile(file);
        ASSERT_GT(der.count, 0u) << file;
        EXPECT_EQ(RoundTrip(der), ToHex(der)) << file;
    }
}

// The published certificates and keys, DER or PEM.
TEST(DerRealInput, PublishedVectorsRoundTripExactly)
{
    const std::string root = hashkit::VectorRoot();
    std::vector<std::string> files;
    for (const char* folder : {"x509", "x509/custom", "asymmetric/DER_Serialization", "asymmetric/PKCS8"})
    {
        const std::vector<std::string> found = derkit::FilesOf(root + folder, {".der", ".pem"});
        files.insert(files.end(), found.begin(), found.end());
    }
    // Without this floor a missing vector directory would leave the loop below with nothing to
    // check and the test would pass.
    ASSERT_GT(files.size(), 150u) << "python3-cryptography-vectors is missing";
    // Not read, by design: the first PEM block of this file is a link, not DER,
    // and this one tags an attribute in the high-tag-number form.
    const std::vector<std::string> notDer = {"cryptography.io.with_garbage.pem", "long-form-name-attribute.pem"};
    int exact = 0;
    for (const std::string& file : files)
    {
        const CByteArray der = derkit::DerOfFile(file);
        // Files from which no DER could be taken are passed over; the count after the loop makes
        // sure that not too many vanish this way.
        if (der.count == 0)
            continue;
        const std::string back = RoundTrip(der);
        // The list holds bare file names while file carries the path, hence the substring search.
        const bool listed = std::find_if(notDer.begin(), notDer.end(), [&](const std::string& name) {
                                return file.find(name) != std::string::npos;
                            }) != notDer.end();
        if (listed)
        {
            // The listed files have to fail. Should the decoder learn to read one of them, this
            // check reports it and the list needs changing.
            EXPECT_EQ(back, "fail") << file;
            continue;
        }
        EXPECT_EQ(back, ToHex(der)) << file;
        // The comparison yields 0 or 1, so exact counts the files that came back unchanged.
        exact += back == ToHex(der);
    }
    EXPECT_GT(exact, 150);
}

TEST(DerHostile, CertificateCutAtEveryOffsetFails)
{
    const CByteArray der =
        derkit::DerOfFile(std::string(hashkit::VectorRoot()) + "x509/cryptography.io.pem");
    // A very short or empty result would make the loop below prove little or nothing.
    ASSERT_GT(der.count, 1000u);
    // Each proper prefix must fail, because the outermost length claims octets that have been cut
    // off. The uncut certificate afterwards shows that the cutting alone caused the failures.
    for (unsigned n = 1; n < der.count; ++n)
        EXPECT_EQ(RoundTrip(der.Left(n)), "fail") << n;
    EXPECT_EQ(RoundTrip(der), ToHex(der));
}
} // namespace
