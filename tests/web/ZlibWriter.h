// zlib's deflate as the reference writer of coded bodies.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

// windowBits 31 gives a gzip member, 15 the zlib format, -15 raw deflate.
inline std::string ZlibCompress(const std::string& in, int windowBits, int level = 6)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, in.size()) + 64, '\0');
    z.next_in = (Bytef*)in.data();
    z.avail_in = unsigned(in.size());
    z.next_out = (Bytef*)&out[0];
    z.avail_out = unsigned(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}
