/*
 * Builds certificates with CCertificate::Create and compares them with what outside tools make of
 * them. Make sets the key pair and creates the certificate, Der encodes it, and the bytes go to
 * openssl for a chain check or to Reference for signatures and fields, while GenConf supplies the
 * expected DER of single extensions. An issuer signs with its own private key, so chains are built
 * from the root downwards and the issuer's object must still exist when the next certificate is
 * made.
 */
#include "common/crypto/X509Certificate.h"

#include "tests/crypto/X509TestKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace x509kit;
using derkit::GenConf;

namespace
{
// The test owns each certificate; issuers are handed to Create as plain pointers and stay with
// their owner.
typedef std::unique_ptr<X509::CCertificate> Certificate;

// RSA-2048 keys from openssl, made once per run: root, intermediate, entity.
CKeyPair RsaKey(unsigned n = 0)
{
    // The DER lives as long as the process, because making RSA keys is slow. The list grows up to
    // the index asked for, so RsaKey(2) as the first call makes three keys, and a later RsaKey(0)
    // gives the first of them again. Different indexes give different keys.
    static std::vector<CByteArray> made;
    while (made.size() <= n)
        made.push_back(keykit::DerFrom("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 "
                                       "-outform DER 2>/dev/null"));
    CKeyPair key;
    EXPECT_TRUE(key.Import(made[n]));
    return key;
}

// Makes a new key on each call, unlike RsaKey, so a test that needs one key in several
// certificates has to keep the result.
CKeyPair EcKey()
{
    CKeyPair key;
    EXPECT_TRUE(key.GenerateECC(1205));
    return key;
}

// A null issuer gives a self-signed certificate. The tests use kind 1 for a root, 2 for an
// intermediate, 3 for a server and 4 for a client.
Certificate Make(X509::CCertificate* issuer, unsigned kind, const CKeyPair& key, const char* cn = "host",
                 const char* eMail = "", const char* dns = "")
{
    Certificate cert(new X509::CCertificate);
    // The key has to be in place before Create, which fails without one, as FailsWithoutAKey
    // shows.
    cert->keyPair = key;
    EXPECT_TRUE(cert->Create(issuer, kind, CString("DE"), CString("Pit Lane"), CString(cn), CString(eMail),
                             CString(dns), 102));
    return cert;
}

CByteArray Der(X509::CCertificate& cert)
{
    CByteArray out;
    EXPECT_TRUE(cert.Encode(out));
    return out;
}

// Returns the text between two bars, counting from 0: in "a|b|c" field 1 starts at 2, the next bar
// is at 3, and the result is "b". For the last field no bar is found and substr runs to the end of
// the line. The line must hold at least n bars.
std::string Field(const std::string& line, int n)
{
    size_t start = 0;
    for (int i = 0; i < n; ++i)
        start = line.find('|', start) + 1;
    return line.substr(start, line.find('|', start) - start);
}

// Gives null when there is no such extension, which the tests use to check for absence. Callers
// that use the result directly rely on the extension being there.
const X509::CExtension* Extension(X509::CCertificate& cert, const char* oid)
{
    return cert.extensions.Find(CString(oid));
}

// openssl verify -x509_strict of a leaf below an authority and an intermediate.
std::string Verify(const CByteArray& root, const CByteArray& intermediate, const CByteArray& leaf)
{
    hashkit::CTempDir dir;
    const std::string d = dir.Path();
    const std::pair<const char*, const CByteArray*> files[] = {
        {"root", &root}, {"mid", &intermediate}, {"leaf", &leaf}};
    for (const auto& file : files)
    {
        dir.Write(std::string(file.first) + ".der",
                  std::vector<unsigned char>(file.second->data, file.second->data + file.second->count));
        // Each file is converted because the verify command below is given PEM files, while Encode
        // writes DER.
        hashkit::RunCommand("openssl x509 -inform DER -in " + d + "/" + file.first + ".der -out " + d + "/" +
                            file.first + ".pem");
    }
    // Only the root is trusted. The intermediate is offered as untrusted, so the leaf passes only
    // if both signatures and the authority extensions hold. Error output is merged in, so a failed
    // comparison shows openssl's reason.
    return keykit::Output(
        "cd " + d + " && openssl verify -x509_strict -CAfile root.pem -untrusted mid.pem leaf.pem 2>&1");
}
} // namespace

