// The ASN.1 objects: what they write, checked against the RFCs' bytes and
// Debian's asn1crypto, what they read back, and how a failed read is logged.

#include "common/crypto/CAsn1Object.h"
#include "common/crypto/CDerCodec.h"
#include "common/crypto/CLint.h"
#include "common/script/CElementNode.h"
#include "tests/base/LogCapture.h"
#include "tests/crypto/DerTestKit.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using derkit::H;
using hashkit::ToHex;

namespace
{
// Runs the program with asn1crypto's modules already imported and returns what it printed, line by
// line. The library is an independent reader and writer, so our encoder is not checked only by our
// own decoder.
std::vector<std::string> Peer(const std::string& program)
{
    return cipherkit::PythonLines("from asn1crypto import core, algos, keys\nimport sys\n" + program);
}

// One INTEGER through the binding and fetching helpers.
class CTestInteger : public CAsn1Object
{
public:
    // The names in braces, i and o, are the slots that setValues and getValues refer to; the two
    // sides must match for a value to find its place.
    CTestInteger() : CAsn1Object(CString("SEQUENCE{INTEGER{i},OCTET_STRING(OPTIONAL){o}}")) {}
    // Written and read values are held apart, so a decoded number cannot be confused with the one
    // the test put in.
    CLint value;
    CLint read;
    CByteArray optional;

protected:
    bool setValues() override
    {
        if (!SetInteger("i", value))
            return false;
        // With no bytes the slot is left unbound and still counts as success, since the template
        // marks the item OPTIONAL. The encoder then leaves it out altogether.
        return optional.count == 0 || SetBytes("o", optional);
    }
    bool getValues() override
    {
        // The result is ignored because the item may be missing; only the INTEGER decides whether
        // reading succeeded.
        GetBytes("o", optional, true);
        return GetInteger("i", read);
    }
};

TEST(Asn1AlgorithmIdentifier, WritesNullParametersOnlyWithTheFlag)
{
    CAsn1AlgorithmIdentifier sha256(true);
    ASSERT_TRUE(sha256.SetAlgorithm(102));
    // The outer length 0d is 13: 11 bytes of OID with its header and 2 for the NULL. Without the
    // flag, the shorter OID below stands alone and gives 0a.
    EXPECT_EQ(ToHex(sha256.toDer()), "300d06096086480165030402010500");
    CAsn1AlgorithmIdentifier ecdsa(false);
    // Assigning an id selects the algorithm as SetAlgorithm does, but gives no result to check.
    ecdsa = 509;
    EXPECT_EQ(ToHex(ecdsa.toDer()), "300a06082a8648ce3d040302");
    EXPECT_TRUE(ecdsa == 509);
    EXPECT_TRUE(ecdsa != 102);
    EXPECT_EQ(ecdsa.GetAlgorithmId(), 509);
    CAsn1AlgorithmIdentifier none(false);
    EXPECT_FALSE(none.SetAlgorithm(106)) << "an id without an OID";
}

TEST(Asn1AlgorithmIdentifier, ReadsWhetherParametersWereThere)
{
    CAsn1AlgorithmIdentifier aid(false);
    ASSERT_TRUE(aid.Decode(H("300a06082a8648ce3d040302")));
    EXPECT_EQ(aid.GetAlgorithmId(), 509);
    EXPECT_EQ(aid.GetParameters().count, 0u);
    EXPECT_FALSE(aid.HasNullParameters());
    // Decodes into the object used just before, so the parameters and the answer of
    // HasNullParameters must be replaced and not kept from the last read.
    ASSERT_TRUE(aid.Decode(H("300d06096086480165030402010500")));
    EXPECT_EQ(std::string(aid.GetOid().c_str()), "2.16.840.1.101.3.4.2.1");
    EXPECT_EQ(ToHex(aid.GetParameters()), "0500");
    EXPECT_TRUE(aid.HasNullParameters());
    // EC parameters: the curve's OID.
    ASSERT_TRUE(aid.Decode(H("301306072a8648ce3d020106082a8648ce3d030107")));
    EXPECT_EQ(ToHex(aid.GetParameters()), "06082a8648ce3d030107");
    // The parameters here are a curve's OID and not a NULL, yet the answer is true: the method
    // reports that parameters were present.
    EXPECT_TRUE(aid.HasNullParameters());
    // Parameters that were read are written again, although the object was built with the flag
    // off.
    EXPECT_EQ(ToHex(aid.toDer()), "301306072a8648ce3d020106082a8648ce3d030107");
}

TEST(Asn1AlgorithmIdentifier, ParametersFromTemplateText)
{
    CAsn1AlgorithmIdentifier aid(false);
    aid.SetOid(CString("1.2.840.10045.2.1"));
    // The text is a template and not DER; it is encoded and its bytes become the parameters. Text
    // that does not parse is refused, as the last line shows.
    ASSERT_TRUE(aid.SetParameters(CString("OBJECT_IDENTIFIER{\"1.2.840.10045.3.1.7\"}")));
    EXPECT_EQ(ToHex(aid.toDer()), "301306072a8648ce3d020106082a8648ce3d030107");
    EXPECT_FALSE(aid.SetParameters(CString("SEQUENCE{)}")));
}

TEST(Asn1AlgorithmIdentifier, Asn1cryptoReadsThemWithAndWithoutNull)
{
    std::string hexes;
    // Ten ids with two flags give 20 lines. The checking loop below nests in the same order, which
    // is what lets k pair each line with its case.
    const int ids[] = {100, 101, 102, 103, 104, 105, 501, 502, 504, 509};
    for (int id : ids)
        for (bool null : {true, false})
        {
            CAsn1AlgorithmIdentifier aid(null);
            ASSERT_TRUE(aid.SetAlgorithm(id));
            hexes += "'" + ToHex(aid.toDer()) + "',";
        }
    // asn1crypto gives None as the native value both for NULL and for absent parameters, so the
    // script looks at the dumped bytes to tell 05 00 from nothing. strict=True also refuses bytes
    // left over after the object.
    const std::vector<std::string> lines =
        Peer("for h in [" + hexes + "]:\n"
             "    a = algos.AlgorithmIdentifier.load(bytes.fromhex(h), strict=True)\n"
             "    p = a['parameters']\n"
             "    print(a['algorithm'].dotted, 'null' if p.native is None and p.dump() == b'\\x05\\x00' else 'none' if p.dump() == b'' else 'other')\n");
    ASSERT_EQ(lines.size(), 20u);
    int k = 0;
    for (int id : ids)
        for (bool null : {true, false})
        {
            // Built again only for its OID text; the encoding was already judged by the script.
            CAsn1AlgorithmIdentifier aid(null);
            aid.SetAlgorithm(id);
            EXPECT_EQ(lines[k++], std::string(aid.GetOid().c_str()) + (null ? " null" : " none")) << id;
        }
}

TEST(Asn1Signature, DigestInfoPrefixesAreTheRfcs)
{
    // RFC 8017, section 9.2, note 1.
    const struct
    {
        int id;
        unsigned size;
        const char* prefix;
    } cases[] = {
        {101, 16, "3020300c06082a864886f70d020505000410"},
        {100, 20, "3021300906052b0e03021a05000414"},
        {105, 28, "302d300d06096086480165030402040500041c"},
        {102, 32, "3031300d060960864801650304020105000420"},
        {103, 48, "3041300d060960864801650304020205000430"},
        {104, 64, "3051300d060960864801650304020305000440"},
    };
    // A fixed seed gives the same digests on every run, so a failure can be repeated.
    std::mt19937 rng(8017);
    for (const auto& c : cases)
    {
        CAsn1Signature info;
        ASSERT_TRUE(info.Aid().SetAlgorithm(c.id));
        const CByteArray digest = hashkit::Bytes(hashkit::RandomBytes(rng, c.size));
        info.Digest().SetOctets(digest);
        const CByteArray der = info.toDer();
        // The prefix ends just where the digest begins. For id 102 the outer length 31 is 49: 15
        // bytes of algorithm identifier, 2 of OCTET STRING header and 32 of digest.
        EXPECT_EQ(ToHex(der), c.prefix + ToHex(digest)) << c.id;
        // 15 bytes of prefix and 20 of digest.
        if (c.id == 100)
            EXPECT_EQ(der.count, 35u);
        const std::vector<std::string> lines =
            Peer("d = algos.DigestInfo.load(bytes.fromhex('" + ToHex(der) + "'), strict=True)\n"
                 "print(d['digest_algorithm']['algorithm'].dotted, d['digest'].native.hex())\n");
        ASSERT_EQ(lines.size(), 1u);
        CAsn1AlgorithmIdentifier aid(true);
        aid.SetAlgorithm(c.id);
        EXPECT_EQ(lines[0], std::string(aid.GetOid().c_str()) + " " + ToHex(digest));

        // Reads into a new object, so the id and digest can come only from the DER.
        CAsn1Signature back;
        ASSERT_TRUE(back.Decode(der));
        EXPECT_EQ(back.Aid().GetAlgorithmId(), c.id);
        EXPECT_EQ(ToHex(back.Digest().GetOctets()), ToHex(digest));
    }
}

TEST(Asn1BitString, CountsTrailingZeroBitsWhenAsked)
{
    // With the flag set, the count octet comes from the last byte's trailing zeros: 80 is 1000
    // 0000 and gives 7, 06 is 0000 0110 and gives 1, ff gives 0. Empty input still writes the
    // count octet, hence length 1.
    const struct
    {
        const char* bits;
        const char* der;
    } cases[] = {{"80", "03020780"}, {"06", "03020106"}, {"00", "03020800"}, {"ff", "030200ff"},
                 {"0100", "0303080100"}, {"", "030100"}};
    for (const auto& c : cases)
    {
        CAsn1BitString bits;
        bits.SetBits(H(c.bits), true);
        EXPECT_EQ(ToHex(bits.toDer()), c.der) << c.bits;
    }
}

TEST(Asn1BitString, ReadsBackWhatAsn1cryptoWrites)
{
    // asn1crypto writes bit tuples with the unused-bit count DER asks for.
    const std::vector<std::string> lines = Peer(
        "import random\nrandom.seed(3)\n"
        "for n in [1, 7, 8, 9, 15, 16, 33, 64, 250]:\n"
        "    bits = tuple(random.randint(0, 1) for _ in range(n - 1)) + (1,)\n"
        "    der = core.BitString(bits).dump()\n"
        "    print(der.hex(), der[2], der[3:].hex())\n");
    // The script sets the last bit of each tuple to 1, so the zeros after it are exactly the
    // unused ones: 9 bits take 2 bytes and leave 7. Its longest case is 33 content bytes, so the
    // length fits one octet and der[2] is always the count.
    ASSERT_EQ(lines.size(), 9u);
    for (const std::string& line : lines)
    {
        const std::vector<std::string> f = cipherkit::Fields(line);
        ASSERT_EQ(f.size(), 3u);
        CAsn1BitString bits;
        ASSERT_TRUE(bits.Decode(H(f[0]))) << line;
        EXPECT_EQ(std::to_string(bits.GetUnusedBits()), f[1]);
        EXPECT_EQ(ToHex(bits.GetBits()), f[2]);
        CAsn1BitString again;
        // Only the bytes are handed over, not the count just read, so the encoder has to find the
        // count again.
        again.SetBits(bits.GetBits(), true);
        EXPECT_EQ(ToHex(again.toDer()), f[0]) << "the count comes from the trailing zeros";
    }
}

TEST(Asn1BitString, EmptyBitsReadAsEmpty)
{
    CAsn1BitString bits;
    // The content is the count octet alone, with no bits after it.
    ASSERT_TRUE(bits.Decode(H("030100")));
    EXPECT_EQ(bits.GetBits().count, 0u);
    EXPECT_EQ(bits.GetUnusedBits(), 0);
}

TEST(Asn1ObjectIdentifier, LargeRandomArcsBothWaysWithAsn1crypto)
{
    // Arcs reach 200 bits, far more than a machine integer holds, so they must be treated as big
    // numbers both ways. The second arc stops at 39 under 0 and 1 because the first two are packed
    // as 40 * first + second. Under 2 it has no limit: 2.100 becomes 180, stored as 81 34.
    const std::vector<std::string> lines = Peer(
        "import random\nrandom.seed(73)\n"
        "for _ in range(200):\n"
        "    first = random.randint(0, 2)\n"
        "    second = random.randint(0, 39) if first < 2 else random.getrandbits(random.choice([4, 40, 70, 128]))\n"
        "    rest = [random.getrandbits(random.choice([1, 7, 8, 31, 32, 33, 63, 64, 65, 128, 200])) for _ in range(random.randint(0, 6))]\n"
        "    dotted = '.'.join(str(a) for a in [first, second] + rest)\n"
        "    print(dotted, core.ObjectIdentifier(dotted).dump().hex())\n");
    ASSERT_EQ(lines.size(), 200u);
    std::string ours;
    for (const std::string& line : lines)
    {
        const std::vector<std::string> f = cipherkit::Fields(line);
        ASSERT_EQ(f.size(), 2u);
        CAsn1ObjectIdentifier oid;
        ASSERT_TRUE(oid.Decode(H(f[1]))) << line;
        EXPECT_EQ(std::string(oid.GetText().c_str()), f[0]);
        // A separate object for writing, so its DER comes from the dotted text and not from the
        // bytes decoded above.
        CAsn1ObjectIdentifier written;
        written.SetText(CString(f[0].c_str()));
        const std::string der = ToHex(written.toDer());
        EXPECT_EQ(der, f[1]);
        // Gathered so that one run of Python can check all the encodings.
        ours += "'" + der + "',";
    }
    const std::vector<std::string> back =
        Peer("for h in [" + ours + "]:\n    print(core.ObjectIdentifier.load(bytes.fromhex(h), strict=True).dotted)\n");
    // Must hold before the loop, which pairs the two lists by position.
    ASSERT_EQ(back.size(), lines.size());
    for (size_t i = 0; i < back.size(); ++i)
        EXPECT_EQ(back[i], cipherkit::Fields(lines[i])[0]);
}

TEST(Asn1Integer, SignedContentsAsAsn1cryptoWritesThem)
{
    // Values on both sides of the points where a sign octet is needed: 127 is 7f but 128 is 00 80,
    // and 255 is 00 ff while 256 is 01 00. The last two pass beyond 64 bits.
    const char* values[] = {"0", "1", "127", "128", "255", "256", "32767", "32768", "18446744073709551615",
                            "340282366920938463463374607431768211456"};
    std::string list;
    for (const char* v : values)
        list += std::string(v) + ",";
    // [2:] removes the tag and a one-octet length. That holds for this list, whose largest value,
    // 2 to the power 128, takes 17 content bytes.
    const std::vector<std::string> lines =
        Peer("for v in [" + list + "]:\n    print(core.Integer(v).dump()[2:].hex())\n");
    ASSERT_EQ(lines.size(), sizeof values / sizeof *values);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        CTestInteger object;
        object.value.FromDecimal(CString(values[i]));
        const CByteArray der = object.toDer();
        CParser parser;
        ASSERT_TRUE(parser.LoadDer(der, true, true, false));
        // The root is the SEQUENCE and its content is the first child, the INTEGER. That node's
        // own content holds the value octets without tag and length.
        const CElementNode* integer = parser.GetRoot()->content;
        ASSERT_NE(integer, nullptr);
        EXPECT_EQ(ToHex(integer->content->toByteArray()), lines[i]) << values[i];
        CTestInteger back;
        ASSERT_TRUE(back.Decode(der));
        EXPECT_TRUE(back.read == object.value) << values[i];
    }
}

