// A client's flight, as the bytes on the wire, against our server's whole handshake over an
// in-memory socket pair: whatever the records hold, the handshake ends (at most its passes, no
// wait once the client's bytes are used up), a failed one leaves a closed connection, and a
// completed one has keys in both directions. The first byte chooses: bit 0 the legacy
// protocols, bit 1 a request for the client's certificate; the rest is what the client sends.
#include "common/crypto/CSecureSocketCredentials.h"
#include "common/crypto/X509Certificate.h"
#include "common/tls/CSecureSocket.h"
#include "tests/fuzz/FuzzTarget.h"

#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace
{
typedef CSecureSocketMessages M;

class CFuzzServer : public CSecureSocket
{
public:
    CFuzzServer(int handle, CSecureSocketCredentials* credentials)
        : CSecureSocket(handle, credentials, false, SNoHandshake())
    {
    }
};

CSecureSocketCredentials* Made(bool request)
{
    X509::CCertificate certificate;
    certificate.keyPair.GenerateECC(1205);
    certificate.Create(nullptr, 3, CString("DE"), CString("Pit Lane"), CString("localhost"), CString(),
                       CString("localhost"), 102);
    CByteArray der;
    certificate.Encode(der);
    CSecureSocketCredentials* made = new CSecureSocketCredentials(certificate.keyPair, der);
    made->AddAuthority(der);
    made->SetRequestClientCertificate(request);
    return made;
}

// request: the credentials that ask for the client's certificate.
CSecureSocketCredentials& Credentials(bool request)
{
    static CSecureSocketCredentials* credentials[2] = {Made(false), Made(true)};
    return *credentials[request ? 1 : 0];
}
} // namespace

LW_FUZZ_TARGET(TlsServerHandshake, data, size)
{
    // The socket pair's buffer takes the whole flight at once.
    if (size < 1 || size > 1 << 16)
        return;
    int fds[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return;
    const bool legacy = M::IsLegacy();
    M::SetLegacy(data[0] & 1);
    CSecureSocketCredentials& credentials = Credentials((data[0] & 2) != 0);
    const bool sent = size == 1 || ::send(fds[1], data + 1, size - 1, MSG_NOSIGNAL) == ssize_t(size - 1);
    // The client sends nothing more: reads past its flight find the end at once.
    shutdown(fds[1], SHUT_WR);
    if (sent)
    {
        CFuzzServer server(fds[0], &credentials);
        server.SetTimeOut(200);
        const bool done = server.InitServer(nullptr);
        M::CCipherSpec& cipherSpec = server.GetCipherSpec();
        if (done && (!cipherSpec.readerReady || !cipherSpec.writerReady))
            __builtin_trap();
        if (!done && server.GetStatus())
            __builtin_trap();
    }
    else
        close(fds[0]);
    close(fds[1]);
    M::SetLegacy(legacy);
}
