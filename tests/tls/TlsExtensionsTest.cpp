/*
 * Drives the extension lists of the TLS hellos, and the signature scheme and suite lists, through
 * storing, reading, writing and filtering, and compares the results as hex text. Small helpers
 * turn a list into its type numbers, one value or its wire bytes. A parameterised test covers the
 * length prefix each type's value needs; the others cover order, lengths that do not fit, and log
 * texts. Most lists are built on a null pointer and stand alone, while the log test uses the list
 * inside a cipher spec, whose log level decides what is written. No socket or handshake is
 * involved.
 */
#include "common/tls/CSecureSocketMessages.h"
#include "tests/base/LogCapture.h"
#include "tests/tls/TlsTestKit.h"

#include <string>
#include <vector>

typedef CSecureSocketMessages M;

namespace
{
std::string Types(const M::CExtensions& list)
{
    std::string text;
    for (unsigned k = 0; k < list.entries.count; ++k)
        text += (text.empty() ? "" : " ") + std::to_string(list.entries.data[k].type);
    return text;
}

// "absent" keeps a missing entry apart from one whose value is empty, which gives an empty string.
std::string Value(const M::CExtensions& list, int type, bool unwrap)
{
    CByteArray value;
    if (!list.Get(type, value, unwrap))
        return "absent";
    return ToHex(value);
}

std::string WireOf(const M::CExtensions& list, bool* ok = nullptr)
{
    CByteArray bytes;
    CStream out(&bytes, 0);
    const bool written = list.Write(out);
    if (ok)
        *ok = written;
    return ToHex(bytes);
}
} // namespace

struct SValueForm
{
    int type;
    const char* data;
    const char* wrapped;
};

class TlsExtensionValueTest : public testing::TestWithParam<SValueForm>
{
};

// Each type's value form: Set with wrap stores the data inside the prefix the type's wire form
// needs, and Get with unwrap gives the data back (server_name keeps its list length).
TEST_P(TlsExtensionValueTest, WrapsAndUnwrapsByType)
{
    const SValueForm& c = GetParam();
    M::CExtensions list(nullptr);
    // For type 10 the six bytes 001d00170018 are stored as 0006001d00170018; for type 43 the two
    // bytes 0304 get a one-byte length and become 020304.
    ASSERT_TRUE(list.Set(c.type, Hex(c.data), true));
    EXPECT_EQ(Value(list, c.type, false), c.wrapped);
    EXPECT_EQ(Value(list, c.type, true), c.type == 0 ? std::string(c.wrapped) : std::string(c.data));
    ASSERT_TRUE(list.Set(c.type, Hex(c.data), false));
    EXPECT_EQ(Value(list, c.type, false), c.data);
    EXPECT_EQ(list.entries.count, 1u);
}

// There are three forms: a 16-bit length for 0, 10 and 13, a one-byte length for 11, 43, 45 and
// 0xFF01, and none for 35, 51 and 42. The empty value of 0xFF01 still gets its length byte, 00.
INSTANTIATE_TEST_SUITE_P(Types, TlsExtensionValueTest,
                         testing::Values(
                             // One host-name entry: name type 0, 16-bit length, "localhost".
                             SValueForm{0, "0000096c6f63616c686f7374", "000c0000096c6f63616c686f7374"},
                             SValueForm{10, "001d00170018", "0006001d00170018"},
                             SValueForm{13, "04030804", "000404030804"}, SValueForm{11, "00", "0100"},
                             SValueForm{43, "0304", "020304"}, SValueForm{45, "01", "0101"},
                             SValueForm{0xFF01, "", "00"}, SValueForm{35, "abcdef", "abcdef"},
                             SValueForm{51, "001d0000", "001d0000"}, SValueForm{42, "", ""}));

