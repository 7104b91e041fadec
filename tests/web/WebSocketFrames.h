#pragma once
// Helpers of the WebSocket tests: frames built and taken apart byte by byte, and zlib's raw
// deflate and inflate kept on one stream across messages as per-message deflate uses them.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wsframes
{
// One frame: first byte as given (FIN, RSV bits, opcode), then the length in its shortest
// form, the key when masked, and the payload masked with it.
inline std::string Frame(unsigned char first, const std::string& payload, bool mask = true,
                         const unsigned char key[4] = nullptr)
{
    static const unsigned char defaultKey[4] = {0x37, 0xfa, 0x21, 0x3d};
    if (!key)
        key = defaultKey;
    std::string frame(1, char(first));
    const unsigned char maskBit = mask ? 0x80 : 0;
    const uint64_t n = payload.size();
    if (n < 126)
        frame += char(maskBit | n);
    else if (n < 65536)
    {
        frame += char(maskBit | 126);
        frame += char(n >> 8);
        frame += char(n & 0xff);
    }
    else
    {
        frame += char(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += char((n >> shift) & 0xff);
    }
    if (mask)
    {
        frame.append(reinterpret_cast<const char*>(key), 4);
        for (size_t i = 0; i < payload.size(); ++i)
            frame += char(payload[i] ^ key[i % 4]);
    }
    else
        frame += payload;
    return frame;
}

struct SFrame
{
    unsigned char first = 0;
    bool masked = false;
    std::string payload; // unmasked
};

// Splits what a peer wrote into frames; false when the bytes do not end on a frame boundary.
inline bool Parse(const std::string& bytes, std::vector<SFrame>& frames)
{
    size_t at = 0;
    while (at < bytes.size())
    {
        if (bytes.size() - at < 2)
            return false;
        SFrame frame;
        frame.first = (unsigned char)bytes[at];
        const unsigned char second = (unsigned char)bytes[at + 1];
        frame.masked = (second & 0x80) != 0;
        uint64_t n = second & 0x7f;
        at += 2;
        const unsigned extra = n == 126 ? 2 : n == 127 ? 8 : 0;
        if (extra)
        {
            if (bytes.size() - at < extra)
                return false;
            n = 0;
            for (unsigned i = 0; i < extra; ++i)
                n = (n << 8) | (unsigned char)bytes[at + i];
            at += extra;
        }
        unsigned char key[4] = {0, 0, 0, 0};
        if (frame.masked)
        {
            if (bytes.size() - at < 4)
                return false;
            for (unsigned i = 0; i < 4; ++i)
                key[i] = (unsigned char)bytes[at + i];
            at += 4;
        }
        if (bytes.size() - at < n)
            return false;
        frame.payload = bytes.substr(at, size_t(n));
        if (frame.masked)
            for (size_t i = 0; i < frame.payload.size(); ++i)
                frame.payload[i] = char(frame.payload[i] ^ key[i % 4]);
        at += size_t(n);
        frames.push_back(frame);
    }
    return true;
}

// The close code of a close frame's payload; 0 when it carries none.
inline unsigned CloseCode(const SFrame& frame)
{
    if (frame.payload.size() < 2)
        return 0;
    return ((unsigned char)frame.payload[0] << 8) | (unsigned char)frame.payload[1];
}

// zlib's raw inflater, one stream for all messages of a connection: each payload gets the four
// bytes 00 00 FF FF back and is inflated with Z_SYNC_FLUSH.
class CZInflater
{
public:
    CZInflater()
    {
        m_stream = z_stream();
        m_ok = inflateInit2(&m_stream, -15) == Z_OK;
    }
    ~CZInflater() { inflateEnd(&m_stream); }
    CZInflater(const CZInflater&) = delete;
    CZInflater& operator=(const CZInflater&) = delete;

    // False when zlib refuses the data.
    bool Inflate(const std::string& payload, std::string& out)
    {
        if (!m_ok)
            return false;
        std::string input = payload;
        input.append("\x00\x00\xff\xff", 4);
        out.clear();
        m_stream.next_in = reinterpret_cast<Bytef*>(&input[0]);
        m_stream.avail_in = uInt(input.size());
        unsigned char buffer[16384];
        for (;;)
        {
            m_stream.next_out = buffer;
            m_stream.avail_out = sizeof buffer;
            const int rc = inflate(&m_stream, Z_SYNC_FLUSH);
            out.append(reinterpret_cast<char*>(buffer), sizeof buffer - m_stream.avail_out);
            if (rc == Z_STREAM_END)
            {
                // A final block: the next message starts a new stream.
                inflateReset(&m_stream);
                return true;
            }
            if (rc == Z_BUF_ERROR && m_stream.avail_in == 0)
                return true;
            if (rc != Z_OK)
                return false;
            if (m_stream.avail_in == 0 && m_stream.avail_out != 0)
                return true;
        }
    }

private:
    z_stream m_stream;
    bool m_ok;
};

// zlib's raw compressor, one stream for all messages: each message ends with Z_SYNC_FLUSH and
// loses the four bytes 00 00 FF FF.
class CZDeflater
{
public:
    explicit CZDeflater(int level = Z_DEFAULT_COMPRESSION, int windowBits = 15)
    {
        m_stream = z_stream();
        m_ok = deflateInit2(&m_stream, level, Z_DEFLATED, -windowBits, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~CZDeflater() { deflateEnd(&m_stream); }
    CZDeflater(const CZDeflater&) = delete;
    CZDeflater& operator=(const CZDeflater&) = delete;

    std::string Deflate(const std::string& message)
    {
        std::string out;
        if (!m_ok)
            return out;
        std::string input = message;
        m_stream.next_in = reinterpret_cast<Bytef*>(input.empty() ? nullptr : &input[0]);
        m_stream.avail_in = uInt(input.size());
        unsigned char buffer[16384];
        do
        {
            m_stream.next_out = buffer;
            m_stream.avail_out = sizeof buffer;
            deflate(&m_stream, Z_SYNC_FLUSH);
            out.append(reinterpret_cast<char*>(buffer), sizeof buffer - m_stream.avail_out);
        } while (m_stream.avail_out == 0);
        if (out.size() >= 4 && out.compare(out.size() - 4, 4, std::string("\x00\x00\xff\xff", 4)) == 0)
            out.resize(out.size() - 4);
        return out;
    }

private:
    z_stream m_stream;
    bool m_ok;
};
} // namespace wsframes
