#pragma once
// The TLS tests' certificates, made by openssl (data/certkit.sh) once per test process in a
// temporary folder that goes when the process ends: a trusted root ("ca", RSA 3072) with an
// intermediate ("mid", P-384), and end entities for localhost and 127.0.0.1 under "mid":
// "rsa2048", "rsa3072", "rsa4096", "p256", "p384", "p521"; the variants "expired", "notyet",
// "wronghost" (other.test), "wildcard" (*.track.test), "dnsonly" (DNS:localhost),
// "iponly" (IP:127.0.0.1), "othercn" (CN other.test, DNS:localhost and IP:127.0.0.1), "nocn"
// (no common name, DNS:localhost), "nocnwrong" (no common name, DNS:other.test and
// IP:127.0.0.1), "signonly" and "encipheronly" (RSA with one key usage), "sha1"
// (signed with SHA-1), "unknownca" (under a root nobody trusts), "nocamid" (under an
// intermediate without cA) and "direct" (under the root itself); "track", self-signed; and
// the client certificates (clientAuth) "client" (P-256), "clientrsa", "clientexpired" and
// "clientunknown" (under the untrusted root).
// Each NAME has NAME.pem, NAME.key, NAME.issuers.pem (sent after it) and NAME.chain.pem.

#include "common/base/CArray.h"
#include "common/base/CByteArray.h"
#include "common/base/CFile.h"
#include "common/base/CString.h"
#include "common/tls/TrustStore.h"

#include <cstdlib>
#include <mutex>
#include <string>

// The script that makes the kit; a test binary of another folder points it at the TLS tests'.
#ifndef LW_CERTKIT_SCRIPT
#define LW_CERTKIT_SCRIPT LW_TEST_DATA_DIR "/certkit.sh"
#endif

namespace certkit
{
// The folder, made on first use; empty when openssl failed.
inline const std::string& Folder()
{
    struct SMade
    {
        ~SMade()
        {
            if (path.rfind("/tmp/lw_tls_certs_", 0) == 0)
                std::system(("rm -rf " + path).c_str());
        }
        std::string path;
    };
    static std::mutex lock;
    static SMade made;
    static bool tried = false;
    std::lock_guard<std::mutex> hold(lock);
    if (tried)
        return made.path;
    tried = true;
    char pattern[] = "/tmp/lw_tls_certs_XXXXXX";
    if (!mkdtemp(pattern))
        return made.path;
    const std::string command = std::string("sh " LW_CERTKIT_SCRIPT " ") + pattern +
                                " " LW_TEST_BINARY_DIR "/tls_test_keys >/dev/null";
    if (std::system(command.c_str()) == 0)
        made.path = pattern;
    else
        std::system((std::string("rm -rf ") + pattern).c_str());
    return made.path;
}

// A file of the kit: Path("p256", ".key").
inline std::string Path(const std::string& name, const std::string& suffix = ".pem")
{
    return Folder() + "/" + name + suffix;
}

// The folder of trusted authorities (the root), and the folder holding the track certificate.
inline std::string TrustFolder()
{
    return Folder() + "/trust";
}
inline std::string TrackFolder()
{
    return Folder() + "/track";
}

// The certificates of a PEM file in DER, in order.
inline CArray<CByteArray> Certificates(const std::string& path)
{
    unsigned bad = 0;
    return CTrustStore::ReadPem(LoadFile(CString(path.c_str())), bad);
}

// What a server with the certificate sends: the certificate, then its issuers.
inline CArray<CByteArray> Chain(const std::string& name)
{
    return Certificates(Path(name, ".chain.pem"));
}
} // namespace certkit
