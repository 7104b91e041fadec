// Handshake messages from a peer: ReadMessage splits them within their data, gives each known
// type its message and refuses the rest with an alert. The first byte picks the version the
// handshake state is at; the others are the record layer's handshake bytes.
#include "common/tls/CMessage.h"
#include "common/tls/CSecureSocket.h"
#include "tests/fuzz/FuzzTarget.h"

#include <memory>

LW_FUZZ_TARGET(HandshakeMessage, data, size)
{
    typedef CSecureSocketMessages M;
    if (size < 1 || size > 1 << 20)
        return;
    CSecureSocket socket;
    socket.cipherSpec.version = 1 + data[0] % 5;
    const CByteArray bytes(data + 1, unsigned(size - 1));
    CStream in(bytes, 0);
    M::CHandshakeProtocol reader(&socket, M::CHandshakeProtocol::TypeNone);
    while (!in.AtEnd())
    {
        const unsigned start = in.GetPosition();
        std::unique_ptr<M::CMessage> message(reader.ReadMessage(in));
        if (!message)
        {
            if (reader.GetAlert() == 0)
                __builtin_trap();
            break;
        }
        const M::CHandshakeProtocol* handshake = dynamic_cast<const M::CHandshakeProtocol*>(message.get());
        if (!handshake || reader.GetAlert() != 0 || handshake->type != bytes.data[start] ||
            in.GetPosition() != start + 4 + reader.body.count ||
            reader.body.count > M::CHandshakeProtocol::kMaxBodyLength)
            __builtin_trap();
    }
}
