/*
 * Checks the certificate decoder and encoder against two outside readers, openssl and
 * python3-cryptography, which the tests run as commands. A typical test takes DER bytes, decodes
 * them into a CCertificate, compares its members or a one-line summary with what the other reader
 * says, and then expects encoding to give the same bytes again. The refusal tests patch a good
 * certificate in place, so they first assert the header sizes that their fixed offsets rely on.
 * Tests share no state: each builds its own certificates, and a log capture has to exist before
 * the Decode whose messages it counts.
 */
#include "common/crypto/X509Certificate.h"

#include "tests/base/LogCapture.h"
#include "tests/crypto/X509TestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <sstream>

using namespace x509kit;

namespace
{
// The bytes of a decoded certificate written again.
CByteArray Reencoded(X509::CCertificate& cert)
{
    CByteArray out;
    // EXPECT and not ASSERT, because the fatal macros of gtest only work in functions that return
    // void. After a failed Encode the caller still gets whatever is in the array, and its own
    // comparison then fails as well.
    EXPECT_TRUE(cert.Encode(out));
    return out;
}

// Published certificates that both readers take, with or without extensions,
// one attribute per relative name.
const std::vector<std::string> kPublished = {"v1_cert.pem",
                                             "utf8-dnsname.pem",
                                             "wildcard_san.pem",
                                             "bigoid.pem",
                                             "custom/all_key_usages.pem",
                                             "custom/san_email_dns_ip_dirname_uri.pem",
                                             "custom/post2000utctime.pem",
                                             "custom/negative_serial.pem",
                                             "custom/extended_key_usage.pem",
                                             "custom/bc_path_length_zero.pem",
                                             "custom/bad_country.pem"};
} // namespace

TEST(X509CertificateTest, DecodesOpensslCertificatesAsPythonReadsThem)
{
    std::vector<CByteArray> ders;
    for (const char* name : {"ca", "p256", "p384"})
        ders.push_back(Openssl(name));
    // Reference gives one line for each certificate, in the order of the input. The size is
    // asserted before the loop because expected[i] would otherwise be read past its end when
    // python stops early.
    const std::vector<std::string> expected = Reference("read", ders);
    ASSERT_EQ(expected.size(), ders.size());
    for (size_t i = 0; i < ders.size(); ++i)
    {
        X509::CCertificate cert;
        ASSERT_TRUE(cert.Decode(ders[i])) << i;
        EXPECT_EQ(Line(cert), expected[i]);
        EXPECT_TRUE(cert.keyPair.IsValid());
        // Compared as hex text, so that a failure prints readable bytes of both sides.
        EXPECT_EQ(ToHex(Reencoded(cert)), ToHex(ders[i]));
    }
}

TEST(X509CertificateTest, DecodesPublishedCertificatesAsPythonReadsThem)
{
    std::vector<CByteArray> ders;
    for (const std::string& file : kPublished)
        ders.push_back(FileDer(VectorPath(file)));
    const std::vector<std::string> expected = Reference("read", ders);
    ASSERT_EQ(expected.size(), ders.size());
    for (size_t i = 0; i < ders.size(); ++i)
    {
        // Names the file in the message of a failure inside the loop, where the index alone would
        // say little.
        SCOPED_TRACE(kPublished[i]);
        X509::CCertificate cert;
        ASSERT_TRUE(cert.Decode(ders[i]));
        EXPECT_EQ(Line(cert), expected[i]);
        EXPECT_EQ(ToHex(Reencoded(cert)), ToHex(ders[i]));
    }
}

