#include "common/crypto/X509Certificate.h"

#include "tests/crypto/X509TestKit.h"

#include <gtest/gtest.h>

using namespace x509kit;

namespace
{
// The bytes of a decoded certificate written again.
CByteArray Reencoded(X509::CCertificate& cert)
{
    CByteArray out;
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
                                             "custom/bc_path_length_zero.pem"};
} // namespace

TEST(X509CertificateTest, DecodesOpensslCertificatesAsPythonReadsThem)
{
    std::vector<CByteArray> ders;
    for (const char* name : {"ca", "p256", "p384"})
        ders.push_back(Openssl(name));
    const std::vector<std::string> expected = Reference("read", ders);
    ASSERT_EQ(expected.size(), ders.size());
    for (size_t i = 0; i < ders.size(); ++i)
    {
        X509::CCertificate cert;
        ASSERT_TRUE(cert.Decode(ders[i])) << i;
        EXPECT_EQ(Line(cert), expected[i]);
        EXPECT_TRUE(cert.keyPair.IsValid());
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
    // Keys of kinds that neither key import accepts, and a version 3 certificate
    // without extensions (written again with an empty list).
    const std::map<std::string, std::string> exceptions = {{"dsa_selfsigned_ca.pem", "refused"},
                                                           {"rsa_pss.pem", "refused"},
                                                           {"rsa_pss_cert.pem", "refused"},
                                                           {"bad_country.pem", "not exact"}};
    std::vector<std::string> files;
    std::vector<CByteArray> ders;
    for (const std::string& file : derkit::FilesOf(VectorPath("custom"), {".pem", ".der"}))
    {
        const CByteArray der = FileDer(file);
        // A CRL of 10000 entries, the one file beyond a command line.
        if (der.count > 20000)
            continue;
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
        const bool decoded = cert.Decode(ders[i]);
        if (expected[i].compare(0, 6, "error ") == 0)
            continue;
        const auto exception = exceptions.find(files[i]);
        const std::string kind = exception == exceptions.end() ? "" : exception->second;
        EXPECT_EQ(decoded, kind != "refused");
        if (!decoded)
            continue;
        EXPECT_EQ(Line(cert), expected[i]);
        EXPECT_EQ(ToHex(Reencoded(cert)) == ToHex(ders[i]), kind != "not exact");
        ++compared;
    }
    EXPECT_GT(compared, 50);
}