TEST(Asn1Object, OptionalItemIsWrittenOnlyWhenBound)
{
    CTestInteger object;
    object.value = 5;
    EXPECT_EQ(ToHex(object.toDer()), "3003020105");
    // The same object is encoded twice, so toDer has to read the fields anew on each call. The 4
    // bytes of OCTET STRING raise the outer length from 3 to 7.
    object.optional = H("aabb");
    EXPECT_EQ(ToHex(object.toDer()), "30070201050402aabb");
}

TEST(Asn1Object, OctetsThatLookLikeDerComeBackUnchanged)
{
    std::mt19937 rng(32);
    // Octets that a parser could take for nested DER: an indefinite length in 3080, a longer
    // length form than needed in 308103020105, and a complete SEQUENCE in 3003020105. Whatever the
    // parser makes of them, the caller must get the same bytes back.
    std::vector<std::string> contents = {"3080", "308103020105", "030100", "0200", "0600", "3003020105",
                                         "30030201050201ff", "0b0100", "3000ff", "04053003020105"};
    for (int i = 0; i < 20; ++i)
    {
        std::vector<unsigned char> key = hashkit::RandomBytes(rng, 32);
        // The random keys begin like a SEQUENCE of indefinite length, a shape that real key bytes
        // can have by chance.
        key[0] = 0x30;
        key[1] = 0x80;
        contents.push_back(ToHex(hashkit::Bytes(key)));
    }
    for (const std::string& hex : contents)
    {
        CAsn1OctetString octets;
        octets.SetOctets(H(hex));
        const CByteArray der = octets.toDer();
        CAsn1OctetString back;
        ASSERT_TRUE(back.Decode(der)) << hex;
        EXPECT_EQ(ToHex(back.GetOctets()), hex);
        EXPECT_EQ(ToHex(back.toDer()), ToHex(der));

        CAsn1BitString bits;
        // With false the trailing zeros are not counted as unused bits, so the input is taken as
        // whole bytes.
        bits.SetBits(H(hex), false);
        CAsn1BitString bitsBack;
        ASSERT_TRUE(bitsBack.Decode(bits.toDer())) << hex;
        EXPECT_EQ(ToHex(bitsBack.GetBits()), hex);
    }
}