// Authorities, an intermediate and both end entities, for RSA and P-256 keys and
// an RSA authority over an EC server: openssl's strict chain check and
// python3-cryptography's signature checks take them, and both read the
// extensions in the order written.
// 0: RSA throughout, 1: P-256 throughout, 2: RSA authorities over P-256 entities.
class X509ChainTest : public testing::TestWithParam<int>
{
};

INSTANTIATE_TEST_SUITE_P(Families, X509ChainTest, testing::Values(0, 1, 2));

TEST_P(X509ChainTest, MakesChainsThatOpensslAndPythonAccept)
{
    // The expected extension identifiers in the order written, with "!" after the critical ones:
    // basic constraints and key usage for authorities. End entities carry the two key identifiers,
    // alternative name, extended usage and a critical key usage.
    const std::string authority = "2.5.29.19!;2.5.29.15!";
    const std::string entity = "2.5.29.35;2.5.29.14;2.5.29.17;2.5.29.37;2.5.29.15!";
    const int family = GetParam();
    {
        const bool rsaAuthority = family != 1;
        Certificate root = Make(nullptr, 1, rsaAuthority ? RsaKey(0) : EcKey(), "Root");
        Certificate mid = Make(root.get(), 2, rsaAuthority ? RsaKey(1) : EcKey(), "Intermediate");
        // Server and client share this key. In family 2 it is a P-256 key below RSA authorities,
        // so the certificate's own key and its signature use different algorithms.
        const CKeyPair leafKey = family == 0 ? RsaKey(2) : EcKey();
        Certificate server = Make(mid.get(), 3, leafKey, "server.example", "", "server.example");
        Certificate client = Make(mid.get(), 4, leafKey, "client", "client@example.org", "");
        const std::vector<CByteArray> ders = {Der(*root), Der(*mid), Der(*server), Der(*client)};

        EXPECT_EQ(Verify(ders[0], ders[1], ders[2]), "leaf.pem: OK");
        EXPECT_EQ(Verify(ders[0], ders[1], ders[3]), "leaf.pem: OK");
        // The input is read in pairs of certificate and issuer: root with itself, intermediate
        // with root, then server and client with the intermediate. Eight inputs give four answers.
        EXPECT_EQ(
            Reference("verify", {ders[0], ders[0], ders[1], ders[0], ders[2], ders[1], ders[3], ders[1]}),
            std::vector<std::string>(4, "ok"));

        const std::vector<std::string> lines = Reference("read", ders);
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(Field(lines[0], 7), "2.5.29.14;" + authority);
        EXPECT_EQ(Field(lines[1], 7), "2.5.29.35;2.5.29.14;" + authority);
        EXPECT_EQ(Field(lines[2], 7), entity);
        EXPECT_EQ(Field(lines[3], 7), entity);
        // Issuer names are the issuer's subject; the subject is C, O, CN.
        EXPECT_EQ(Field(lines[0], 3), Field(lines[0], 4));
        EXPECT_EQ(Field(lines[2], 3), Field(lines[1], 4));
        // Values are in hex: 4445 is "DE" and 506974204c616e65 is "Pit Lane", the fixed country
        // and organisation from Make.
        EXPECT_EQ(Field(lines[2], 4),
                  "2.5.4.6=4445;2.5.4.10=506974204c616e65;2.5.4.3=" + ToHex(hashkit::Text("server.example")));
        // The signing key chooses the algorithm.
        EXPECT_EQ(Field(lines[2], 2), rsaAuthority ? "1.2.840.113549.1.1.11" : "1.2.840.10045.4.3.2");
        // Every authority key identifier is the issuer's subject key identifier.
        for (int i = 1; i < 4; ++i)
        {
            // Certificate 1 is the intermediate under the root; 2 and 3 are the end entities under
            // the intermediate.
            X509::CCertificate& issuer = i == 1 ? *root : *mid;
            X509::CCertificate& cert = i == 1 ? *mid : i == 2 ? *server : *client;
            CAsn1OctetString ski;
            // The subject key identifier is an OCTET STRING inside the extension value, so it is
            // unwrapped first. The authority form holds the same octets in a SEQUENCE under the
            // implicit context tag 0.
            ASSERT_TRUE(ski.Decode(Extension(issuer, "2.5.29.14")->value));
            EXPECT_EQ(ToHex(Extension(cert, "2.5.29.35")->value),
                      ToHex(GenConf("asn1=SEQUENCE:aki\n[aki]\nid=IMPLICIT:0,FORMAT:HEX,OCTETSTRING:" +
                                    ToHex(ski.GetOctets()) + "\n")));
        }
    }
}