TEST(TlsExtensionsTest, TheEdgeCasesOfTheListOperations)
{
    M::CExtensions list(nullptr);
    // supported_versions as a ServerHello holds it, and as a ClientHello would.
    ASSERT_TRUE(list.Set(43, "0304", false));
    EXPECT_EQ(Value(list, 43, false), "0304");
    ASSERT_TRUE(list.Set(43, "0304", true));
    EXPECT_EQ(Value(list, 43, false), "020304");

    // Set replaces the entry and moves its type to the end.
    list.Clear();
    list.Set(0, "00", false);
    list.Set(10, "01", false);
    list.Set(13, "02", false);
    ASSERT_TRUE(list.Set(0, "03", false));
    EXPECT_EQ(Types(list), "10 13 0");
    EXPECT_EQ(Value(list, 0, false), "03");
    EXPECT_EQ(Value(list, 35, false), "absent");

    // An empty block reads as nothing; an empty list writes the two zero bytes.
    M::CExtensions empty(nullptr);
    CStream in(Hex("0000"), 0);
    EXPECT_TRUE(empty.Read(in));
    EXPECT_EQ(empty.entries.count, 0u);
    EXPECT_EQ(WireOf(empty), "0000");

    // Intersect: the peer's order, this list's values.
    M::CExtensions own(nullptr), peer(nullptr);
    // The peer's order is 0, 35, 13. Type 0 goes because this list lacks it; 35 stays empty and 13
    // keeps its two schemes, although the peer sent ffff and 0401.
    own.Set(13, "04030804", true);
    own.Set(35, "", false);
    peer.Set(0, "0000036162", true);
    peer.Set(35, "ffff", false);
    peer.Set(13, "0401", true);
    own.Intersect(peer);
    EXPECT_EQ(Types(own), "35 13");
    EXPECT_EQ(Value(own, 35, false), "");
    EXPECT_EQ(Value(own, 13, false), "000404030804");

    // KeepSupported: the types understood before TLS 1.3, in order.
    M::CExtensions hello(nullptr), kept(nullptr);
    hello.Set(0, "000003616263", false);
    hello.Set(51, "0000", false);
    hello.Set(35, "", false);
    // Type 10 is there beforehand and has to disappear because the hello lacks it; 51 is in the
    // hello and is dropped as a TLS 1.3 type.
    kept.Set(10, "00", false);
    kept.KeepSupported(hello);
    EXPECT_EQ(Types(kept), "0 35");
    EXPECT_EQ(Value(kept, 0, false), "000003616263");
}

TEST(TlsExtensionsTest, WireBlocksReadBackAndBadLengthsFail)
{
    // server_name "lwight", then extended_master_secret, empty.
    const std::string first = "0000000b00090000066c7769676874";
    const std::string second = "00170000";
    // 0x13 is 19: 4 header bytes and 11 of value for the first entry, 4 header bytes for the
    // second. The 99 added for reading lies outside the block and must stay in the stream.
    const std::string block = "0013" + first + second;
    M::CExtensions list(nullptr);
    CStream in(Hex(block + "99"), 0);
    ASSERT_TRUE(list.Read(in));
    EXPECT_EQ(in.Count(), 1u);
    EXPECT_EQ(Types(list), "0 23");
    EXPECT_EQ(WireOf(list), block);

    struct SBad
    {
        std::string input;
        // Entries read before the error stay in the list, so a failed Read does not mean an empty
        // list. With 0012 the first 15 bytes make an entry, and the 3 bytes left cannot hold a
        // header.
        unsigned entriesKept;
    } bad[] = {
        {"", 0},
        {"00", 0},
        // The block one byte longer than the data, and one shorter (a cut entry).
        {"0014" + first + second, 0},
        {"0012" + first + second, 1},
        // A value one byte longer, and one shorter, than its entry holds.
        {"0013" + std::string("0000000c") + first.substr(8) + second, 1},
        {"0013" + std::string("0000000a") + first.substr(8) + second, 1},
        // Bytes left that make no entry.
        {"0003001700", 0},
    };
    for (const SBad& b : bad)
    {
        M::CExtensions read(nullptr);
        CStream badIn(Hex(b.input), 0);
        EXPECT_FALSE(read.Read(badIn)) << b.input;
        EXPECT_EQ(read.entries.count, b.entriesKept) << b.input;
    }

    // A block longer than its length can state is not written.
    M::CExtensions huge(nullptr);
    // Each value fits a 16-bit length, but two entries of 4 + 40000 bytes make 80008, more than
    // 65535. Write has to fail without putting out a byte.
    huge.Set(21, Bytes(40000, 1), false);
    huge.Set(22, Bytes(40000, 2), false);
    bool ok = true;
    EXPECT_EQ(WireOf(huge, &ok), "");
    EXPECT_FALSE(ok);
}

TEST(TlsExtensionsTest, UnwrapFailsWhenThePrefixAnnouncesMoreThanTheValue)
{
    M::CExtensions list(nullptr);
    struct SCase
    {
        int type;
        const char* stored;
        // A prefix may state less than the value holds: 0003 before four bytes gives the first
        // three. "absent" stands for a failed Get, while 0xFF01 with 00 is found and empty.
        const char* unwrapped;
    } cases[] = {
        {10, "0004001d0017", "001d0017"},
        {10, "0005001d0017", "absent"},
        {10, "0003001d0017", "001d00"},
        {10, "00", "absent"},
        {13, "", "absent"},
        {43, "020304", "0304"},
        {43, "030304", "absent"},
        {43, "", "absent"},
        {0xFF01, "00", ""},
        {0, "", ""},
    };
    for (const SCase& c : cases)
    {
        ASSERT_TRUE(list.Set(c.type, c.stored, false));
        CByteArray value = Hex("5a5a");
        const bool found = list.Get(c.type, value, true);
        EXPECT_EQ(found ? ToHex(value) : std::string("absent"), c.unwrapped) << c.type << " " << c.stored;
        if (!found)
        {
            EXPECT_EQ(ToHex(value), "5a5a") << "left untouched";
        }
    }

    // Values a prefix cannot state are refused and the list keeps what it had.
    ASSERT_TRUE(list.Set(11, "00", true));
    // The limit counts the prefix too: type 11 has a one-byte length, so 256 bytes are too many,
    // and 65534 bytes plus the two length bytes of type 10 make 65536. Stored without a prefix,
    // 65535 is the largest value that fits.
    EXPECT_FALSE(list.Set(11, Bytes(256, 1), true));
    EXPECT_FALSE(list.Set(10, Bytes(65534, 1), true));
    EXPECT_FALSE(list.Set(21, Bytes(65536, 1), false));
    EXPECT_TRUE(list.Set(21, Bytes(65535, 1), false));
    EXPECT_EQ(Value(list, 11, false), "0100");
}

