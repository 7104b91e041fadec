// DER from anywhere (peers send certificates and keys): decoding stays inside
// its input and never crashes, and a decoded tree writes bytes that decode
// again to a tree writing the same bytes.
#include "common/base/CByteArray.h"
#include "common/script/CParser.h"
#include "tests/fuzz/FuzzTarget.h"

LW_FUZZ_TARGET(DerCodec, data, size)
{
    if (size > 1 << 20)
        return;
    const CByteArray input(data, static_cast<unsigned>(size));
    CParser parser;
    const bool decoded = parser.LoadDer(input, true, true, false);
    if (!decoded)
        return;
    const CByteArray once = parser.toDer();
    CParser again;
    if (!again.LoadDer(once, true, true, false))
        __builtin_trap();
    if (again.toDer() != once)
        __builtin_trap();
    // The tolerant decoder reads at least what the strict one reads.
    CParser tolerant;
    if (!tolerant.LoadDer(input, true, true, true))
        __builtin_trap();
}