TEST(X509CertificateBuilderTest, WritesTheUsagesOfEachKind)
{
    const CKeyPair key = EcKey();
    // Usages are bit numbers of KeyUsage: 5 and 6 sign certificates and revocation lists, 0 is
    // digital signature, 2 to 4 are key encipherment, data encipherment and key agreement. Kinds 0
    // and 5 lie outside the four known ones and get no usages, no purposes and a single day.
    const struct SCase
    {
        unsigned kind;
        const char* usages;
        const char* purposes; // ExtendedKeyUsage, empty: none
        long long days;
    } cases[] = {{1, "5,6", "", 3650},
                 {2, "5,6", "", 3650},
                 {3, "0,2,3,4", "a=OID:1.3.6.1.5.5.7.3.1\n", 3650},
                 {4, "0,2,3,4",
                  "a=OID:1.3.6.1.5.5.7.3.2\nb=OID:1.3.6.1.5.5.7.3.4\nc=OID:1.3.6.1.4.1.311.20.2.2\n", 3650},
                 {0, "", "", 1},
                 {5, "", "", 1}};
    std::vector<Certificate> certs;
    std::vector<CByteArray> ders;
    for (const SCase& c : cases)
    {
        certs.push_back(Make(nullptr, c.kind, key));
        ders.push_back(Der(*certs.back()));
    }
    const std::vector<std::string> lines = Reference("read", ders);
    ASSERT_EQ(lines.size(), ders.size());
    for (size_t i = 0; i < ders.size(); ++i)
    {
        const SCase& c = cases[i];
        SCOPED_TRACE(c.kind);
        X509::CCertificate* cert = certs[i].get();
        const X509::CExtension* usage = Extension(*cert, "2.5.29.15");
        ASSERT_NE(usage, nullptr);
        EXPECT_TRUE(usage->mandatory);
        // Bits count from the top of the first byte, so "5,6" gives 03 02 01 06: one unused bit,
        // then 0000 0110. With no usages the extension is still written, as the empty BIT STRING
        // 03 01 00 with its count of unused bits alone.
        const CByteArray expected =
            *c.usages ? GenConf(std::string("asn1=FORMAT:BITLIST,BITSTRING:") + c.usages + "\n")
                      : Hex("030100");
        EXPECT_EQ(ToHex(usage->value), ToHex(expected));
        const X509::CExtension* purposes = Extension(*cert, "2.5.29.37");
        // Kinds without purposes must have no such extension at all, not one with an empty list.
        EXPECT_EQ(purposes != nullptr, *c.purposes != 0);
        if (purposes)
        {
            EXPECT_FALSE(purposes->mandatory);
            EXPECT_EQ(ToHex(purposes->value),
                      ToHex(GenConf(std::string("asn1=SEQUENCE:p\n[p]\n") + c.purposes)));
        }
        const std::string from = Field(lines[i], 5), to = Field(lines[i], 6);
        // The times arrive as digits without separators, year first and seconds last, and are cut
        // at fixed positions.
        auto epoch = [](const std::string& s)
        {
            return EpochSecondsFromUtcFields(std::stoi(s.substr(0, 4)), std::stoi(s.substr(4, 2)),
                                             std::stoi(s.substr(6, 2)), std::stoi(s.substr(8, 2)),
                                             std::stoi(s.substr(10, 2)), std::stoi(s.substr(12, 2)));
        };
        // The span is exact in seconds, 3650 * 86400 = 315360000, so ten years here means 3650
        // days whatever leap days fall between.
        EXPECT_EQ(epoch(to) - epoch(from), c.days * 86400);
        // A version 3 certificate; the validity as UTCTime, as its years allow.
        EXPECT_EQ(cert->version, 2);
        EXPECT_EQ(cert->validTo.GetAsn1Kind(), 1);
    }
}