TEST(Asn1Lists, KeepTheOrderAddedAndReadEveryObject)
{
    CAsn1SetOfObjects set;
    // The element holds an INTEGER that is already encoded, and the list writes it as it is. The
    // output keeps the order of the Add calls, 3, 1, 2, and is not sorted by value.
    set.Add(CElement(H("020103"), CTokens::BINARY));
    set.Add(CElement(H("020101"), CTokens::BINARY));
    set.Add(CElement(H("020102"), CTokens::BINARY));
    EXPECT_EQ(ToHex(set.toDer()), "3109020103020101020102");
    CAsn1SetOfObjects copy(set);
    EXPECT_EQ(ToHex(copy.toDer()), "3109020103020101020102");

    CAsn1SequenceOfObjects sequence;
    // Three members of different types, 3 + 5 + 2 bytes, which add up to the length 0a.
    ASSERT_TRUE(sequence.Decode(H("300a0201010403aabbcc0500")));
    EXPECT_EQ(sequence.Count(), 3u);
    EXPECT_EQ(ToHex(sequence.toDer()), "300a0201010403aabbcc0500");
    CAsn1SequenceOfObjects assigned;
    assigned = sequence;
    EXPECT_EQ(assigned.Count(), 3u);

    CAsn1SequenceOfObjects empty;
    EXPECT_EQ(ToHex(empty.toDer()), "3000");
    // The sequence still holds three members from the first read. Decode has to drop them, or the
    // count would stay at 3.
    ASSERT_TRUE(sequence.Decode(H("3000")));
    EXPECT_EQ(sequence.Count(), 0u);
    EXPECT_FALSE(sequence.Decode(H("3100"))) << "a SET is no SEQUENCE";
}

