#pragma once
// Helpers of the message tests: identities (key and certificate) made by openssl, sockets that
// stand in for the parts a later piece of the engine gives (trusting a server's chain,
// opening a ticket), and one message written or read.

#include "common/base/CFile.h"
#include "common/crypto/CSecureSocketCredentials.h"
#include "common/tls/CSecureSocket.h"
#include "common/tls/HandshakeMessages.h"
#include "tests/tls/TlsTestKit.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

typedef CSecureSocketMessages M;

// A key with a self-signed certificate for CN=localhost, made by openssl once per process and
// kind ("rsa:2048", "ec:P-256", ...); the files stay in dir until the process ends.
struct STlsIdentity
{
    CKeyPair key;
    CByteArray certificate; // DER
    CByteArray keyDer;      // PKCS #8
    std::string dir;        // c.pem, k.pem
};

inline const STlsIdentity& Identity(const std::string& kind)
{
    // The folders go when the process ends.
    struct SMade
    {
        ~SMade()
        {
            for (auto& entry : identities)
                if (entry.second && entry.second->dir.rfind("/tmp/lw_tls_identity_", 0) == 0)
                    std::system(("rm -rf " + entry.second->dir).c_str());
        }
        std::map<std::string, std::unique_ptr<STlsIdentity>> identities;
    };
    static std::mutex lock;
    static SMade made;
    std::lock_guard<std::mutex> hold(lock);
    std::unique_ptr<STlsIdentity>& entry = made.identities[kind];
    if (entry)
        return *entry;
    entry.reset(new STlsIdentity);
    char pattern[] = "/tmp/lw_tls_identity_XXXXXX";
    entry->dir = mkdtemp(pattern) ? pattern : "/tmp";
    std::string keyOptions = "-newkey " + kind;
    if (kind.rfind("ec:", 0) == 0)
        keyOptions = "-newkey ec -pkeyopt ec_paramgen_curve:" + kind.substr(3);
    const std::string script = "cd " + entry->dir + " && openssl req -x509 " + keyOptions +
                               " -nodes -keyout k.pem -out c.pem -subj /CN=localhost -days 2 2>/dev/null && "
                               "openssl x509 -in c.pem -outform DER -out c.der && "
                               "openssl pkcs8 -topk8 -nocrypt -in k.pem -outform DER -out k.der";
    if (std::system(script.c_str()) == 0)
    {
        entry->certificate = LoadFile(CString((entry->dir + "/c.der").c_str()));
        entry->keyDer = LoadFile(CString((entry->dir + "/k.der").c_str()));
        entry->key.Import(entry->keyDer);
    }
    return *entry;
}

// Credentials of an identity, owned by the caller.
inline std::unique_ptr<CSecureSocketCredentials> Credentials(const STlsIdentity& identity)
{
    return std::unique_ptr<CSecureSocketCredentials>(
        new CSecureSocketCredentials(identity.key, identity.certificate));
}

// A socket that trusts every server chain (the trust store comes with the client handshake)
// and opens the tickets it was given.
class CTestSocket : public CSecureSocket
{
public:
    explicit CTestSocket(CSecureSocketCredentials* credentials = nullptr, bool client = true)
        : CSecureSocket(credentials, client)
    {
    }

    bool ValidateServerCertificates(const CArray<CByteArray>& chain, int& alert) override
    {
        validated = chain.count;
        alert = refusal;
        return refusal == 0;
    }

    bool DecryptTicket(const CByteArray& ticket, unsigned short& cipherSuite, CByteArray& nonce,
                       CByteArray& secret) override
    {
        auto found = tickets.find(ToHex(ticket));
        if (found == tickets.end())
            return false;
        cipherSuite = found->second.suite;
        nonce = found->second.nonce;
        secret = found->second.secret;
        return true;
    }

    struct STicket
    {
        unsigned short suite;
        CByteArray nonce, secret;
    };
    std::map<std::string, STicket> tickets; // by the ticket's hex
    int refusal = 0;                        // 0 trusts every chain
    unsigned validated = 0;                 // certificates of the last chain asked about
};

// The message's wire form (header included); empty when Write fails.
inline CByteArray Serialized(M::CMessage& message, bool* ok = nullptr)
{
    CByteArray bytes;
    const bool written = message.Serialize(bytes);
    if (ok)
        *ok = written;
    return written ? bytes : CByteArray();
}