TEST(X509CertificateBuilderTest, DrawsPositiveSerialNumbersThatDiffer)
{
    const CKeyPair key = EcKey();
    Certificate root = Make(nullptr, 1, key, "Root");
    // Same issuer, kind, key and names, so the serial number has to tell the two apart; issuer and
    // serial together identify a certificate.
    Certificate a = Make(root.get(), 3, key), b = Make(root.get(), 3, key);
    for (X509::CCertificate* cert : {root.get(), a.get(), b.get()})
    {
        EXPECT_FALSE(cert->serialNumber.IsNegative());
        EXPECT_FALSE(cert->serialNumber.IsZero());
        // Two bytes of tag and length, then at most 16 of content, including the zero byte DER
        // puts in front when the top bit would make the number negative.
        EXPECT_LE(cert->GetSerialNumberDer().count, 2u + 16u);
    }
    EXPECT_NE(ToHex(a->GetSerialNumberDer()), ToHex(b->GetSerialNumberDer()));
    EXPECT_NE(ToHex(root->GetSerialNumberDer()), ToHex(a->GetSerialNumberDer()));
}

TEST(X509CertificateBuilderTest, NamesTheSubjectAsAsked)
{
    const CKeyPair key = EcKey();
    // The e-mail address (tag 1) comes before the DNS name (tag 2) when both are given. With
    // neither, the extension is left out, as an empty list of names is not valid there.
    const struct SCase
    {
        const char* eMail;
        const char* dns;
        const char* conf; // the SubjectAltName, empty: none
    } cases[] = {{"", "", ""},
                 {"", "host.example", "d=IMPLICIT:2,IA5STRING:host.example\n"},
                 {"me@example.org", "", "e=IMPLICIT:1,IA5STRING:me@example.org\n"},
                 {"me@example.org", "host.example",
                  "e=IMPLICIT:1,IA5STRING:me@example.org\n"
                  "d=IMPLICIT:2,IA5STRING:host.example\n"}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.conf);
        Certificate cert = Make(nullptr, 3, key, "host", c.eMail, c.dns);
        const X509::CExtension* san = Extension(*cert, "2.5.29.17");
        EXPECT_EQ(san != nullptr, *c.conf != 0);
        if (san)
        {
            EXPECT_EQ(ToHex(san->value), ToHex(GenConf(std::string("asn1=SEQUENCE:n\n[n]\n") + c.conf)));
        }
    }
    // Empty texts still give the three attributes, as empty PrintableStrings.
    Certificate empty(new X509::CCertificate);
    // Goes past Make, which would fill in its fixed country and organisation.
    empty->keyPair = key;
    ASSERT_TRUE(empty->Create(nullptr, 3, CString(), CString(), CString(), CString(), CString(), 102));
    EXPECT_EQ(Field(Last(Reference("read", {Der(*empty)})), 4), "2.5.4.6=;2.5.4.10=;2.5.4.3=");
}

// The identifier follows the key alone, 20 bytes as python3-cryptography reads them.
TEST(X509CertificateBuilderTest, SubjectKeyIdentifierFollowsTheKey)
{
    const CKeyPair rsa = RsaKey(0), ec = EcKey();
    // Each pair shares a key but differs in kind and common name, so equal identifiers within a
    // pair can only come from the key.
    Certificate certs[] = {Make(nullptr, 1, rsa, "a"), Make(nullptr, 3, rsa, "b"), Make(nullptr, 1, ec, "a"),
                           Make(nullptr, 3, ec, "b")};
    std::vector<std::string> carried;
    for (const std::string& line :
         Reference("ski", {Der(*certs[0]), Der(*certs[1]), Der(*certs[2]), Der(*certs[3])}))
    {
        const std::vector<std::string> words = keykit::Words(line);
        ASSERT_EQ(words.size(), 2u);
        // 40 hex digits are the 20 bytes.
        EXPECT_EQ(words[1].size(), 40u);
        carried.push_back(words[1]);
    }
    ASSERT_EQ(carried.size(), 4u);
    EXPECT_EQ(carried[0], carried[1]);
    EXPECT_EQ(carried[2], carried[3]);
    EXPECT_NE(carried[0], carried[2]);
}

