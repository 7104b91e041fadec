/*
 * Tests the DER scanner on hand-made octets and against the openssl command line tool, which must
 * be installed for the last two tests. There, openssl writes a DER file, Walk reads it through the
 * scanner into a list of SItem, OpensslItems turns the asn1parse dump of the same file into a
 * second list, and CompareWithOpenssl requires both to agree item by item. The generated files
 * share one temporary directory per process.
 */
#include "common/base/CStream.h"
#include "common/script/CDERScanner.h"
#include "common/script/CElement.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Takes ints so that octets such as 0xA0 can be listed without casts; each is cut to one byte.
CByteArray Bytes(std::initializer_list<int> list)
{
    CByteArray out;
    for (int b : list)
        out.Append(static_cast<unsigned char>(b), 1);
    return out;
}

std::string TempDir()
{
    static std::string dir;
    if (dir.empty())
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/lw_der_XXXXXX";
        dir = mkdtemp(name);
    }
    return dir;
}

// True only for exit status 0. The output is discarded, so a failing command shows up just as a
// failed assertion in the test.
bool RunShell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One item as "offset depth headerLength length class tag", class u/a/c/p.
struct SItem
{
    unsigned offset, depth, header;
    int length;
    char cls;
    unsigned tag;
    bool operator==(const SItem& o) const
    {
        return offset == o.offset && depth == o.depth && header == o.header && length == o.length &&
               cls == o.cls && tag == o.tag;
    }
};
// Lets a failed comparison print items in nearly the layout of the openssl dump, so they can be
// looked up there.
std::ostream& operator<<(std::ostream& out, const SItem& i)
{
    return out << i.offset << ":d=" << i.depth << " hl=" << i.header << " l=" << i.length << " " << i.cls << i.tag;
}

// Walks the DER with the scanner alone. Constructed items are entered, as
// the openssl dump does; a high tag number (31) is followed by identifier
// octets that the scanner leaves, which the walk skips itself.
void Walk(CDERScanner& scanner, unsigned end, unsigned depth, std::vector<SItem>& out)
{
    while (scanner.GetPosition() < end)
    {
        const unsigned start = scanner.GetPosition();
        unsigned number = 0, cls = 0;
        bool constructed = false;
        ASSERT_TRUE(scanner.ReadTag(number, cls, constructed)) << "at " << start;
        if (number == 31)
        {
            // Starting with the top bit set makes the loop read at least one octet; it stops after
            // the first octet without that bit. Tag 40 takes one octet (28), tag 300 takes two (82
            // 2C), as 300 = 2 * 128 + 44.
            unsigned char b = 0x80;
            while (b & 0x80)
                ASSERT_TRUE(scanner.ReadByte(b));
        }
        const int length = scanner.ReadLength();
        ASSERT_GE(length, 0);
        // Measured from the start of the tag, so it includes the extra identifier octets and the
        // length octets.
        const unsigned header = scanner.GetPosition() - start;
        // The class number picks its letter: 0 universal, 1 application, 2 context-specific, 3
        // private.
        out.push_back(SItem{start, depth, header, length, "uacp"[cls], number});
        // After the header the position is at the first content octet, so position plus length is
        // where the nested walk must stop. The content itself is not read here, only its items.
        if (constructed)
            Walk(scanner, scanner.GetPosition() + static_cast<unsigned>(length), depth + 1, out);
        else
        {
            CElement value;
            ASSERT_TRUE(scanner.ReadValue(value, length));
            ASSERT_EQ(value.Length(), static_cast<unsigned>(length));
        }
    }
}

