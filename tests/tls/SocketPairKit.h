#pragma once
// Our secure socket on one end of a connected pair of local sockets, the test on the other
// end: records written and read there by hand, protected with fixed keys that both ends share.

#include "common/tls/CSecureSocket.h"
#include "common/tls/HandshakeMessages.h"
#include "common/tls/RecordProtocol.h"

#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class CPairedSocket : public CSecureSocket
{
public:
    explicit CPairedSocket(int fd) : CSecureSocket(fd, nullptr, true, SNoHandshake()) { SetTimeOut(500); }
};

// key bytes: seed, seed + 7, seed + 14, ...
inline CByteArray FixedKey(unsigned n, unsigned seed)
{
    CByteArray out;
    for (unsigned k = 0; k < n; ++k)
        out.Append((unsigned char)(seed + 7 * k), 1);
    return out;
}

// Application keys of TLS 1.3 (TLS_AES_128_GCM_SHA256) or TLS 1.2 (ECDHE-RSA-AES128-GCM-SHA256),
// the same on both ends; role 1 the client, 0 the server.
inline bool InstallKeys(CSecureSocketMessages::CCipherSpec& cipherSpec, int version, int role)
{
    cipherSpec.version = version;
    cipherSpec.cipherSuite = version == 5 ? 0x1301 : 0xC02F;
    cipherSpec.role = role;
    cipherSpec.clientApplicationTrafficSecret = FixedKey(32, 6);
    cipherSpec.serverApplicationTrafficSecret = FixedKey(32, 9);
    cipherSpec.clientApplicationKey = FixedKey(16, 2);
    cipherSpec.clientApplicationIV = FixedKey(12, 3);
    cipherSpec.serverApplicationKey = FixedKey(16, 4);
    cipherSpec.serverApplicationIV = FixedKey(12, 5);
    cipherSpec.clientCipherKey = FixedKey(16, 2);
    cipherSpec.clientKeyIV = FixedKey(4, 3);
    cipherSpec.serverCipherKey = FixedKey(16, 4);
    cipherSpec.serverKeyIV = FixedKey(4, 5);
    return cipherSpec.WriterCipherSet(false) && cipherSpec.ReaderCipherSet(false);
}

struct SSocketPair
{
    SSocketPair()
    {
        int fds[2] = {-1, -1};
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0)
        {
            socket.reset(new CPairedSocket(fds[0]));
            peer = fds[1];
        }
    }
    ~SSocketPair()
    {
        socket.reset();
        ClosePeer();
    }

    // Both ends keyed; the peer's cipher state is the server's.
    bool Keyed(int version)
    {
        return InstallKeys(socket->cipherSpec, version, 1) && InstallKeys(peerSpec, version, 0);
    }

    // A record from the peer: plain, or protected with the peer's keys.
    CByteArray Record(int type, const CByteArray& content, bool protect)
    {
        CByteArray body = content;
        int outer = type;
        if (protect)
        {
            CByteArray plain = content;
            if (peerSpec.version.value == 5)
            {
                plain.Append((unsigned char)type, 1);
                outer = 23;
            }
            peerSpec.EncryptRecord((unsigned char)outer, plain, body);
        }
        CByteArray record;
        record.Append((unsigned char)outer, 1);
        record.Append((unsigned char)3, 1);
        record.Append((unsigned char)(peerSpec.version.value == 1 ? 0 : 3), 1);
        record.Append((unsigned char)(body.count >> 8), 1);
        record.Append((unsigned char)body.count, 1);
        record.Append(body, 0);
        return record;
    }

    bool Send(const CByteArray& bytes)
    {
        return bytes.count == 0 ||
               ::send(peer, bytes.data, bytes.count, MSG_NOSIGNAL) == ssize_t(bytes.count);
    }

    // Up to n bytes the socket sent, waiting up to ms for the first.
    CByteArray Take(unsigned n, int ms = 1000)
    {
        CByteArray out;
        out.Grow(n);
        while (out.count < n)
        {
            pollfd p{peer, POLLIN, 0};
            if (poll(&p, 1, out.count ? 200 : ms) <= 0)
                break;
            const ssize_t r = ::recv(peer, out.data + out.count, n - out.count, 0);
            if (r <= 0)
                break;
            out.count += unsigned(r);
        }
        return out;
    }

    // One record the socket sent, opened with the peer's keys when protect: its type (the inner
    // one under TLS 1.3) and content; false when none came or it did not open.
    bool TakeRecord(int& type, CByteArray& content, bool protect, int ms = 1000)
    {
        CByteArray header = Take(5, ms);
        if (header.count != 5)
            return false;
        const unsigned length = unsigned(header.data[3]) << 8 | header.data[4];
        CByteArray body = Take(length, ms);
        if (body.count != length)
            return false;
        type = header.data[0];
        if (!protect)
        {
            content = body;
            return true;
        }
        if (!peerSpec.DecryptRecord((unsigned char)type, body, content))
            return false;
        if (peerSpec.version.value == 5)
        {
            while (content.count && content.data[content.count - 1] == 0)
                --content.count;
            if (content.count == 0)
                return false;
            type = content.data[--content.count];
        }
        return true;
    }

    void ClosePeer()
    {
        if (peer >= 0)
            close(peer);
        peer = -1;
    }

    std::unique_ptr<CPairedSocket> socket;
    int peer = -1;
    CSecureSocketMessages::CCipherSpec peerSpec;
};

inline CByteArray Text(const char* text)
{
    CByteArray out;
    out = text;
    return out;
}