// Every certificate of the custom folder that python3-cryptography reads: the
// same members and the same bytes again, but for the listed ones. Files it
// refuses (CRLs, broken extensions) must not upset the decoder either.
TEST(X509CertificateTest, DecodesEveryCustomCertificateAsPythonReadsIt)
{
    // Keys of kinds that neither key import accepts.
    const std::set<std::string> refused = {"dsa_selfsigned_ca.pem", "rsa_pss.pem", "rsa_pss_cert.pem"};
    // Both lists grow together, after the size check, so files[i] stays the name of ders[i] even
    // when a file is left out.
    std::vector<std::string> files;
    std::vector<CByteArray> ders;
    for (const std::string& file : derkit::FilesOf(VectorPath("custom"), {".pem", ".der"}))
    {
        const CByteArray der = FileDer(file);
        // A CRL of 10000 entries, the one file beyond a command line.
        if (der.count > 20000)
            continue;
        // The base name, which is what the refused set holds. Without a slash rfind gives npos,
        // and npos + 1 is 0, so the whole name is kept.
        files.push_back(file.substr(file.rfind('/') + 1));
        ders.push_back(der);
    }
    const std::vector<std::string> expected = Reference("read", ders);
    ASSERT_EQ(expected.size(), ders.size());
    int compared = 0;
    for (size_t i = 0; i < ders.size(); ++i)
    {
        SCOPED_TRACE(files[i]);
        X509::CCertificate cert;
        // Decode runs before the look at python's answer on purpose: a file that python refuses
        // must still go through the decoder, with either result, without a crash.
        const bool decoded = cert.Decode(ders[i]);
        // The six characters of "error " mark a file that python could not read, so there is
        // nothing to compare it with.
        if (expected[i].compare(0, 6, "error ") == 0)
            continue;
        // Checked both ways: a listed file that starts to decode fails here just like an unlisted
        // one that stops decoding, so the set has to follow the key import.
        EXPECT_EQ(decoded, refused.count(files[i]) == 0);
        if (!decoded)
            continue;
        EXPECT_EQ(Line(cert), expected[i]);
        EXPECT_EQ(ToHex(Reencoded(cert)), ToHex(ders[i]));
        ++compared;
    }
    // Guards against a loop that compares nothing, for instance with an empty folder or with
    // python answering "error" for nearly every file. Without it the test would pass in silence.
    EXPECT_GT(compared, 50);
}

namespace
{
// Makes a certificate whose notAfter is the stamp, written as YYYYMMDDHHMMSS. Its notBefore is
// 19500101000000, as KeepsTheTimeFormsItRead checks.
CByteArray Dated(const std::string& stamp)
{
    return Hex(keykit::Output("/usr/bin/python3 " LW_TEST_DATA_DIR "/x509_reference.py dated " + stamp));
}

// The offset of the first time element (notBefore) of a certificate.
unsigned NotBeforeAt(const CByteArray& der)
{
    for (unsigned i = 0; i + 1 < der.count; ++i)
        if (der.data[i] == 0x30 && (der.data[i + 2] == 0x17 || der.data[i + 2] == 0x18))
            return i + 2;
    // Offset 0 is the outer SEQUENCE itself, so it can't be mistaken for a time element. The
    // caller's check for tag 0x17 at the returned offset then stops the test.
    return 0;
}
} // namespace

namespace
{
// The dated certificates end with the key: a unique identifier goes after it.
CByteArray WithUniqueIdentifier(unsigned char tag)
{
    const CByteArray der = Dated("20300101000000");
    // The offsets below hold only for these two header forms: the outer header is 30 82 and two
    // length octets (bytes 0 to 3), the signed part's is 30 81 and one octet (bytes 4 to 6). The
    // contents of the signed part therefore start at byte 7.
    EXPECT_EQ(der.data[1], 0x82);
    EXPECT_EQ(der.data[5], 0x81);
    const unsigned end = 7 + der.data[6];
    CByteArray out = der.Left(end);
    // An implicitly tagged BIT STRING of two content octets: 0 unused bits, then the one byte ab.
    // Tag 0x81 is the issuer's identifier [1], 0x82 the subject's [2].
    const unsigned char id[] = {tag, 2, 0, 0xab};
    out.Append(id, 4);
    out.Append(der.Right(der.count - end), 0);
    // Both enclosing lengths grow by the four inserted bytes. The outer one may carry into its
    // high octet, 0x01fe becoming 0x0202 for example, so both octets are written again.
    const unsigned outer = der.data[2] * 256u + der.data[3] + 4;
    out.data[2] = static_cast<unsigned char>(outer >> 8);
    out.data[3] = static_cast<unsigned char>(outer);
    // One octet has to hold the new length, so the signed part may have at most 251 bytes of
    // contents before the insertion.
    out.data[6] = static_cast<unsigned char>(der.data[6] + 4);
    return out;
}
} // namespace

