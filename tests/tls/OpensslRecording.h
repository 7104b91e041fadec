#pragma once
// A TLS handshake between openssl's s_server and s_client on 127.0.0.1, recorded by the client's
// -msg trace (every handshake message, the encrypted ones decrypted) and its key log.

#include "common/base/CByteArray.h"
#include "common/base/CFile.h"
#include "common/base/CString.h"
#include "tests/tls/TlsTestKit.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

struct SMessage
{
    bool sent; // by the client
    std::string name;
    CByteArray bytes; // type, 24-bit length, body
};

// The handshake messages in the order the client saw them, its key log, and the server's
// certificate and key.
struct SHandshake
{
    std::vector<SMessage> messages;
    std::map<std::string, CByteArray> secrets;
    CByteArray certificate;
    CByteArray key; // PKCS #8 DER
};

// What a recording left in its folder: the client's -msg trace (cl.txt), its key log (kl.txt)
// and the server's certificate and key (c.der, k.der).
inline SHandshake ReadRecording(const std::string& dir)
{
    SHandshake h;
    std::ifstream trace(dir + "/cl.txt");
    std::string line;
    SMessage* current = nullptr;
    while (std::getline(trace, line))
    {
        if (line.rfind("    ", 0) == 0 && current)
        {
            current->bytes.Append(Hex(line), 0);
            continue;
        }
        current = nullptr;
        const size_t at = line.find(", Handshake [length ");
        if (at != std::string::npos && (line.rfind(">>>", 0) == 0 || line.rfind("<<<", 0) == 0))
        {
            h.messages.push_back({line[0] == '>', line.substr(line.find("], ") + 3), CByteArray()});
            current = &h.messages.back();
        }
    }
    std::ifstream keys(dir + "/kl.txt");
    while (std::getline(keys, line))
    {
        std::istringstream words(line);
        std::string label, random, secret;
        if (words >> label >> random >> secret)
            h.secrets[label] = Hex(secret);
        if (label == "CLIENT_RANDOM")
            h.secrets["CLIENT_RANDOM_VALUE"] = Hex(random);
    }
    h.certificate = LoadFile(CString((dir + "/c.der").c_str()));
    h.key = LoadFile(CString((dir + "/k.der").c_str()));
    return h;
}

// options: the protocol and suite options both sides take; key: how the server's key is made;
// serverOptions, clientOptions: what only the server or the client takes. The server takes a
// free port of its own choosing, which the client reads from its first line. resumed: a first
// connection saves its session, and the one recorded resumes it. Both sides start from
// openssl's built-in groups and TLS 1.3 suites, which the options may narrow: a machine's
// openssl configuration would otherwise choose the key share and the suite.
inline SHandshake RunOpenssl(const std::string& options,
                             const std::string& key = "-newkey ec -pkeyopt ec_paramgen_curve:P-256",
                             const std::string& serverOptions = std::string(),
                             const std::string& clientOptions = std::string(), bool resumed = false)
{
    const std::string pinned = "-groups X25519:P-256:X448:P-521:P-384 -ciphersuites "
                               "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256 ";
    const std::string client = "printf 'GET / HTTP/1.0\\r\\n\\r\\n' | OPENSSL_CONF=noems.cnf timeout 10 "
                               "openssl s_client -connect 127.0.0.1:$port -ign_eof " +
                               pinned + options + " " + clientOptions;
    char pattern[] = "/tmp/lw_tls_real_XXXXXX";
    const std::string dir = mkdtemp(pattern) ? pattern : "/tmp";
    const std::string script =
        "cd " + dir +
        " && printf 'openssl_conf = c\\n[c]\\nssl_conf = s\\n[s]\\nsystem_default = d\\n[d]\\n"
        "Options = -ExtendedMasterSecret\\n' > noems.cnf && openssl req -x509 " +
        key +
        " -nodes -keyout k.pem "
        "-out c.pem -subj /CN=localhost -days 2 2>/dev/null && openssl x509 -in c.pem -outform DER -out "
        "c.der && "
        "openssl pkcs8 -topk8 -nocrypt -in k.pem -outform DER -out k.der && "
        "(openssl s_server -www -accept 127.0.0.1:0 -naccept " +
        (resumed ? "2" : "1") + " -key k.pem -cert c.pem " + pinned + options + " " + serverOptions +
        " </dev/null >srv.txt 2>&1 &) && "
        "i=0; while ! grep -q ACCEPT srv.txt 2>/dev/null && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done; "
        "port=$(sed -n 's/^ACCEPT 127.0.0.1:\\([0-9]*\\).*/\\1/p' srv.txt); " +
        (resumed ? client + " -sess_out sess.pem >first.txt 2>&1; " : std::string()) + client +
        (resumed ? " -sess_in sess.pem" : "") + " -msg -keylogfile kl.txt >cl.txt 2>&1";
    std::system(script.c_str());
    SHandshake h = ReadRecording(dir);
    std::system(("rm -rf " + dir).c_str());
    return h;
}
