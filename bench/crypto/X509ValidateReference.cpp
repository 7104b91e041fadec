// libcrypto's side of X509ValidateBench.cpp, in a file of its own: its X509
// type and our X509 namespace cannot meet in one translation unit.
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <vector>

namespace
{
X509* Read(const std::vector<unsigned char>& der)
{
    const unsigned char* p = der.data();
    return d2i_X509(nullptr, &p, long(der.size()));
}
} // namespace

// X509_verify_cert over the chain (end entity first, the last the anchor), as a
// TLS client checks a server: purpose sslserver and the host name. The
// certificates are decoded in each call, as they arrive in each handshake.
bool ReferenceValidate(const std::vector<std::vector<unsigned char>>& chain, const char* host)
{
    X509_STORE* store = X509_STORE_new();
    X509* anchor = Read(chain.back());
    X509_STORE_add_cert(store, anchor);
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    for (size_t i = 1; i + 1 < chain.size(); ++i)
        sk_X509_push(untrusted, Read(chain[i]));
    X509* leaf = Read(chain[0]);
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, leaf, untrusted);
    X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM_set1_host(X509_STORE_CTX_get0_param(ctx), host, 0);
    const bool ok = X509_verify_cert(ctx) == 1;
    X509_STORE_CTX_free(ctx);
    X509_free(leaf);
    sk_X509_pop_free(untrusted, X509_free);
    X509_free(anchor);
    X509_STORE_free(store);
    return ok;
}