TEST(X509CertificateTest, RefusesVersion2AndUniqueIdentifiersWithALogLine)
{
    CByteArray version2 = Openssl("p256");
    // Skips 16 hex digits, the two four-byte headers, and leaves bytes 8 to 12: the [0] wrapper a0
    // 03 and the INTEGER 02 01 02. Byte 12 is thus the version value itself, where 0 stands for
    // version 1, 1 for version 2 and 2 for version 3.
    ASSERT_EQ(ToHex(version2.Left(13)).substr(16), "a003020102");
    version2.data[12] = 0x01;
    const CByteArray inputs[] = {version2, WithUniqueIdentifier(0x81), WithUniqueIdentifier(0x82)};
    // Only the two unique identifier inputs go to python, so python[0] belongs to inputs[1] and
    // python[1] to inputs[2].
    const std::vector<std::string> python = Reference("read", {inputs[1], inputs[2]});
    ASSERT_EQ(python.size(), 2u);
    // python3-cryptography reads the unique identifiers: the bytes are a certificate.
    EXPECT_EQ(python[0].substr(0, 2), "v2");
    EXPECT_EQ(python[1].substr(0, 2), "v2");
    // An attribute of that name in a subject is no unique identifier.
    const CByteArray attribute = FileDer(VectorPath("unique_identifier.pem"));
    X509::CCertificate named;
    ASSERT_TRUE(named.Decode(attribute));
    EXPECT_EQ(ToHex(Reencoded(named)), ToHex(attribute));
    for (const CByteArray& der : inputs)
    {
        // A new capture for each input, so the count of 1 below is for this Decode alone and also
        // fails when the line is logged twice.
        keykit::CCapturedLog log;
        X509::CCertificate cert;
        EXPECT_FALSE(cert.Decode(der));
        EXPECT_EQ(log.Count("Unsupported certificate format"), 1);
    }
}

TEST(X509CertificateTest, ReadsVersion1AndVersion3WithoutExtensions)
{
    X509::CCertificate v1(FileDer(VectorPath("v1_cert.pem")));
    // The member holds the coded value, one less than the version's name: 0 for version 1, whose
    // DER has no version field at all, and 2 for version 3.
    EXPECT_EQ(v1.version, 0);
    EXPECT_EQ(v1.extensions.extensions.count, 0u);
    EXPECT_TRUE(v1.keyPair.IsValid());
    X509::CCertificate bare(FileDer(VectorPath("custom/bad_country.pem")));
    EXPECT_EQ(bare.version, 2);
    EXPECT_EQ(bare.extensions.extensions.count, 0u);
    EXPECT_TRUE(bare.keyPair.IsValid());
}

TEST(X509CertificateTest, GivesTheKeyOfEachKind)
{
    // The two curves share key type 2 and differ only in the algorithm id, 1205 for p256 and 1206
    // for p384. Code that looks at the type alone can't tell them apart.
    const struct SCase
    {
        const char* name;
        int type;
        int id;
    } cases[] = {{"ca", 1, 1100}, {"p256", 2, 1205}, {"p384", 2, 1206}};
    for (const SCase& c : cases)
    {
        X509::CCertificate cert(Openssl(c.name));
        EXPECT_EQ(cert.keyPair.GetKeyType(), c.type) << c.name;
        EXPECT_EQ(cert.keyPair.GetAlgorithmId(), c.id) << c.name;
    }
}

TEST(X509CertificateTest, SignedPartIsWhatPythonSigns)
{
    std::vector<CByteArray> ders = {Openssl("ca"), Openssl("p384"), FileDer(VectorPath("v1_cert.pem"))};
    const std::vector<std::string> expected = Reference("tbs", ders);
    ASSERT_EQ(expected.size(), ders.size());
    for (size_t i = 0; i < ders.size(); ++i)
    {
        X509::CCertificate cert(ders[i]);
        const CByteArray tbs = cert.GetToBeSigned();
        // These bytes are the input of the signature, so a difference of one byte would make every
        // verification fail. They include the signed part's own SEQUENCE header.
        EXPECT_EQ(ToHex(tbs), expected[i]);
        // The whole is the signed part, then the two members after it.
        const CByteArray contents = ders[i].Right(ders[i].count - 4);
        EXPECT_EQ(ToHex(contents),
                  ToHex(tbs) + ToHex(cert.signatureAlgorithm.toDer()) + ToHex(cert.signature.toDer()));
        // Eight hex digits are the signed part's own four-byte header. A version 3 certificate
        // goes on with the version field a0 03 02 01 02, while a version 1 certificate starts
        // directly with its serial number.
        EXPECT_EQ(ToHex(tbs).substr(8, 10) == "a003020102", cert.version == 2);
    }
}

TEST(X509CertificateTest, WritesTheSerialNumberAsAnInteger)
{
    // The values sit around the sign bit: 127 fits in one octet as 02 01 7f, but 128 needs a
    // leading zero, 02 02 00 80, or it would read as negative. 0 still takes one content octet, 02
    // 01 00.
    for (long long n : {0LL, 1LL, 127LL, 128LL, 256LL, 0x7fffffffffffLL})
    {
        X509::CCertificate cert;
        cert.serialNumber = CLint(n);
        EXPECT_EQ(ToHex(cert.GetSerialNumberDer()),
                  ToHex(derkit::GenConf("asn1=INTEGER:" + std::to_string(n) + "\n")))
            << n;
    }
}