TEST(X509CertificateBuilderTest, WritesAlgorithmParametersAsEachAlgorithmWants)
{
    Certificate rsa = Make(nullptr, 3, RsaKey());
    Certificate ec = Make(nullptr, 3, EcKey());
    const std::string rsaTbs = ToHex(rsa->GetToBeSigned()), ecTbs = ToHex(ec->GetToBeSigned());
    // The whole SEQUENCE with its length is searched for in the signed part. RSA needs an explicit
    // NULL as parameters and ECDSA must have none; a stray NULL would change the length byte from
    // 0a to 0c, and the ECDSA search would fail.
    EXPECT_NE(rsaTbs.find(ToHex(GenConf("asn1=SEQUENCE:a\n[a]\no=OID:sha256WithRSAEncryption\np=NULL\n"))),
              std::string::npos);
    EXPECT_NE(ecTbs.find(ToHex(GenConf("asn1=SEQUENCE:a\n[a]\no=OID:ecdsa-with-SHA256\n"))),
              std::string::npos);
}

TEST(X509CertificateBuilderTest, ReplacesAndRemovesExtensions)
{
    X509::CCertificate cert;
    // With no purpose chosen, nothing is added to the list.
    cert.SetExtendedKeyUsage(false, false, false, false, false, false, false, false, false);
    EXPECT_EQ(cert.extensions.extensions.count, 0u);
    CArray<X509::CCertificate::KeyUsage> usages;
    // Bit 8 is the one usage that falls into a second byte: 03 03 07 00 80, with seven unused
    // bits.
    usages.Append(X509::CCertificate::decipherOnly, 1);
    cert.SetKeyUsage(usages);
    cert.SetExtendedKeyUsage(true, false, false, false, false, false, false, false, false);
    // Replaces the extension instead of adding to it: the count stays at 2 and the expected list
    // has just the five purposes chosen here, with nothing left of the call before.
    cert.SetExtendedKeyUsage(false, false, true, false, false, true, true, true, true);
    ASSERT_EQ(cert.extensions.extensions.count, 2u);
    EXPECT_EQ(ToHex(Extension(cert, "2.5.29.15")->value),
              ToHex(GenConf("asn1=FORMAT:BITLIST,BITSTRING:8\n")));
    EXPECT_EQ(ToHex(Extension(cert, "2.5.29.37")->value),
              ToHex(GenConf("asn1=SEQUENCE:p\n[p]\na=OID:1.3.6.1.5.5.7.3.3\nb=OID:1.3.6.1.4.1.311.2.1.21\n"
                            "c=OID:1.3.6.1.4.1.311.2.1.22\nd=OID:1.3.6.1.4.1.311.10.3.1\ne=OID:1.3.6.1.4.1."
                            "4449.1.2.4.1.1\n")));
    X509::CExtension other;
    other.identifier.SetText(CString("1.2.3"));
    cert.extensions.Add(other);
    // Asking for an extension that is not there returns false and leaves all three in place.
    EXPECT_FALSE(cert.RemoveExtension(CString("2.5.29.17")));
    EXPECT_EQ(cert.extensions.extensions.count, 3u);
    EXPECT_TRUE(cert.RemoveExtension(CString("2.5.29.37")));
    ASSERT_EQ(cert.extensions.extensions.count, 2u);
    // The removed entry stood between these two, so this shows that the rest close up and keep
    // their order.
    EXPECT_EQ(TextOf(cert.extensions.extensions.data[0].GetOid()), "2.5.29.15");
    EXPECT_EQ(TextOf(cert.extensions.extensions.data[1].GetOid()), "1.2.3");
}

TEST(X509CertificateBuilderTest, FailsWithoutAKey)
{
    X509::CCertificate cert;
    EXPECT_FALSE(
        cert.Create(nullptr, 3, CString("DE"), CString("O"), CString("cn"), CString(), CString(), 102));
    // A failed Create leaves no signature bits that could be taken for a signed certificate.
    EXPECT_EQ(cert.signature.GetBits().count, 0u);
    // An issuer without its private key signs nothing either.
    Certificate root = Make(nullptr, 1, EcKey());
    // Read back from DER, the root has only its public key, because a certificate does not contain
    // the private one. The leaf's own key does not help, since the issuer has to sign.
    X509::CCertificate publicOnly(Der(*root));
    Certificate leaf(new X509::CCertificate);
    leaf->keyPair = EcKey();
    EXPECT_FALSE(
        leaf->Create(&publicOnly, 3, CString("DE"), CString("O"), CString("cn"), CString(), CString(), 102));
}
