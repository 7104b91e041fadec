// A client's ClientHello on our server: the reader stays inside its data and chooses within
// what the hello offers, a pre-shared key is taken only with a binder that matches, and the
// ServerHello that answers a read hello is written from what was chosen. The first byte
// switches the legacy protocols on (bit 0); the rest is the handshake message. Tickets whose
// first byte is 0x7e open to a fixed suite, nonce and secret, so that the binder check runs.
#include "common/crypto/CSecureSocketCredentials.h"
#include "common/tls/CSecureSocket.h"
#include "common/tls/HandshakeMessages.h"
#include "tests/fuzz/FuzzTarget.h"

#include <memory>

namespace
{
typedef CSecureSocketMessages M;

class CFuzzServer : public CSecureSocket
{
public:
    explicit CFuzzServer(CSecureSocketCredentials* credentials) : CSecureSocket(credentials, false) {}

    bool DecryptTicket(const CByteArray& ticket, unsigned short& cipherSuite, CByteArray& nonce,
                       CByteArray& secret) override
    {
        if (ticket.count == 0 || ticket.data[0] != 0x7e)
            return false;
        cipherSuite = ticket.count > 1 && ticket.data[1] == 2 ? 0x1302 : 0x1301;
        nonce.Fill(0x4e, 8);
        secret.Fill(0x5f, cipherSuite == 0x1302 ? 48 : 32);
        return true;
    }
};

CSecureSocketCredentials& Credentials()
{
    static CSecureSocketCredentials* credentials = []
    {
        CKeyPair key;
        key.GenerateECC(1205);
        return new CSecureSocketCredentials(key, CByteArray());
    }();
    return *credentials;
}
} // namespace

LW_FUZZ_TARGET(TlsClientHello, data, size)
{
    if (size < 1 || size > 1 << 17)
        return;
    const bool legacy = M::IsLegacy();
    M::SetLegacy(data[0] & 1);
    {
        CFuzzServer server(&Credentials());
        server.cipherSpec.InitCiphers(0, &Credentials());
        const CByteArray bytes(data + 1, unsigned(size - 1));
        CStream in(bytes, 0);
        M::CHandshakeProtocol reader(&server, M::CHandshakeProtocol::TypeNone);
        std::unique_ptr<M::CMessage> message(reader.ReadMessage(in));
        if (!message)
        {
            if (reader.GetAlert() == 0 || server.cipherSpec.sessionResumption)
                __builtin_trap();
        }
        else if (message->GetKind() == M::CMessage::KindClientHello)
        {
            M::CCipherSpec& cipherSpec = server.cipherSpec;
            const int version = cipherSpec.version.value;
            if (version < 1 || version > 5 || cipherSpec.helloOffer.version != version)
                __builtin_trap();
            // A resumed session keeps the ticket's suite, and only under TLS 1.3.
            if (cipherSpec.sessionResumption && (version != 5 || cipherSpec.cipherSuites.Count() != 1))
                __builtin_trap();
            M::CServerHello answer(&server);
            CByteArray written;
            if (answer.Serialize(written))
            {
                const int suite = cipherSpec.GetCipherSuite();
                if ((version == 5) != (suite == 0x1301 || suite == 0x1302))
                    __builtin_trap();
                if (version == 5 && !cipherSpec.serverKeyShare.IsValid())
                    __builtin_trap();
            }
        }
    }
    M::SetLegacy(legacy);
}
