// A peer's Certificate message with the X.509 decoding of its end entity: the reader stays
// inside its data, takes at most 16 certificates, and the peer certificate it keeps is the first
// of the list, decoded. The first byte gives the version (1 + its low 3 bits % 5) and the side
// (bit 3: the client, which here trusts every chain); the rest is the handshake message.
#include "common/tls/CSecureSocket.h"
#include "common/tls/HandshakeMessages.h"
#include "tests/fuzz/FuzzTarget.h"

#include <memory>

namespace
{
typedef CSecureSocketMessages M;

class CTrustingClient : public CSecureSocket
{
public:
    CTrustingClient() : CSecureSocket(nullptr, true) {}
    bool ValidateServerCertificates(const CArray<CByteArray>&, int&) override { return true; }
};
} // namespace

LW_FUZZ_TARGET(TlsCertificate, data, size)
{
    if (size < 1 || size > 1 << 18)
        return;
    std::unique_ptr<CSecureSocket> socket(data[0] & 8 ? static_cast<CSecureSocket*>(new CTrustingClient)
                                                      : new CSecureSocket(nullptr, false));
    socket->cipherSpec.version = 1 + (data[0] & 7) % 5;
    const CByteArray bytes(data + 1, unsigned(size - 1));
    CStream in(bytes, 0);
    M::CHandshakeProtocol reader(socket.get(), M::CHandshakeProtocol::TypeNone);
    std::unique_ptr<M::CMessage> message(reader.ReadMessage(in));
    if (!message)
    {
        if (reader.GetAlert() == 0 || socket->cipherSpec.peerCertificate.count != 0)
            __builtin_trap();
        return;
    }
    if (message->GetKind() != M::CMessage::KindCertificate)
        return;
    const M::CCertificate& certificate = *static_cast<M::CCertificate*>(message.get());
    if (certificate.certificates.count > M::CCertificate::kMaxCertificates)
        __builtin_trap();
    CByteArray first;
    if (certificate.certificates.count)
        certificate.certificates.data[0].ToByteArray(first);
    if (!(socket->cipherSpec.peerCertificate == first))
        __builtin_trap();
}
