/*
 * Checks how distinguished names, their single attributes, extensions, extension lists and the
 * pair of issuer and serial number are written and read. The expected bytes come from openssl,
 * which builds them from a small configuration text through GenConf, so the encoder is never
 * measured against itself. New objects show which string type and which optional fields the
 * encoder chooses, while decoded ones must give back the bytes they came from, also after a copy.
 * The text form of a name is covered apart from its DER, because it escapes characters and leaves
 * out unknown attributes.
 */
#include "common/crypto/X509Name.h"

#include "tests/crypto/X509TestKit.h"

#include <gtest/gtest.h>

using namespace x509kit;
using derkit::GenConf;

namespace
{
// Takes the common base class, so one helper serves names, extensions, lists and pairs. A failed
// Encode is recorded without ending the test.
CByteArray Encoded(CAsn1Object& object)
{
    CByteArray out;
    EXPECT_TRUE(object.Encode(out));
    return out;
}

// The DER openssl writes for one attribute: SET { SEQUENCE { OID, value } },
// the value in asn1parse -genconf form ("PRINTABLESTRING:abc").
CByteArray Attribute(const std::string& oid, const std::string& value)
{
    // The value goes into the text unchanged, so a caller can put modifiers such as FORMAT:UTF8
    // before the type.
    return GenConf("asn1=SET:rdn\n[rdn]\nattr=SEQUENCE:attr\n[attr]\noid=OID:" + oid + "\nvalue=" + value +
                   "\n");
}

// Keeps the order of the pairs and allows the same OID more than once, which the tests for the
// first match and for the text form need.
X509::CDistinquistName Names(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    X509::CDistinquistName name;
    for (const auto& pair : pairs)
        name.names.Append(X509::CName(CString(pair.first.c_str()), CString(pair.second.c_str())), 1);
    return name;
}
} // namespace

TEST(X509NameTest, ChoosesPrintableStringOrUtf8StringByTheValue)
{
    struct SCase
    {
        const char* value;
        // The type expected of the encoder, then the text. An underscore is no PrintableString
        // character, so a_b must become a UTF8String, while an empty value stays a
        // PrintableString. FORMAT:UTF8 makes openssl read c3 bc as one character; without it each
        // byte would be encoded on its own.
        const char* openssl;
    } cases[] = {{"host.example", "PRINTABLESTRING:host.example"},
                 {"(Co.) + x/y: z=1?", "PRINTABLESTRING:(Co.) + x/y: z=1?"},
                 {"a_b", "UTF8String:a_b"},
                 {"M\xc3\xbcller", "FORMAT:UTF8,UTF8String:M\xc3\xbcller"},
                 {"", "PRINTABLESTRING:"}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.value);
        X509::CName name(CString("2.5.4.3"), CString(c.value));
        EXPECT_EQ(ToHex(Encoded(name)), ToHex(Attribute("2.5.4.3", c.openssl)));
    }
}

