// libcrypto's side of X509CertificateBench.cpp, in a file of its own: its X509
// type and our X509 namespace cannot meet in one translation unit.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <vector>

std::vector<unsigned char> ReferenceCertificateDer(const char* pemPath)
{
    std::vector<unsigned char> bytes;
    FILE* file = fopen(pemPath, "r");
    if (!file)
        return bytes;
    X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
    fclose(file);
    unsigned char* out = nullptr;
    const int n = cert ? i2d_X509(cert, &out) : 0;
    if (n > 0)
        bytes.assign(out, out + n);
    OPENSSL_free(out);
    X509_free(cert);
    return bytes;
}

// d2i_X509 and the public key, as a TLS peer's certificate is read.
bool ReferenceDecode(const unsigned char* der, long n)
{
    const unsigned char* p = der;
    X509* cert = d2i_X509(nullptr, &p, n);
    EVP_PKEY* key = cert ? X509_get_pubkey(cert) : nullptr;
    const bool ok = key != nullptr;
    EVP_PKEY_free(key);
    X509_free(cert);
    return ok;
}