TEST(Asn1Context, TagAndData)
{
    // a3 is the context class bit, the constructed bit and tag number 3. The data is then a full
    // element with its own header, here an INTEGER.
    CAsn1Context context;
    ASSERT_TRUE(context.Decode(H("a303020105")));
    EXPECT_EQ(context.GetTag(), 3);
    ASSERT_NE(context.GetData(), nullptr);
    EXPECT_EQ(ToHex(CParser::NodeToDer(context.GetData())), "020105");
    EXPECT_EQ(ToHex(context.toDer()), "a303020105");
    CAsn1Context bytes;
    bytes.SetTag(1);
    // Raw bytes as data give the primitive form: 81 is the context class with tag 1, and 6869
    // follows directly with no inner header.
    bytes.SetData(new CElementNode(CElement(H("6869"), CTokens::BINARY)));
    EXPECT_EQ(ToHex(bytes.toDer()), "81026869");
}

TEST(Asn1Object, DecodeNodeReadsAnObjectInsideALargerTree)
{
    CParser parser;
    // The outer SEQUENCE holds 17 bytes: the 15-byte identifier and a NULL. DecodeNode gets the
    // first child and must take nothing from its neighbour.
    ASSERT_TRUE(parser.LoadDer(H("3011 300d06096086480165030402010500 0500"), true, true, false));
    CAsn1AlgorithmIdentifier aid(false);
    ASSERT_TRUE(aid.DecodeNode(parser.GetRoot()->content));
    EXPECT_EQ(aid.GetAlgorithmId(), 102);
    EXPECT_FALSE(aid.DecodeNode(nullptr));
}