TEST(X509NameTest, TellsPrintableStringCharacters)
{
    const std::pair<const char*, bool> cases[] = {{"", true},
                                                  {"Joe's (Co.) + x/y: z=1?", true},
                                                  {"a*b", false},
                                                  {"a&b", false},
                                                  {"M\xc3\xbcller", false},
                                                  {"a\nb", false},
                                                  {"a_b", false},
                                                  {"@", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsPrintableString(CString(c.first)), c.second) << c.first;
}

TEST(X509NameTest, WritesAnIllegalPrintableStringWithAnErrorLine)
{
    keykit::CCapturedLog log;
    X509::CName name(CString("2.5.4.10"), CString("a&b"));
    name.type = "PrintableString";
    // openssl writes no illegal PrintableString: its IA5String with the tag changed.
    CByteArray expected = Attribute("2.5.4.10", "IA5STRING:a&b");
    // The value is the last element: tag, length 3 and the three characters, five bytes in all. So
    // the tag is at count - 5, and changing it from 0x16 to 0x13 turns the IA5String into a
    // PrintableString.
    ASSERT_EQ(expected.data[expected.count - 5], 0x16);
    expected.data[expected.count - 5] = 0x13;
    EXPECT_EQ(ToHex(Encoded(name)), ToHex(expected));
    // The forced type wins over the check: the bytes are still written and Encode succeeds, and
    // this one log line is the only sign of the illegal character.
    EXPECT_EQ(log.Count("Encoding error; Illegal 'PrintableString': a&b"), 1);
}

// Whatever the string type and length, a decoded name is written back as it came.
TEST(X509NameTest, WritesDecodedValuesBackByteForByte)
{
    // 200 characters need the long length form, 81 c8, so this value also tests lengths of more
    // than one octet in the elements around it.
    const std::string longValue(200, 'x');
    const std::string cases[] = {"IA5STRING:abc",     "BMPSTRING:Timing",  "UTF8String:" + longValue,
                                 "T61STRING:caf\xe9", "UNIVERSALSTRING:A", "PRINTABLESTRING:"};
    for (const std::string& value : cases)
    {
        SCOPED_TRACE(value);
        const CByteArray der = Attribute("2.5.4.10", value);
        X509::CName name;
        ASSERT_TRUE(name.Decode(der));
        EXPECT_EQ(TextOf(name.oid), "2.5.4.10");
        EXPECT_EQ(ToHex(Encoded(name)), ToHex(der));
        // The copy must carry the string type along with the text. With the text alone, abc from
        // an IA5String would be written as a PrintableString, the type chosen for a new value.
        X509::CName copy;
        copy = name;
        EXPECT_EQ(ToHex(Encoded(copy)), ToHex(der));
    }
}

TEST(X509NameTest, DecodedTypeHoldsTheValueElement)
{
    X509::CName name(Attribute("2.5.4.10", "IA5STRING:abc"));
    EXPECT_EQ(TextOf(name.value), "abc");
    // After decoding, type holds the whole value element and not a type name: tag 16, length 03
    // and the letters abc. Setting it to a name such as UTF8String ends that, and the value member
    // is then written under the named type.
    EXPECT_EQ(ToHex(name.type.toByteArray(0)), "1603616263");
    // A changed type is no longer the decoded element: the value is written with it.
    name.type = "UTF8String";
    name.value = "xyz";
    EXPECT_EQ(ToHex(Encoded(name)), ToHex(Attribute("2.5.4.10", "UTF8String:xyz")));
}

TEST(X509NameTest, ClearKeepsTheType)
{
    X509::CName name(CString("2.5.4.3"), CString("host"));
    name.type = "IA5String";
    // Only the OID and the value go. A CName that is used again still carries the type set before.
    name.Clear();
    EXPECT_EQ(TextOf(name.oid), "");
    EXPECT_EQ(TextOf(name.value), "");
    EXPECT_EQ(TextOf(name.type), "IA5String");
}

TEST(X509NameTest, WritesTheKnownAttributesAsOneLine)
{
    const struct SCase
    {
        std::vector<std::pair<std::string, std::string>> names;
        const char* text;
    } cases[] = {
        {{{"2.5.4.6", "DE"}, {"2.5.4.10", "Org"}, {"1.2.3.4", "x"}, {"2.5.4.3", "host"}},
         "c=DE,o=Org,cn=host"},
        {{}, ""},
        {{{"1.2.3.4", "x"}, {"2.5.4.97", "y"}}, ""},
        {{{"2.5.4.8", "a"},
          {"2.5.4.7", "b"},
          {"2.5.4.11", "c"},
          {"2.5.4.5", "d"},
          {"2.5.4.42", "e"},
          {"2.5.4.4", "f"},
          {"1.2.840.113549.1.9.1", "g"},
          {"2.5.4.12", "h"},
          {"2.5.4.65", "i"},
          {"0.9.2342.19200300.100.1.25", "j"}},
         "st=a,l=b,ou=c,serialNumber=d,g=e,sn=f,em=g,t=h,ps=i,domainComponent=j"},
        // Separators, the escape and control characters cannot pass for structure.
        {{{"2.5.4.3", "a,cn=evil"}, {"2.5.4.10", "x+y\\z"}}, "cn=a\\,cn\\=evil,o=x\\+y\\\\z"},
        {{{"2.5.4.3", "line\nnext\r\x7f"}}, "cn=line\\0Anext\\0D\\7F"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(TextOf(Names(c.names).toString()), c.text);
}

TEST(X509NameTest, FindsTheFirstAttributeOfAType)
{
    const X509::CDistinquistName name =
        Names({{"2.5.4.6", "DE"}, {"2.5.4.3", "first"}, {"2.5.4.3", "second"}});
    EXPECT_EQ(TextOf(name.GetAttribute(CString("2.5.4.3"))), "first");
    // A missing attribute gives empty text and no error, so from the text alone it looks like an
    // attribute with an empty value.
    EXPECT_EQ(TextOf(name.GetAttribute(CString("2.5.4.10"))), "");
    // The OID must match exactly: a trailing space is not trimmed.
    EXPECT_EQ(TextOf(name.GetAttribute(CString("2.5.4.3 "))), "");
}

// The subject openssl wrote: the same attributes in the same order, and the same bytes again.
TEST(X509NameTest, DecodesAndWritesOpensslNames)
{
    // The labels left of the equals signs only tell the lines apart; the order of the lines gives
    // the order of the elements. The string types are mixed on purpose, since writing them all
    // back as one type would change the bytes.
    const CByteArray der =
        GenConf("asn1=SEQUENCE:dn\n[dn]\nc=SET:c\no=SET:o\nou1=SET:ou1\nou2=SET:ou2\ncn=SET:cn\n"
                "[c]\na=SEQUENCE:ca\n[ca]\noid=OID:2.5.4.6\nv=PRINTABLESTRING:DE\n"
                "[o]\na=SEQUENCE:oa\n[oa]\noid=OID:2.5.4.10\nv=UTF8String:Pit, Lane\n"
                "[ou1]\na=SEQUENCE:u1\n[u1]\noid=OID:2.5.4.11\nv=UTF8String:Timing\n"
                "[ou2]\na=SEQUENCE:u2\n[u2]\noid=OID:2.5.4.11\nv=PRINTABLESTRING:Ops\n"
                "[cn]\na=SEQUENCE:cna\n[cna]\noid=OID:2.5.4.3\nv=IA5STRING:host\n");
    X509::CDistinquistName name(der);
    ASSERT_EQ(name.names.count, 5u);
    EXPECT_EQ(TextOf(name.toString()), "c=DE,o=Pit\\, Lane,ou=Timing,ou=Ops,cn=host");
    EXPECT_EQ(ToHex(Encoded(name)), ToHex(der));
    // Goes through the copy constructor, where the single attribute's test used assignment.
    X509::CDistinquistName copy(name);
    EXPECT_EQ(ToHex(Encoded(copy)), ToHex(der));
}

TEST(X509NameTest, WritesTheCriticalFlagOnlyWhenSet)
{
    const std::string value = "FORMAT:HEX,OCTWRAP,SEQUENCE:bc\n[bc]\nca=BOOLEAN:TRUE";
    const struct SCase
    {
        bool mandatory;
        const char* conf;
    } cases[] = {
        {false, "asn1=SEQUENCE:e\n[e]\noid=OID:2.5.29.19\nv=OCTWRAP,SEQUENCE:bc\n[bc]\nca=BOOLEAN:TRUE\n"},
        {true, "asn1=SEQUENCE:e\n[e]\noid=OID:2.5.29.19\nc=BOOLEAN:TRUE\nv=OCTWRAP,SEQUENCE:bc\n"
               "[bc]\nca=BOOLEAN:TRUE\n"}};
    // A flag that is false must be left out, because DER does not write default values. The unset
    // case therefore expects no BOOLEAN at all, not one with the value 00.
    for (const SCase& c : cases)
    {
        const CByteArray der = GenConf(c.conf);
        X509::CExtension extension;
        extension.identifier.SetText(CString("2.5.29.19"));
        extension.mandatory = c.mandatory;
        // The value is what lies inside the OCTET STRING, here a SEQUENCE with one BOOLEAN. The
        // encoder adds the wrapper 04 05 and the decoder takes it off again.
        extension.value = Hex("30030101ff");
        EXPECT_EQ(ToHex(Encoded(extension)), ToHex(der));
        X509::CExtension decoded(der);
        EXPECT_EQ(decoded.mandatory, c.mandatory);
        EXPECT_EQ(TextOf(decoded.GetOid()), "2.5.29.19");
        EXPECT_EQ(ToHex(decoded.value), "30030101ff");
    }
}

TEST(X509NameTest, ReadsOnlyFfAsCritical)
{
    // BOOLEAN 01 is not DER's TRUE.
    X509::CExtension extension(Hex("300c0603551d13010101040230"
                                   "00"));
    EXPECT_FALSE(extension.mandatory);
    // The OID stands before the flag and is still available. Within a whole certificate the same
    // BOOLEAN makes Decode fail, as the boolean-01-critical rewrite in X509CertificateTest.cpp
    // shows.
    EXPECT_EQ(TextOf(extension.GetOid()), "2.5.29.19");
}

TEST(X509NameTest, ExtensionListFindsAndKeepsOrder)
{
    X509::CExtensions list;
    // The first OID comes twice: the list takes duplicates, keeps them in order and writes them
    // all.
    for (const char* oid : {"2.5.29.14", "2.5.29.15", "2.5.29.14"})
    {
        X509::CExtension e;
        e.identifier.SetText(CString(oid));
        // The smallest well-formed values: a BIT STRING with 0 unused bits and no data, and an
        // empty OCTET STRING.
        e.value = Hex(std::string(oid) == "2.5.29.15" ? "030100" : "0400");
        list.Add(e);
    }
    EXPECT_EQ(list.Find(CString("2.5.29.17")), nullptr);
    ASSERT_NE(list.Find(CString("2.5.29.14")), nullptr);
    // Find returns the address of the first match inside the list's own array and not of a copy.
    EXPECT_EQ(list.Find(CString("2.5.29.14")), &list.extensions.data[0]);
    const CByteArray der = Encoded(list);
    X509::CExtensions decoded(der);
    ASSERT_EQ(decoded.extensions.count, 3u);
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(TextOf(decoded.extensions.data[i].GetOid()), TextOf(list.extensions.data[i].GetOid()));
    EXPECT_EQ(derkit::Asn1Parse(der).find("X509v3 Subject Key Identifier") <
                  derkit::Asn1Parse(der).find("X509v3 Key Usage"),
              true);
}

TEST(X509NameTest, IssuerAndSerialNumberIsOneSequence)
{
    X509::CIssuerAndSerialNumber pair;
    pair.issuer = Names({{"2.5.4.3", "ca"}});
    // 128 is the smallest positive value that needs a leading zero octet, 02 02 00 80, so a lost
    // sign octet would show in the bytes and in the decoded number.
    pair.serialNumber = CLint(128);
    const CByteArray der = Encoded(pair);
    EXPECT_EQ(ToHex(der), ToHex(GenConf("asn1=SEQUENCE:p\n[p]\ni=SEQUENCE:dn\ns=INTEGER:128\n[dn]\nc=SET:c\n"
                                        "[c]\na=SEQUENCE:a\n[a]\noid=OID:2.5.4.3\nv=PRINTABLESTRING:ca\n")));
    X509::CIssuerAndSerialNumber decoded;
    ASSERT_TRUE(decoded.Decode(der));
    EXPECT_EQ(TextOf(decoded.issuer.toString()), "cn=ca");
    EXPECT_TRUE(decoded.serialNumber == CLint(128));
}