// The same items from the openssl dump; universal names map to tag numbers,
// and a high tag number shows as 31, as the scanner reports it.
std::vector<SItem> OpensslItems(const std::string& derPath)
{
    static const std::map<std::string, unsigned> universal = {
        {"BOOLEAN", 1},        {"INTEGER", 2},        {"BIT STRING", 3},      {"OCTET STRING", 4},
        {"NULL", 5},           {"OBJECT", 6},         {"OBJECT DESCRIPTOR", 7}, {"EXTERNAL", 8},
        {"REAL", 9},           {"ENUMERATED", 10},    {"UTF8STRING", 12},     {"SEQUENCE", 16},
        {"SET", 17},           {"NUMERICSTRING", 18}, {"PRINTABLESTRING", 19}, {"T61STRING", 20},
        {"VIDEOTEXSTRING", 21}, {"IA5STRING", 22},    {"UTCTIME", 23},        {"GENERALIZEDTIME", 24},
        {"GRAPHICSTRING", 25}, {"VISIBLESTRING", 26}, {"GENERALSTRING", 27},  {"UNIVERSALSTRING", 28},
        {"BMPSTRING", 30}};
    const std::string dump = TempDir() + "/dump.txt";
    EXPECT_EQ(std::system(("openssl asn1parse -inform DER -in " + derPath + " > " + dump + " 2>/dev/null").c_str()), 0);
    std::vector<SItem> items;
    std::istringstream lines(ReadText(dump));
    std::string line;
    while (std::getline(lines, line))
    {
        unsigned offset, depth, header;
        int length;
        char rest[256] = {0};
        // A line looks like "4:d=1 hl=2 l= 1 prim: INTEGER :05"; "%*s" skips the "prim:" or
        // "cons:" word. Lines without the four numbers are passed over. The rest is cut at 255
        // characters, which is enough because the type name comes first, even when a long value
        // follows.
        if (std::sscanf(line.c_str(), " %u:d=%u hl=%u l=%d %*s %255[^\n]", &offset, &depth, &header, &length,
                        rest) < 4)
            continue;
        // What remains is the bare type name: the value after the colon, the hex dump mark and the
        // padding blanks are removed in turn, so "OCTET STRING      [HEX DUMP]:0A" ends as "OCTET
        // STRING".
        std::string kind = rest;
        const size_t colon = kind.find(':');
        if (colon != std::string::npos)
            kind = kind.substr(0, colon);
        const size_t dump = kind.find("[HEX DUMP]");
        if (dump != std::string::npos)
            kind = kind.substr(0, dump);
        while (!kind.empty() && kind.back() == ' ')
            kind.pop_back();
        char cls = 'u';
        unsigned tag = 0;
        unsigned number = 0;
        if (std::sscanf(kind.c_str(), "cont [ %u ]", &number) == 1)
            cls = 'c';
        else if (std::sscanf(kind.c_str(), "appl [ %u ]", &number) == 1)
            cls = 'a';
        else if (std::sscanf(kind.c_str(), "priv [ %u ]", &number) == 1)
            cls = 'p';
        else
        {
            auto it = universal.find(kind);
            EXPECT_NE(it, universal.end()) << "unknown kind '" << kind << "' in: " << line;
            number = it == universal.end() ? 0 : it->second;
        }
        // The scanner reports 31 for each tag in the high form, so the real number from the dump,
        // such as 40 or 300, is reduced to the same value.
        tag = number >= 31 ? 31 : number;
        // The dump counts the further identifier octets in the header, as the walk does.
        items.push_back(SItem{offset, depth, header, length, cls, tag});
    }
    return items;
}

void CompareWithOpenssl(const std::string& derPath)
{
    const std::string der = ReadText(derPath);
    ASSERT_FALSE(der.empty()) << derPath;
    CStream in(CByteArray(der.data(), static_cast<unsigned>(der.size())), 0);
    CDERScanner scanner(&in);
    std::vector<SItem> ours;
    Walk(scanner, static_cast<unsigned>(der.size()), 0, ours);
    const std::vector<SItem> theirs = OpensslItems(derPath);
    // The sizes must match before the loop, which indexes both lists with one counter.
    ASSERT_EQ(ours.size(), theirs.size()) << derPath;
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], theirs[i]) << derPath << " item " << i;
    EXPECT_TRUE(scanner.AtEnd());
}
} // namespace

