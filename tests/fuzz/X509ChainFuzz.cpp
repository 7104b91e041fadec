// Certificate chains from a peer: the path validation stays inside its input,
// never crashes and ends in bounded work. The input is a list of 16-bit length
// prefixed certificates; the last is the anchor, the others the received chain.
#include "common/base/CByteArray.h"
#include "common/base/CDateTime.h"
#include "common/crypto/X509Validate.h"
#include "tests/fuzz/FuzzTarget.h"

LW_FUZZ_TARGET(X509Chain, data, size)
{
    if (size > 1 << 18)
        return;
    CArray<CByteArray> pieces;
    size_t pos = 0;
    while (pos + 2 <= size)
    {
        const size_t length = size_t(data[pos]) << 8 | data[pos + 1];
        pos += 2;
        const size_t n = length < size - pos ? length : size - pos;
        pieces.Append(n ? CByteArray(data + pos, unsigned(n)) : CByteArray(), 1);
        pos += n;
    }
    if (pieces.count < 2)
        return;
    CArray<CByteArray> received, anchors;
    for (unsigned i = 0; i + 1 < pieces.count; ++i)
        received.Append(pieces[i], 1);
    anchors.Append(pieces[pieces.count - 1], 1);
    X509::SChainResult result;
    const bool valid = X509::ValidateChain(received, anchors, CDateTime(2027, 1, 15, 0, 0, 0, false), 1, "host.test",
                                           0, false, result);
    if (valid != (result.reason == X509::ChainValid))
        __builtin_trap();
}