TEST(X509CertificateTest, KeepsTheTimeFormsItRead)
{
    const struct SCase
    {
        const char* stamp;
        int year;
        int kind;
    } cases[] = {{"20491231235959", 2049, 1}, {"20500101000000", 2050, 2}};
    for (const SCase& c : cases)
    {
        const CByteArray der = Dated(c.stamp);
        X509::CCertificate cert;
        ASSERT_TRUE(cert.Decode(der)) << c.stamp;
        EXPECT_EQ(Stamp(cert.validTo), c.stamp);
        EXPECT_EQ(cert.validTo.year, c.year);
        EXPECT_EQ(cert.validTo.GetAsn1Kind(), c.kind);
        // The other end of the UTCTime range: the year digits 50 must become 1950 and not 2050.
        EXPECT_EQ(Stamp(cert.validFrom), "19500101000000");
        EXPECT_EQ(cert.validFrom.GetAsn1Kind(), 1);
        EXPECT_EQ(ToHex(Reencoded(cert)), ToHex(der));
    }
}

// A year a UTCTime cannot hold is written as GeneralizedTime, on a decoded
// certificate and on a new one alike.
TEST(X509CertificateTest, WritesYearsBeyondUtcTimeAsGeneralizedTime)
{
    // One key, generated outside the loops, serves both new certificates.
    CKeyPair key;
    ASSERT_TRUE(key.GenerateECC(1205));
    const struct SCase
    {
        int year, month, day, hour, minute, second;
        const char* openssl;
    } cases[] = {{2049, 12, 31, 23, 59, 59, "notAfter=Dec 31 23:59:59 2049 GMT"},
                 {2050, 1, 1, 0, 0, 0, "notAfter=Jan  1 00:00:00 2050 GMT"}};
    for (const SCase& c : cases)
        for (bool created : {false, true})
        {
            SCOPED_TRACE(c.openssl + std::string(created ? " new" : " decoded"));
            X509::CCertificate cert;
            if (created)
            {
                cert.keyPair = key;
                ASSERT_TRUE(cert.Create(nullptr, 3, CString("DE"), CString("O"), CString("cn"), CString(),
                                        CString(), 102));
            }
            else
                ASSERT_TRUE(cert.Decode(Dated("20300101000000")));
            // The starting form is UTCTime in both branches. A GeneralizedTime in the output of
            // the 2050 case therefore comes from the new year and not from a form that was there
            // already.
            ASSERT_EQ(cert.validTo.GetAsn1Kind(), 1);
            cert.validTo = CDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second, false);
            const CByteArray der = Reencoded(cert);
            hashkit::CTempDir dir;
            const std::string file =
                dir.Write("c.der", std::vector<unsigned char>(der.data, der.data + der.count));
            EXPECT_EQ(keykit::Output("openssl x509 -inform DER -in " + file + " -noout -enddate"), c.openssl);
            // The script's line gives the year of notBefore first. Skipping five characters, four
            // digits and a separator, leaves the year of notAfter.
            EXPECT_EQ(Last(Reference("years", {der})).substr(5), std::to_string(c.year));
            const std::string parsed = derkit::Asn1Parse(der);
            // For 2049 the text includes the value, because notBefore can be a UTCTIME too and
            // would satisfy a search for the tag name alone.
            EXPECT_NE(parsed.find(c.year == 2050 ? "GENERALIZEDTIME" : "UTCTIME           :491231235959Z"),
                      std::string::npos);
        }
}

TEST(X509CertificateTest, RefusesTimesThatAreNoTimes)
{
    const CByteArray der = Dated("20300101000000");
    const unsigned at = NotBeforeAt(der);
    ASSERT_EQ(der.data[at], 0x17);
    // 13 is the length of YYMMDDHHMMSSZ. Each text below has exactly 13 characters as well, so it
    // can be copied over the old one without touching a length.
    ASSERT_EQ(der.data[at + 1], 13);
    const struct SCase
    {
        int tag;
        const char* text;
    } cases[] = {{0x17, "000000000000Z"}, {0x17, "ABCDEFGHIJKLZ"}, {0x17, "241301000000Z"},
                 {0x17, "2401010000001"}, {0x18, "240101000000Z"}, {0x04, "240101000000Z"},
                 {0x17, "24010100000\nZ"}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        CByteArray bad = der;
        bad.data[at] = static_cast<unsigned char>(c.tag);
        memcpy(bad.data + at + 2, c.text, 13);
        X509::CCertificate cert;
        EXPECT_FALSE(cert.Decode(bad));
    }
    // An empty notBefore: 13 bytes less, and every length around it shorter.
    ASSERT_EQ(der.data[1], 0x82);
    ASSERT_EQ(der.data[5], 0x81);
    // Keeps everything up to and including the time's tag, writes a length of 0 and goes on at +
    // 15, behind the old two-byte header and its 13 characters.
    CByteArray empty = der.Left(at + 1);
    empty.Append(static_cast<unsigned char>(0), 1);
    empty.Append(der.Right(der.count - at - 15), 0);
    // Three lengths enclose the time: the outer one in bytes 2 and 3, the signed part's in byte 6
    // and the validity's just before the time's tag. If one were left as it was, the certificate
    // would be refused for that length and not for the empty time.
    const unsigned outer = der.data[2] * 256u + der.data[3] - 13;
    empty.data[2] = static_cast<unsigned char>(outer >> 8);
    empty.data[3] = static_cast<unsigned char>(outer);
    empty.data[6] = static_cast<unsigned char>(der.data[6] - 13);
    empty.data[at - 1] = static_cast<unsigned char>(der.data[at - 1] - 13);
    EXPECT_NE(Last(Reference("read", {empty})).substr(0, 2), "v2");
    X509::CCertificate cert;
    EXPECT_FALSE(cert.Decode(empty));
}