TEST(CDERScannerTest, IdentifierOctets)
{
    // The top two bits are the class, 0x20 marks a constructed item and the low five bits are the
    // number. 0x30 is universal, constructed, 16; 0xA0 is context-specific, constructed, 0; 0x5F
    // is application, primitive, 31.
    CStream in(Bytes({0x30, 0xA0, 0x02, 0x00, 0x5F, 0x1F}), 0);
    CDERScanner scanner(&in);
    unsigned number, cls;
    bool constructed;
    ASSERT_TRUE(scanner.ReadTag(number, cls, constructed));
    EXPECT_EQ(number, 16u);
    EXPECT_EQ(cls, 0u);
    EXPECT_TRUE(constructed);
    ASSERT_TRUE(scanner.ReadTag(number, cls, constructed));
    EXPECT_EQ(number, 0u);
    EXPECT_EQ(cls, 2u);
    EXPECT_TRUE(constructed);
    ASSERT_TRUE(scanner.ReadTag(number, cls, constructed));
    EXPECT_EQ(number, 2u);
    EXPECT_EQ(cls, 0u);
    EXPECT_FALSE(constructed);
    EXPECT_FALSE(scanner.ReadTag(number, cls, constructed)); // 00
    EXPECT_EQ(scanner.GetPosition(), 3u);
    // The refused 00 was not consumed, so the test has to step over it by hand.
    ASSERT_TRUE(scanner.Seek(4));
    ASSERT_TRUE(scanner.ReadTag(number, cls, constructed)); // 5F: application, high tag form
    EXPECT_EQ(number, 31u);
    EXPECT_EQ(cls, 1u);
    EXPECT_EQ(scanner.GetPosition(), 5u);
    // Seeking beyond the six octets fails and leaves the position where it was.
    EXPECT_FALSE(scanner.Seek(7));
    EXPECT_EQ(scanner.GetPosition(), 5u);
}

TEST(CDERScannerTest, FFAndTheEndAreNoIdentifier)
{
    CStream in(Bytes({0xFF}), 0);
    CDERScanner scanner(&in);
    unsigned number, cls;
    bool constructed;
    EXPECT_FALSE(scanner.ReadTag(number, cls, constructed));
    EXPECT_EQ(scanner.GetPosition(), 0u);
    // Position 1 is the end of this one-octet stream, so the second refusal is for missing input
    // and not for the value FF.
    scanner.Seek(1);
    EXPECT_FALSE(scanner.ReadTag(number, cls, constructed));
}

TEST(CDERScannerTest, Lengths)
{
    struct Case
    {
        CByteArray bytes;
        int length;
    };
    // Below 0x80 the octet is the length itself; otherwise its low bits say how many length octets
    // follow, so 82 01 00 is 256. 0x80 alone gives 0. More than four octets, or too few left, give
    // -1. Four octets with the top bit set come out as a negative int other than -1, so callers
    // must test for below zero, as Walk does.
    const Case cases[] = {
        {Bytes({0x05}), 5},
        {Bytes({0x81, 0x80}), 128},
        {Bytes({0x82, 0x01, 0x00}), 256},
        {Bytes({0x80}), 0},
        {Bytes({0x84, 0x00, 0x01, 0x00, 0x00}), 65536},
        {Bytes({0x84, 0x80, 0x00, 0x00, 0x00}), -2147483647 - 1},
        {Bytes({0x85, 1, 2, 3, 4, 5}), -1},
        {Bytes({0x81}), -1},
        {Bytes({0x82, 0x01}), -1},
        {Bytes({}), -1},
    };
    for (const Case& c : cases)
    {
        CStream in(c.bytes, 0);
        CDERScanner scanner(&in);
        EXPECT_EQ(scanner.ReadLength(), c.length) << c.bytes.count;
    }
}

