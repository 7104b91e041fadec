/*
 * Measures WebSocket message compression and decompression in memory, with zlib doing the same
 * work for comparison. Both senders keep one compressor for the whole run, so a message can refer
 * back to those before it. For receiving, our writer first produces the 256 frames once; our
 * reader takes them whole, and zlib takes the payloads cut out of them. That shared history makes
 * order matter: frames are read in the order written, and each pass over them starts with an empty
 * history.
 */
#include "common/web/CHttpProtocol.h"
#include "tests/web/MemoryHttp.h"
#include "tests/web/SampleBytes.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

// A stream of 10 KB race-state messages over per-message deflate with context takeover: our
// frame writer (fixed codes at level 1) beside zlib's raw deflate at level 1 with Z_SYNC_FLUSH on
// one stream, and our frame reader beside zlib's inflate of the same compressed payloads. Time
// per message.

namespace
{
const unsigned kMessages = 256;

// Filled on the first call and unchanged after it, so references and data pointers into it stay
// valid.
const std::vector<std::string>& Messages()
{
    static std::vector<std::string> messages;
    if (messages.empty())
        for (unsigned k = 0; k < kMessages; ++k)
            messages.push_back(samples::RaceState(10000, k));
    return messages;
}

std::unique_ptr<CMemoryHttp> Server()
{
    std::unique_ptr<CMemoryHttp> http(new CMemoryHttp(
        true, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
              "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n\r\n"));
    // The upgrade request is received first, because the handshake step works on its headers.
    CByteArray body;
    http->HttpReceive(body);
    http->IsServerSideWebSocketHandshake();
    return http;
}

std::unique_ptr<CMemoryHttp> Client()
{
    // No handshake runs here: the flag and the header are set by hand, and both must be in place
    // before the negotiation.
    std::unique_ptr<CMemoryHttp> http(new CMemoryHttp(false));
    http->isWebSocket = true;
    http->receivedHeaders[CString("sec-websocket-extensions")] = CString("permessage-deflate");
    http->NegotiatePerMessageDeflate();
    return http;
}

// Our writer's frames for the whole stream, and their payloads.
struct SWire
{
    std::string frames;
    std::vector<std::string> payloads;
};

const SWire& Wire()
{
    static SWire wire;
    if (wire.payloads.empty())
    {
        // One writer for all messages, so that later payloads build on earlier ones.
        std::unique_ptr<CMemoryHttp> server = Server();
        for (const std::string& m : Messages())
        {
            // Leaves exactly one frame in the buffer after the write, and drops anything the
            // handshake put there.
            server->out.clear();
            server->WriteWebSocketBytes(CByteArray(m.data(), unsigned(m.size())), false, 1);
            wire.frames += server->out;
            // A second byte of 126 means a 16-bit length follows, so a 300-byte payload starts at
            // offset 4; up to 125 the byte is the length itself and the payload starts at 2. This
            // holds for unmasked frames with payloads up to 65535 bytes.
            const size_t header = (unsigned char)server->out[1] == 126 ? 4 : 2;
            wire.payloads.push_back(server->out.substr(header));
        }
    }
    return wire;
}
} // namespace

static void BM_WebSocketSendDeflate(benchmark::State& state)
{
    const std::vector<std::string>& messages = Messages();
    // Converted ahead of the loop, so that this copying is not timed.
    std::vector<CByteArray> arrays;
    for (const std::string& m : messages)
        arrays.push_back(CByteArray(m.data(), unsigned(m.size())));
    std::unique_ptr<CMemoryHttp> server = Server();
    size_t i = 0, bytes = 0;
    for (auto _ : state)
    {
        server->out.clear();
        server->WriteWebSocketBytes(arrays[i++ % kMessages], false, 1);
        bytes += server->out.size();
    }
    // Bytes sent per message byte, frame headers included, taking the first message's size for
    // all.
    state.counters["ratio"] = double(bytes) / double(state.iterations() * messages[0].size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WebSocketSendDeflate)->Unit(benchmark::kMicrosecond);

static void BM_ZlibSendDeflate(benchmark::State& state)
{
    const std::vector<std::string>& messages = Messages();
    z_stream z{};
    // Negative window bits give raw deflate with a 32 KiB window and no zlib header, as WebSocket
    // payloads carry it.
    deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> out(64 * 1024);
    size_t i = 0, bytes = 0;
    for (auto _ : state)
    {
        const std::string& m = messages[i++ % kMessages];
        z.next_in = (Bytef*)m.data();
        z.avail_in = uInt(m.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        deflate(&z, Z_SYNC_FLUSH);
        // A sync flush ends in 00 00 ff ff, which per-message deflate leaves off the wire, so
        // those 4 bytes are not counted.
        bytes += out.size() - z.avail_out - 4;
        benchmark::DoNotOptimize(out.data());
    }
    deflateEnd(&z);
    state.counters["ratio"] = double(bytes) / double(state.iterations() * messages[0].size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZlibSendDeflate)->Unit(benchmark::kMicrosecond);

static void BM_WebSocketReceiveInflate(benchmark::State& state)
{
    const SWire& wire = Wire();
    std::unique_ptr<CMemoryHttp> client = Client();
    client->Feed(wire.frames);
    unsigned i = 0;
    for (auto _ : state)
    {
        if (i == kMessages)
        {
            // The stream starts again: so does the reader's history.
            state.PauseTiming();
            client = Client();
            client->Feed(wire.frames);
            i = 0;
            state.ResumeTiming();
        }
        CByteArray payload;
        if (!client->ReadWebSocketBytes(payload) || payload.count != Messages()[i].size())
            state.SkipWithError("read failed");
        ++i;
        benchmark::DoNotOptimize(payload.data);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WebSocketReceiveInflate)->Unit(benchmark::kMicrosecond);

static void BM_ZlibReceiveInflate(benchmark::State& state)
{
    const SWire& wire = Wire();
    std::vector<std::string> inputs;
    // Puts back the flush tail the payloads lack; the explicit length 4 keeps the zero bytes from
    // ending the literal.
    for (const std::string& p : wire.payloads)
        inputs.push_back(p + std::string("\x00\x00\xff\xff", 4));
    z_stream z{};
    inflateInit2(&z, -15);
    std::vector<unsigned char> out(64 * 1024);
    unsigned i = 0;
    for (auto _ : state)
    {
        if (i == kMessages)
        {
            // Payload 0 was compressed with no history, so the window is emptied before it comes
            // round again.
            inflateReset(&z);
            i = 0;
        }
        const std::string& in = inputs[i];
        z.next_in = (Bytef*)in.data();
        z.avail_in = uInt(in.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        const int rc = inflate(&z, Z_SYNC_FLUSH);
        // Z_BUF_ERROR only says no further progress was possible; the size comparison shows
        // whether the message came out whole.
        if ((rc != Z_OK && rc != Z_BUF_ERROR) || out.size() - z.avail_out != Messages()[i].size())
            state.SkipWithError("inflate failed");
        ++i;
        benchmark::DoNotOptimize(out.data());
    }
    inflateEnd(&z);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZlibReceiveInflate)->Unit(benchmark::kMicrosecond);