// One handshake message read on the socket, with the alert a refusal names.
inline std::unique_ptr<M::CMessage> ReadOn(CSecureSocket& socket, const CByteArray& bytes,
                                           int* alert = nullptr)
{
    M::CHandshakeProtocol reader(&socket, M::CHandshakeProtocol::TypeNone);
    CStream in(bytes, 0);
    std::unique_ptr<M::CMessage> message(reader.ReadMessage(in));
    if (alert)
        *alert = reader.GetAlert();
    return message;
}

// A handshake message of the type around a body.
inline CByteArray Handshake(unsigned type, const CByteArray& body)
{
    CByteArray bytes;
    bytes.Append((unsigned char)type, 1);
    bytes.Append((unsigned char)(body.count >> 16), 1);
    bytes.Append((unsigned char)(body.count >> 8), 1);
    bytes.Append((unsigned char)body.count, 1);
    bytes.Append(body, 0);
    return bytes;
}

// The body of a handshake message (its 4-byte header dropped).
inline CByteArray BodyOf(const CByteArray& message)
{
    return message.count < 4 ? CByteArray() : CByteArray(message.data + 4, message.count - 4);
}

// One extension: type, 16-bit length, value.
inline std::string Ext(unsigned type, const std::string& valueHex)
{
    const CByteArray value = Hex(valueHex);
    char head[16];
    std::snprintf(head, sizeof head, "%04x%04x", type, value.count);
    return head + ToHex(value);
}

// An extensions block of the extensions given as Ext texts.
inline std::string ExtBlock(const std::string& extensionsHex)
{
    char head[8];
    std::snprintf(head, sizeof head, "%04x", unsigned(Hex(extensionsHex).count));
    return head + extensionsHex;
}

// A ClientHello message with the suites and extensions given as hex texts, a random of 0x22
// bytes and compression 01 00.
inline CByteArray ClientHelloMessage(const std::string& version, const std::string& suites,
                                     const std::string& extensions, const std::string& sessionId = "")
{
    char sidLength[4], suiteLength[8];
    std::snprintf(sidLength, sizeof sidLength, "%02x", unsigned(Hex(sessionId).count));
    std::snprintf(suiteLength, sizeof suiteLength, "%04x", unsigned(Hex(suites).count));
    return Handshake(1, Hex(version + std::string(64, '2') + sidLength + sessionId + suiteLength + suites +
                            "0100" + (extensions.empty() ? "" : ExtBlock(extensions))));
}

// The extensions of a TLS 1.3 ClientHello: supported_versions, supported_groups (x25519,
// secp256r1), the schemes, the key shares and psk_key_exchange_modes.
inline std::string Tls13Extensions(const std::string& schemes, const std::string& shares)
{
    char length[8];
    std::snprintf(length, sizeof length, "%04x", unsigned(Hex(shares).count));
    return Ext(43, "0403040303") + Ext(10, "0004001d0017") + (schemes.empty() ? "" : Ext(13, schemes)) +
           Ext(51, length + shares) + Ext(45, "0101");
}

// server_name's host_name entry (name type 0, 16-bit length, the name), and the ServerNameList
// around it, which the ticket store keys its lists by.
inline CByteArray NameEntry(const std::string& host)
{
    CByteArray entry;
    entry.Append((unsigned char)0, 1);
    entry.Append((unsigned char)(host.size() >> 8), 1);
    entry.Append((unsigned char)host.size(), 1);
    entry.Append(CByteArray(host.data(), unsigned(host.size())), 0);
    return entry;
}

inline CByteArray NameList(const std::string& host)
{
    const CByteArray entry = NameEntry(host);
    CByteArray list;
    list.Append((unsigned char)(entry.count >> 8), 1);
    list.Append((unsigned char)entry.count, 1);
    list.Append(entry, 0);
    return list;
}

// A client socket as the client handshake leaves it before its first hello: the version, the
// suites of the credentials (or of none), and server_name for the host (none for an empty
// host).
inline void PrepareClient(CSecureSocket& socket, int version, const std::string& host = "localhost",
                          CSecureSocketCredentials* credentials = nullptr)
{
    socket.cipherSpec.Reset();
    socket.cipherSpec.version = version;
    socket.cipherSpec.InitCiphers(1, credentials);
    socket.cipherSpec.extensions.Clear();
    if (!host.empty())
        socket.cipherSpec.extensions.Set(0, NameEntry(host), true);
}

// Legacy switch on for the life of the object.
class CLegacyOn
{
public:
    CLegacyOn() : m_was(M::IsLegacy()) { M::SetLegacy(true); }
    ~CLegacyOn() { M::SetLegacy(m_was); }

private:
    bool m_was;
};
