// Whatever bytes come in, our encoder's output must inflate, with zlib and
// with our own decoder, to exactly those bytes: by whole streams at the level
// the first byte picks, as a gzip member, and as per-message payloads that
// share one history.

#include "tests/fuzz/FuzzTarget.h"

#include "common/base/CStream.h"
#include "common/web/CDeflate.h"
#include "common/web/CGZipHeader.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace
{
// Inflates a raw deflate stream in a single call and succeeds only if the final block was reached
// and no input is left over, so trailing bytes after the stream count as failure.
bool ZlibInflate(const unsigned char* data, size_t size, std::vector<unsigned char>& out, size_t expect)
{
    z_stream z;
    std::memset(&z, 0, sizeof z);
    // Negative window bits tell zlib to expect raw deflate, without header or checksum, over a 32
    // KB window.
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    // The spare byte lets output that is one too long show up as a wrong size in the caller, and
    // gives zlib a real buffer when nothing is expected.
    out.resize(expect + 1);
    z.next_in = const_cast<unsigned char*>(data);
    z.avail_in = unsigned(size);
    z.next_out = out.data();
    z.avail_out = unsigned(out.size());
    const int rc = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return rc == Z_STREAM_END && z.avail_in == 0;
}

bool Same(const CByteArray& a, const uint8_t* b, size_t n)
{
    // With n at 0 the memcmp is skipped, as either pointer may then be null.
    return a.count == n && (n == 0 || std::memcmp(a.data, b, n) == 0);
}
} // namespace

LW_FUZZ_TARGET(Deflate, data, size)
{
    if (size == 0)
        return;
    const int level = data[0] % 5;
    const uint8_t* plain = data + 1;
    const size_t n = size - 1;

    // A whole stream.
    CByteArray input(plain, unsigned(n));
    CByteArray packed;
    CDeflate encoder(level);
    if (!encoder.Compress(&input, &packed, true))
        __builtin_trap();
    std::vector<unsigned char> back;
    if (!ZlibInflate(packed.data, packed.count, back, n) || back.size() != n ||
        (n && std::memcmp(back.data(), plain, n) != 0))
        __builtin_trap();
    {
        CStream in(&packed, 1);
        CStream out;
        CDeflate decoder(2);
        if (!decoder.Uncompress(in, out) || !Same(*out.GetByteArray(), plain, n))
            __builtin_trap();
    }

    // A gzip member.
    {
        CByteArray copy(plain, unsigned(n));
        CStream in(&copy, 0);
        CStream member;
        CGZipHeader writer;
        if (!writer.Compress(in, member, level))
            __builtin_trap();
        CStream out;
        CGZipHeader reader;
        if (!reader.Uncompress(member, out) || !Same(*out.GetByteArray(), plain, n))
            __builtin_trap();
    }

    // Messages cut where the second byte says, each a sync payload over a kept history.
    if (n < 2)
        return;
    // Pieces are 1 to 64 bytes long: a byte of 130 gives 1 + 130 % 64 = 3, so 8 bytes go out as 3,
    // 3 and 2.
    const size_t piece = 1 + plain[0] % 64;
    CDeflate writer(1);
    CStream history;
    // One inflate state serves all messages, since its window must hold the earlier ones for
    // matches that reach back into them.
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -15) != Z_OK)
        return;
    std::vector<unsigned char> buffer;
    for (size_t at = 0; at < n; at += piece)
    {
        const size_t take = n - at < piece ? n - at : piece;
        history.WriteBytes(reinterpret_cast<const char*>(plain + at), unsigned(take));
        writer.SetBlockType(CDeflate::Fixed);
        CStream out;
        if (!writer.CompressBlock(history, out, false, false, true))
            __builtin_trap();
        CByteArray& payload = *out.GetByteArray();
        // The length fields of the empty stored block that ends a sync flush; per-message payloads
        // travel without them, so they are put back before inflating.
        const unsigned char tail[4] = {0, 0, 0xFF, 0xFF};
        payload.Append(tail[0], 1);
        payload.Append(tail[1], 1);
        payload.Append(tail[2], 1);
        payload.Append(tail[3], 1);
        // The 64 spare bytes leave room for excess output, which the length check below then
        // catches.
        buffer.assign(take + 64, 0);
        z.next_in = payload.data;
        z.avail_in = payload.count;
        z.next_out = buffer.data();
        z.avail_out = unsigned(buffer.size());
        const int rc = inflate(&z, Z_SYNC_FLUSH);
        // Z_BUF_ERROR only means no further progress was possible; the input left and the bytes
        // produced decide.
        if ((rc != Z_OK && rc != Z_BUF_ERROR) || z.avail_in != 0 ||
            buffer.size() - z.avail_out != take || std::memcmp(buffer.data(), plain + at, take) != 0)
        {
            inflateEnd(&z);
            __builtin_trap();
        }
    }
    inflateEnd(&z);
}
