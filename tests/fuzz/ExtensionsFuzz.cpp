// A peer's hello extension block: read within its data, every value got with and without
// unwrapping, the list filtered and intersected, and what was read writes back as it came.
#include "common/tls/CSecureSocketMessages.h"
#include "tests/fuzz/FuzzTarget.h"

LW_FUZZ_TARGET(Extensions, data, size)
{
    typedef CSecureSocketMessages M;
    if (size > 1 << 18)
        return;
    const CByteArray bytes(data, unsigned(size));
    CStream in(bytes, 0);
    M::CExtensions list(nullptr);
    const bool read = list.Read(in);
    for (unsigned k = 0; k < list.entries.count; ++k)
    {
        const int type = list.entries.data[k].type;
        CByteArray raw, inner;
        if (!list.Get(type, raw, false))
            __builtin_trap();
        if (list.Get(type, inner, true))
        {
            if (inner.count > raw.count)
                __builtin_trap();
            M::CExtensions again(nullptr);
            CByteArray back;
            if (type != 0 && again.Set(type, inner, true) &&
                (!again.Get(type, back, true) || !(back == inner)))
                __builtin_trap();
        }
    }
    if (read)
    {
        CByteArray written;
        CStream out(&written, 0);
        if (!list.Write(out) || !(written == CByteArray(data, in.GetPosition())))
            __builtin_trap();
    }
    M::CExtensions own(nullptr), kept(nullptr);
    own.Set(13, "0403", true);
    own.Set(35, "", false);
    own.Set(0, "000003616263", true);
    own.Intersect(list);
    kept.KeepSupported(list);
    if (own.entries.count > 3 || kept.entries.count > list.entries.count)
        __builtin_trap();
}