TEST(CDERScannerTest, ValuesAreCheckedAgainstWhatIsLeft)
{
    CStream in(Bytes({1, 2, 3}), 0);
    CDERScanner scanner(&in);
    CElement value(Bytes({9}), CTokens::BINARY);
    // A length of zero succeeds without touching the target, so the old 9 is still there.
    EXPECT_TRUE(scanner.ReadValue(value, 0));
    EXPECT_TRUE(value.Bytes() == Bytes({9}));
    EXPECT_FALSE(scanner.ReadValue(value, 4));
    EXPECT_FALSE(scanner.ReadValue(value, 2000000000));
    EXPECT_FALSE(scanner.ReadValue(value, -5));
    // The three refused reads consumed nothing: all three octets are still available.
    EXPECT_TRUE(scanner.IsAvailable(3));
    EXPECT_FALSE(scanner.IsAvailable(4));
    EXPECT_TRUE(scanner.ReadValue(value, 2));
    EXPECT_TRUE(value.Bytes() == Bytes({1, 2}));
    unsigned char b;
    EXPECT_TRUE(scanner.ReadByte(b));
    EXPECT_EQ(b, 3);
    EXPECT_TRUE(scanner.AtEnd());
    EXPECT_FALSE(scanner.ReadByte(b));
}

TEST(CDERScannerTest, MatchesOpensslOnCertificates)
{
    const std::string dir = TempDir();
    // "-nodes" leaves the key unencrypted, so openssl does not stop to ask for a passphrase. The
    // certificate is longer than 255 octets, which brings in lengths of two octets.
    ASSERT_TRUE(RunShell("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir + "/rsa.key -out " + dir +
                    "/rsa.der -outform DER -days 2 -subj /CN=lapwright.test/O=Track -addext "
                    "subjectAltName=DNS:a.test,email:x@a.test"));
    CompareWithOpenssl(dir + "/rsa.der");
    ASSERT_TRUE(RunShell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + dir +
                    "/ec.key -out " + dir + "/ec.der -outform DER -days 2 -subj /CN=ec.test -addext "
                    "basicConstraints=critical,CA:TRUE"));
    CompareWithOpenssl(dir + "/ec.der");
}

TEST(CDERScannerTest, MatchesOpensslOnLongLengthsAndTags)
{
    const std::string dir = TempDir();
    std::string big(70000, 'A');
    std::ofstream conf(dir + "/gen.cnf");
    // Covers what the certificates may lack: application and private classes, tags above 30, and
    // different length forms. 200 octets need 81 C8 and 70000 need 83 01 11 70. The section
    // "inner" is used twice, once as a sequence and once as a set.
    conf << "asn1 = SEQUENCE:top\n"
            "[top]\n"
            "small = INTEGER:5\n"
            "neg = INTEGER:-129\n"
            "ctx = IMPLICIT:0C,OCTETSTRING:abc\n"
            "ex = EXPLICIT:3C,UTF8String:hello\n"
            "app = IMPLICIT:7A,INTEGER:1\n"
            "priv = IMPLICIT:2P,BOOLEAN:TRUE\n"
            "high = IMPLICIT:40C,INTEGER:2\n"
            "highex = EXPLICIT:300A,IA5STRING:x\n"
            "mid = OCTETSTRING:"
         << std::string(200, 'b')
         << "\n"
            "long = OCTETSTRING:"
         << big
         << "\n"
            "inner = SEQUENCE:inner\n"
            "set = SET:inner\n"
            "[inner]\n"
            "n = NULL\n"
            "o = OID:1.2.840.113549.1.1.11\n"
            "t = UTCTIME:260101120000Z\n"
            "g = GENERALIZEDTIME:20260101120000Z\n"
            "p = PRINTABLESTRING:Track\n"
            "b = FORMAT:HEX,BITSTRING:0A0B\n";
    // Closing flushes the text to disk before openssl opens the file.
    conf.close();
    ASSERT_TRUE(RunShell("openssl asn1parse -genconf " + dir + "/gen.cnf -out " + dir + "/gen.der"));
    CompareWithOpenssl(dir + "/gen.der");
}
