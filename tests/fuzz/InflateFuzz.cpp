// Whatever zlib's raw inflate accepts as a complete stream, our decoder must
// decode to the same bytes; anything else may fail, but cleanly.

#include "tests/fuzz/FuzzTarget.h"

#include "common/base/CStream.h"
#include "common/web/CDeflate.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace
{
// Small enough to keep each run fast; zlib gets the same bound.
const size_t outputLimit = 1 << 16;

bool ZlibInflate(const uint8_t* data, size_t size, std::vector<unsigned char>& out)
{
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    out.resize(outputLimit + 1);
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = unsigned(size);
    z.next_out = out.data();
    z.avail_out = unsigned(out.size());
    const int rc = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}
} // namespace

LW_FUZZ_TARGET(Inflate, data, size)
{
    CDeflate::SetOutputLimit(outputLimit);
    CByteArray input(data, unsigned(size));
    CStream in(&input, 1);
    CStream out;
    CDeflate decoder(2);
    const bool ok = decoder.Uncompress(in, out);
    CDeflate::SetOutputLimit(CDeflate::defaultOutputLimit);

    std::vector<unsigned char> expected;
    if (!ZlibInflate(data, size, expected) || expected.size() > outputLimit)
        return;
    const CByteArray& got = *out.GetByteArray();
    if (!ok || got.count != expected.size() ||
        (got.count && std::memcmp(got.data, expected.data(), got.count) != 0))
        __builtin_trap();
}