TEST(X509CertificateTest, ClearKeepsTheNamesAndTheSignature)
{
    X509::CCertificate cert(Openssl("p384"));
    // Clear is no full reset: serial number, key, extensions and dates go, but subject, issuer and
    // signature stay. Code that reuses a cleared object has to set those itself, or it carries
    // over the old ones.
    cert.Clear();
    EXPECT_EQ(cert.version, 2);
    EXPECT_TRUE(cert.serialNumber.IsZero());
    EXPECT_FALSE(cert.keyPair.IsValid());
    EXPECT_EQ(cert.extensions.extensions.count, 0u);
    EXPECT_EQ(cert.validTo.year, 0);
    EXPECT_EQ(TextOf(cert.subject.GetAttribute(CString("2.5.4.3"))), "p384.example");
    EXPECT_EQ(TextOf(cert.issuer.GetAttribute(CString("2.5.4.3"))), "Test CA");
    EXPECT_NE(cert.signature.GetBits().count, 0u);
}

TEST(X509CertificateTest, SurvivesCutsAndBitFlips)
{
    const CByteArray der = Openssl("p256");
    // Starts with no bytes at all. Every shorter piece must be refused, since the outer length
    // then claims more bytes than there are.
    for (unsigned n = 0; n < der.count; ++n)
    {
        X509::CCertificate cert;
        EXPECT_FALSE(cert.Decode(der.Left(n))) << n;
    }
    // The seed is fixed, so a failing run can be repeated with the same flips.
    std::mt19937 rng(78);
    for (unsigned i = 0; i < der.count; ++i)
    {
        CByteArray flipped = der;
        // One bit in each byte position, chosen by the generator. Some flips, such as one inside
        // the signature's bits, still leave a readable certificate, so neither result is an error.
        // The point is that Decode, and GetToBeSigned after it, get through without a crash.
        flipped.data[i] ^= static_cast<unsigned char>(1u << (rng() % 8));
        X509::CCertificate cert;
        if (cert.Decode(flipped))
            cert.GetToBeSigned();
    }
}

// An extension value nested deeper than the decoder explores stays its bytes.
TEST(X509CertificateTest, KeepsADeeplyNestedExtensionValue)
{
    // Starts from a NULL and wraps it in 64 SEQUENCEs. The first 63 add two bytes each, which
    // gives 2 + 126 = 128. The last needs the long length form 81 80, adds three bytes and makes
    // 131.
    CByteArray nested = Hex("0500");
    for (int level = 0; level < 64; ++level)
    {
        CByteArray outer = Hex("30");
        outer.Append(static_cast<unsigned char>(nested.count < 128 ? nested.count : 0x81), 1);
        if (nested.count >= 128)
            outer.Append(static_cast<unsigned char>(nested.count), 1);
        outer.Append(nested, 0);
        nested = outer;
    }
    // The 0x81 form has a single length octet, so the wrapping above is only correct for values
    // below 256 bytes.
    ASSERT_LT(nested.count, 256u);
    X509::CCertificate cert(Openssl("p256"));
    X509::CExtension deep;
    deep.identifier.SetText(CString("1.3.6.1.4.1.99999.1"));
    deep.value = nested;
    cert.extensions.Add(deep);
    const CByteArray der = Reencoded(cert);
    X509::CCertificate again;
    ASSERT_TRUE(again.Decode(der));
    ASSERT_NE(again.extensions.Find(CString("1.3.6.1.4.1.99999.1")), nullptr);
    EXPECT_EQ(ToHex(again.extensions.Find(CString("1.3.6.1.4.1.99999.1"))->value), ToHex(nested));
    EXPECT_EQ(ToHex(Reencoded(again)), ToHex(der));
}