TEST(TlsExtensionsTest, LogsIgnoredAndListedExtensions)
{
    CLogCapture capture;
    M::CCipherSpec cipherSpec;
    cipherSpec.SetLogLevel(4);
    // A reference into the spec, so what this list logs follows the spec's log level as it is
    // changed below.
    M::CExtensions& own = cipherSpec.extensions;
    own.Set(35, "", false);
    M::CExtensions peer(nullptr), hello(nullptr);
    peer.Set(0, "0000", false);
    peer.Set(35, "", false);
    own.Intersect(peer);
    EXPECT_TRUE(CLogCapture::Contains("Ignored extension from intersect: server_name"));

    hello.Set(51, "0000", false);
    hello.Set(0xFE0D, "", false);
    hello.Set(13, "0403", true);
    own.KeepSupported(hello);
    EXPECT_TRUE(CLogCapture::Contains("Ignored extension: key_share"));
    EXPECT_TRUE(CLogCapture::Contains("Ignored extension: unknown extension"));
    EXPECT_EQ(Types(own), "13");

    // The 4 bytes get their list length 0004, so the entry is 6 bytes long and the dump shows 00
    // 06 in front of them.
    own.Set(0, "00000161", true);
    own.debugExtensions();
    EXPECT_TRUE(CLogCapture::Contains("debugExtensions - IN"));
    EXPECT_TRUE(CLogCapture::Contains("signature_algorithms"));
    EXPECT_TRUE(CLogCapture::Contains("server_name"));
    EXPECT_TRUE(CLogCapture::Contains("00 06 00 04 00 00 01 61"));

    cipherSpec.SetLogLevel(1);
    // The filter above left just type 13, since the hello carried no 35; adding it again turns the
    // answer.
    EXPECT_FALSE(cipherSpec.IsSessionTicketSupported());
    EXPECT_TRUE(CLogCapture::Contains("TLS session ticket IS NOT supported"));
    own.Set(35, "", false);
    EXPECT_TRUE(cipherSpec.IsSessionTicketSupported());
    EXPECT_TRUE(CLogCapture::Contains("TLS session ticket IS supported"));

    // Below level 4 nothing about the intersection, below 1 nothing about the filter.
    CLogCapture::ClearTexts();
    cipherSpec.SetLogLevel(0);
    own.Intersect(peer);
    own.KeepSupported(hello);
    EXPECT_EQ(CLogCapture::Count("Ignored extension"), 0);
}

TEST(TlsExtensionsTest, SignatureSchemesAndSuitesOnTheWire)
{
    M::CSignatureSchemes schemes;
    CByteArray bytes;
    {
        CStream out(&bytes, 0);
        ASSERT_TRUE(schemes.Write(out, true));
    }
    // An empty list goes out as the defaults.
    const std::string defaults = "04030804040105030805050108060601";
    // The legacy list ends in two more schemes, so its length is 0x14, 20 bytes, instead of 0x10.
    EXPECT_EQ(ToHex(bytes), M::IsLegacy() ? "0014" + defaults + "02010203" : "0010" + defaults);
    bytes.count = 0;
    {
        CStream out(&bytes, 0);
        ASSERT_TRUE(schemes.Write(out, false));
    }
    EXPECT_EQ(bytes.count, 2 * schemes.schemes.count);

    M::CSignatureSchemes read;
    CStream in(Hex("0006040308070401ff"), 0);
    ASSERT_TRUE(read.Read(in));
    ASSERT_EQ(read.schemes.count, 3u);
    // 0x0807 is not among the defaults and is kept all the same: reading does not filter.
    EXPECT_EQ(int(read.schemes.data[1]), 0x0807);
    EXPECT_EQ(in.Count(), 1u);
    // No length, half a length, an odd length of 5, and a length of 6 with 3 bytes behind it.
    for (const char* bad : {"", "00", "0005040308040401", "0006040308"})
    {
        M::CSignatureSchemes refused;
        CStream badIn(Hex(bad), 0);
        EXPECT_FALSE(refused.Read(badIn)) << bad;
    }

    M::CCipherSuites suites;
    EXPECT_EQ(ToHex(suites.toByteArray()), "0000");
    suites.suites.Append(0x1302, 1).Append(0xC02F, 1).Append(0x00FF, 1);
    EXPECT_EQ(ToHex(suites.toByteArray()), "00061302c02f00ff");
}