TEST(Asn1Object, LoadTextReadsValuesWrittenIntoTheTemplate)
{
    CAsn1ObjectIdentifier oid;
    // Template syntax with the value written in, not DER. LoadText parses it and the object then
    // answers as after a decode.
    CStream text(CString("OBJECT_IDENTIFIER[PRIMITIVE]{ \"1.2.840.113549\" }").toByteArray(0), 0);
    ASSERT_TRUE(oid.LoadText(text));
    EXPECT_EQ(std::string(oid.GetText().c_str()), "1.2.840.113549");
}

TEST(Asn1Object, MissingNameSlotFailsTheEncoding)
{
    // The template has only the slot a, while setValues binds b, so the failure comes from the
    // lookup of the name and not from the value.
    class CBroken : public CAsn1Object
    {
    public:
        CBroken() : CAsn1Object(CString("SEQUENCE{INTEGER{a}}")) {}

    protected:
        bool setValues() override { return SetBytes("b", H("01")); }
        bool getValues() override { return true; }
    } broken;
    // Holds a byte beforehand to show that a failed Encode clears the output. toDer has no status
    // to return, so there an empty array is the only sign of failure.
    CByteArray out = H("ff");
    EXPECT_FALSE(broken.Encode(out));
    EXPECT_EQ(out.count, 0u);
    EXPECT_EQ(broken.toDer().count, 0u);
}