namespace
{
// The offset of the element that the child indices lead to from the outer SEQUENCE, and the
// offset of its length octets.
struct STlv
{
    unsigned at = 0;
    unsigned length = 0; // where the length octets start
    unsigned contents = 0;
    unsigned size = 0; // of the contents
};

// Walks down from the outer SEQUENCE: for each index it enters the contents, steps over that many
// siblings and stays at the next one. In a version 3 certificate {0, 2} enters the signed part,
// passes version and serial number and ends at the signature algorithm. An empty path gives the
// outer SEQUENCE. The path must exist in the given certificate, and tags are taken as one octet.
STlv TlvAt(const CByteArray& der, const std::vector<unsigned>& path)
{
    auto read = [&der](unsigned at)
    {
        STlv tlv;
        tlv.at = at;
        tlv.length = at + 1;
        unsigned first = der.data[tlv.length];
        // Below 0x80 the octet is the length itself; from there on its low seven bits count the
        // length octets that follow. For 30 82 01 2c that is two octets, a size of 300, and
        // contents that start four bytes after the tag.
        unsigned octets = first < 0x80 ? 0 : first & 0x7F;
        tlv.size = octets ? 0 : first;
        for (unsigned i = 0; i < octets; ++i)
            tlv.size = tlv.size << 8 | der.data[tlv.length + 1 + i];
        tlv.contents = tlv.length + 1 + octets;
        return tlv;
    };
    STlv tlv = read(0);
    for (unsigned index : path)
    {
        STlv child = read(tlv.contents);
        for (unsigned i = 0; i < index; ++i)
            child = read(child.contents + child.size);
        tlv = child;
    }
    return tlv;
}

struct SMutation
{
    const char* what;
    std::vector<unsigned> path; // child indices from the outer SEQUENCE
    int tag;                    // the new identifier octet; -1 keeps it
    int lengthDelta;            // added to a one-octet length
    bool tlvsBroken;            // no reading of the TLVs alone takes it either
};

// In the paths the first index picks the signed part (0), the signature algorithm (1) or the
// signature (2). Under the signed part of a version 3 certificate, 7 is the [3] wrapper, so {0, 7,
// 0} is the extension list inside it. Tag 0x3D is the constructed bit 0x20 plus the number 29, and
// 0x10 is a SEQUENCE without that bit.
const SMutation kMutations[] = {
    {"TBS signature algorithm tagged [UNIVERSAL 29]", {0, 2}, 0x3D, 0, false},
    {"TBS signature algorithm tagged SET", {0, 2}, 0x31, 0, false},
    {"TBS signature algorithm primitive", {0, 2}, 0x10, 0, false},
    {"serial number tagged ENUMERATED", {0, 1}, 0x0A, 0, false},
    {"issuer tagged SET", {0, 3}, 0x31, 0, false},
    {"validity tagged [UNIVERSAL 29]", {0, 4}, 0x3D, 0, false},
    {"subject attribute tagged [UNIVERSAL 29]", {0, 5, 0, 0}, 0x3D, 0, false},
    {"extension list tagged SET", {0, 7, 0}, 0x31, 0, false},
    {"extension tagged [UNIVERSAL 29]", {0, 7, 0, 0}, 0x3D, 0, false},
    {"signature algorithm tagged SET", {1}, 0x31, 0, false},
    {"signature tagged OCTET STRING", {2}, 0x04, 0, false},
    // The OID runs over what follows it in its SEQUENCE (the NULL of an RSA signature) or
    // past the SEQUENCE's end (ECDSA, no parameters).
    {"TBS signature algorithm OID one octet longer", {0, 2, 0}, -1, 1, true},
    {"extension OID two octets longer, over the value's header", {0, 7, 0, 0, 0}, -1, 2, false},
};

// gtest finds this by the argument's namespace and prints the text for a failing parameter.
// Without it the message would show the raw bytes of the struct.
void PrintTo(const SMutation& m, std::ostream* os)
{
    *os << m.what;
}

// openssl x509 reads the certificate's structure; asn1parse only the TLVs, whatever their tags.
bool OpensslTakes(const CByteArray& der, const char* command = "x509 -noout")
{
    hashkit::CTempDir dir;
    const std::string file =
        dir.Write("cert.der", std::vector<unsigned char>(der.data, der.data + der.count));
    // Only the exit status counts, 0 meaning that openssl took the input. Its messages are dropped
    // because refusals are expected here.
    return std::system(("openssl " + std::string(command) + " -inform DER -in " + file + " >/dev/null 2>&1")
                           .c_str()) == 0;
}

class X509MutationTest : public testing::TestWithParam<SMutation>
{
};
} // namespace

