// The record layer of a secure socket reading what a peer sent over a local socket pair, until
// the peer's end closes: the first byte picks plain TLS 1.2 records, or records protected under
// fixed TLS 1.3 or TLS 1.2 keys (then each chunk of the input is a type byte, a length byte and
// that much content, protected by the peer). Nothing may crash, hang or give more bytes than came.
#include "tests/fuzz/FuzzTarget.h"
#include "tests/tls/SocketPairKit.h"

LW_FUZZ_TARGET(RecordLayer, data, size)
{
    if (size < 1 || size > 60000)
        return;
    SSocketPair pair;
    if (!pair.socket)
        return;
    const int mode = data[0] % 3;
    if (mode == 0)
        pair.socket->cipherSpec.version = 4;
    else if (!pair.Keyed(mode == 1 ? 5 : 4))
        __builtin_trap();
    if (mode == 0)
        pair.Send(CByteArray(data + 1, unsigned(size - 1)));
    else
        for (size_t at = 1; at + 2 <= size;)
        {
            const int type = data[at];
            size_t n = data[at + 1];
            at += 2;
            if (n > size - at)
                n = size - at;
            pair.Send(pair.Record(type, CByteArray(data + at, unsigned(n)), true));
            at += n;
        }
    pair.ClosePeer();
    size_t total = 0;
    char buffer[4096];
    for (int round = 0; round < 10000; ++round)
    {
        const int r = pair.socket->ReceiveBytes(buffer, sizeof buffer);
        if (r <= 0)
            break;
        total += size_t(r);
    }
    if (total > size)
        __builtin_trap();
}