TEST(Asn1Object, FailedDecodingLogsABoundedDump)
{
    // Has to exist before the decoding, since the checks search what was logged while it is
    // active.
    CLogCapture capture;
    std::vector<unsigned char> junk(1000, 0x41);
    junk[0] = 0x30;
    // 84 announces four length octets, and the filler supplies 41414141, over a thousand million
    // bytes where fewer than 1000 remain.
    junk[1] = 0x84; // a length far beyond the rest
    CAsn1OctetString octets;
    EXPECT_FALSE(octets.Decode(hashkit::Bytes(junk)));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Decoding failed:"));
    EXPECT_TRUE(CLogCapture::Contains("1000 bytes"));
    // 256 bytes make 16 dump lines.
    EXPECT_EQ(CLogCapture::Count("41 41 41 41"), 16);

    // Drops the messages of the first decode; its dump would otherwise be counted against the
    // quiet one.
    CLogCapture::ClearTexts();
    // Still reports the failure and the size, but none of the bytes, which suits input that must
    // not reach the log.
    EXPECT_FALSE(octets.DecodeQuiet(hashkit::Bytes(junk)));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Decoding failed:"));
    EXPECT_TRUE(CLogCapture::Contains("1000 bytes"));
    // Searches for just two bytes, a shorter pattern than above, so that even a brief piece of
    // dump would be found.
    EXPECT_EQ(CLogCapture::Count("41 41"), 0) << "no byte of the input in the log";
}
} // namespace