// Changes of a real certificate's tags and lengths: what openssl refuses the decoder refuses
// too, with a reason, instead of decoding something that writes other bytes than it read.
TEST_P(X509MutationTest, RefusesWhatOpensslRefuses)
{
    const SMutation& m = GetParam();
    for (const char* name : {"ca", "p256", "p384"})
    {
        SCOPED_TRACE(name);
        const CByteArray der = Openssl(name);
        // The offsets come from the unchanged certificate, since a changed tag or length could
        // lead the walk astray.
        const STlv tlv = TlvAt(der, m.path);
        CByteArray changed = der;
        if (m.tag >= 0)
            changed.data[tlv.at] = static_cast<unsigned char>(m.tag);
        if (m.lengthDelta)
        {
            // The sum has to stay below 0x80. From there on the octet would mean a long form
            // length, which is a different change from the one the table describes.
            ASSERT_LT(der.data[tlv.length] + m.lengthDelta, 0x80);
            changed.data[tlv.length] = static_cast<unsigned char>(der.data[tlv.length] + m.lengthDelta);
        }
        // Makes sure the starting certificate is good, so that a refusal below can only come from
        // the change.
        ASSERT_TRUE(OpensslTakes(der));
        // Where the change still makes a certificate (an extension OID that takes in the
        // value's header leaves an unknown extension), it is read and written back as it is.
        const bool valid = OpensslTakes(changed);
        if (m.tlvsBroken)
            EXPECT_FALSE(OpensslTakes(changed, "asn1parse"));
        CLogCapture log;
        X509::CCertificate cert;
        const bool decoded = cert.Decode(changed);
        // openssl's verdict decides here and not a flag in the table, because the same change can
        // leave a readable certificate for one key kind and not for another.
        EXPECT_EQ(decoded, valid) << TextOf(cert.GetError());
        if (decoded)
        {
            EXPECT_EQ(ToHex(Reencoded(cert)), ToHex(changed));
            continue;
        }
        EXPECT_TRUE(CLogCapture::ContainsAll({"Decoding failed", TextOf(cert.GetError())}))
            << TextOf(cert.GetError());
        EXPECT_FALSE(cert.GetError().IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, X509MutationTest, testing::ValuesIn(kMutations));

// Certificates of each key kind, with extensions, decode and are written back byte for byte.
TEST(X509CertificateTest, WritesBackExactlyTheBytesItRead)
{
    hashkit::CTempDir dir;
    const std::string run = "cd " + dir.Path() + " && ";
    const std::string ext = " -addext 'subjectAltName=DNS:kart.example,IP:10.1.2.3' "
                            "-addext 'keyUsage=critical,digitalSignature,keyEncipherment' "
                            "-addext 'extendedKeyUsage=serverAuth,clientAuth' 2>/dev/null";
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {"rsa2048", "-newkey rsa:2048"},
        {"rsa3072", "-newkey rsa:3072 -sha384"},
        {"p256", "-newkey ec -pkeyopt ec_paramgen_curve:P-256"},
        {"p384", "-newkey ec -pkeyopt ec_paramgen_curve:P-384 -sha384"},
        {"p521", "-newkey ec -pkeyopt ec_paramgen_curve:P-521 -sha512"},
    };
    // The three kit certificates go through the same checks as the ones made below, which differ
    // from each other in key kind, curve or size, and digest.
    std::vector<CByteArray> ders = {Openssl("ca"), Openssl("p256"), Openssl("p384")};
    for (const auto& kind : kinds)
    {
        // Each kind gets its own file names, so the runs can share the one directory. The
        // directory object lives to the end of the test and has to outlast the reading of the
        // files.
        hashkit::RunCommand(run + "openssl req -x509 " + kind.second + " -nodes -keyout " + kind.first +
                            ".key -out " + kind.first + ".der -outform DER -days 10 -subj '/C=DE/O=Kart/CN=" +
                            kind.first + ".example'" + ext);
        ders.push_back(hashkit::Bytes(derkit::FileBytes(dir.Path() + "/" + kind.first + ".der")));
    }
    for (const CByteArray& der : ders)
    {
        // Stops at an empty input, which would say nothing about the decoder. The error text of
        // openssl req is dropped, so this is also where a failed run can show.
        ASSERT_GT(der.count, 0u);
        ASSERT_TRUE(OpensslTakes(der));
        X509::CCertificate cert;
        ASSERT_TRUE(cert.Decode(der)) << TextOf(cert.GetError());
        EXPECT_TRUE(cert.GetError().IsEmpty());
        EXPECT_TRUE(cert.keyPair.IsValid());
        EXPECT_GE(cert.extensions.extensions.count, 1u);
        EXPECT_EQ(ToHex(Reencoded(cert)), ToHex(der));
        // The second way to the bytes, toDer, has to agree with Encode.
        EXPECT_EQ(ToHex(cert.toDer()), ToHex(der));
    }
}

namespace
{
// The names go to the script in the order of the table and its answers are read back in that
// order, so a name must be one that the script knows.
struct SForm
{
    const char* mutation; // a rewrite of data/der_mutations.py
    bool der;             // still DER: the decoder takes it
};

// One rewrite per rule of DER, each of a certificate that is otherwise the same; the two
// that stay DER show that the rewrite alone is no reason to refuse.
const SForm kForms[] = {
    {"same", true},
    {"version-1", true},
    {"set-in-order", true},
    {"negative-integer", true},
    {"short-length-in-long-form", false},
    {"length-with-leading-zero", false},
    {"indefinite-length", false},
    {"boolean-01-critical", false},
    {"boolean-01-in-extension-value", false},
    {"default-critical-false", false},
    {"version-1-written-out", false},
    {"set-out-of-order", false},
    {"integer-with-leading-00", false},
    {"integer-with-leading-ff", false},
    {"key-integer-with-leading-00", false},
    {"bit-string-unused-bit-set", false},
    {"tag-in-long-form", false},
    {"null-with-contents", false},
    {"constructed-octet-string", false},
    {"oid-arc-with-leading-zero-group", false},
};
} // namespace

// The signature is over the DER bytes: a certificate whose fields are in any other form is
// refused, with the reason in the log; openssl asn1parse still reads every rewrite as BER.
TEST(X509CertificateTest, RefusesEveryFormThatIsNotDer)
{
    hashkit::CTempDir dir;
    // A minimal configuration that names no extension section of its own. The extensions the test
    // wants are asked for with -addext.
    const std::string config = "[req]\ndistinguished_name=dn\n[dn]\n";
    dir.Write("req.cnf", std::vector<unsigned char>(config.begin(), config.end()));
    // The result holds critical flags, a BOOLEAN inside an extension value (CA:true) and the
    // INTEGERs of an RSA key, so there is an element for each of those rewrites to work on.
    hashkit::RunCommand("cd " + dir.Path() +
                        " && openssl req -x509 -config req.cnf -newkey rsa:2048 -nodes -keyout k.pem -out c.der "
                        "-outform DER -days 3 -subj '/C=DE/CN=forms.example' "
                        "-addext 'basicConstraints=critical,CA:true' -addext 'keyUsage=critical,keyCertSign' "
                        "-addext 'subjectKeyIdentifier=hash' 2>/dev/null");
    const CByteArray der = hashkit::Bytes(derkit::FileBytes(dir.Path() + "/c.der"));
    ASSERT_GT(der.count, 0u);
    const std::string hex = ToHex(der);
    dir.Write("c.hex", std::vector<unsigned char>(hex.begin(), hex.end()));
    std::string names;
    for (const SForm& form : kForms)
        names += std::string(" ") + form.mutation;
    std::istringstream lines(keykit::Output("/usr/bin/python3 " LW_TEST_DATA_DIR "/der_mutations.py" + names +
                                            " < " + dir.Path() + "/c.hex"));
    for (const SForm& form : kForms)
    {
        SCOPED_TRACE(form.mutation);
        std::string name, rewritten;
        lines >> name >> rewritten;
        // Keeps the lines in step with the table. If the script left one out, the following
        // results would otherwise be held against the wrong rule.
        ASSERT_EQ(name, form.mutation);
        const CByteArray bytes = Hex(rewritten);
        // "same" proves that the way through the script alone changes nothing. Every other rewrite
        // must differ from the input, or its verdict would be about the unchanged certificate. The
        // comparison is between texts, so the script has to write hex digits in the same case as
        // ToHex.
        if (std::string(form.mutation) == "same")
            ASSERT_EQ(rewritten, hex);
        else
            ASSERT_NE(rewritten, hex);
        EXPECT_TRUE(OpensslTakes(bytes, "asn1parse"));
        CLogCapture log;
        X509::CCertificate cert;
        const bool decoded = cert.Decode(bytes);
        EXPECT_EQ(decoded, form.der) << TextOf(cert.GetError());
        if (decoded)
        {
            EXPECT_EQ(ToHex(Reencoded(cert)), rewritten);
            continue;
        }
        EXPECT_FALSE(cert.GetError().IsEmpty());
        EXPECT_TRUE(CLogCapture::ContainsAll({"Decoding failed", TextOf(cert.GetError())}))
            << TextOf(cert.GetError());
    }
}
