#include "common/web/CMimeElement.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <string>
#include <vector>

// What the parts of a multipart body take on the heap beside their body bytes, against the
// estimate the parser adds up for them: forms of many small fields with short and long names,
// no header, four headers, and lines of many short parameters. The heap is glibc's own count of
// bytes in use (mallinfo2), chunk headers and rounding included, taken before the parse and
// with the parts still held.

namespace
{
// count parts of headers lines each (the first a Content-Disposition line whose field name
// has nameBytes, the others "X-Field-NNNN: text/plain" lines), each with a value of 12 digits.
// One line and nameBytes over 1000: "X:;aaa;baa;..." of nameBytes - 1000 bytes instead.
std::string Fields(unsigned count, unsigned nameBytes, unsigned headers, unsigned& headerBytes,
                   std::vector<std::string>& lines)
{
    std::string body;
    headerBytes = 0;
    for (unsigned i = 0; i < count; ++i)
    {
        std::string name = "f" + std::to_string(i);
        if (name.size() < nameBytes)
            name += std::string(nameBytes - name.size(), 'n');
        std::string block;
        headerBytes = 0;
        lines.clear();
        for (unsigned h = 0; h < headers; ++h)
        {
            std::string line = h == 0 ? "Content-Disposition: form-data; name=\"" + name + "\""
                                      : "X-Field-" + std::to_string(1000 + h) + ": text/plain";
            // The dearest line per byte: nothing but short parameters, each of its own name.
            if (headers == 1 && nameBytes > 1000)
            {
                line = "X:";
                for (unsigned k = 0; line.size() + 4 <= nameBytes - 1000; ++k)
                {
                    line += ';';
                    line += char('a' + k % 26);
                    line += char('a' + k / 26 % 26);
                    line += char('a' + k / 676 % 26);
                }
            }
            headerBytes += unsigned(line.size());
            lines.push_back(line);
            block += line + "\r\n";
        }
        body += "--b\r\n" + block + "\r\n" + std::to_string(100000000000ull + i) + "\r\n";
    }
    return body + "--b--\r\n";
}

long long HeapInUse()
{
    return (long long)mallinfo2().uordblks;
}

// state.range(0) parts with names of state.range(1) bytes and state.range(2) header lines.
void BM_MultipartPartHeap(benchmark::State& state)
{
    const unsigned count = unsigned(state.range(0));
    unsigned headerBytes = 0;
    const unsigned headers = unsigned(state.range(2));
    std::vector<std::string> lines;
    const std::string text = Fields(count, unsigned(state.range(1)), headers, headerBytes, lines);
    const CByteArray body(text.data(), unsigned(text.size()));
    const CString boundary("b");
    long long held = 0;
    for (auto _ : state)
    {
        const long long before = HeapInUse();
        CArray<CMimeElement> parts;
        benchmark::DoNotOptimize(CMimeElement::ParseMultipart(parts, body, boundary));
        held = HeapInUse() - before;
    }
    long long bodies = 0;
    {
        CArray<CMimeElement> parts;
        CMimeElement::ParseMultipart(parts, body, boundary);
        for (unsigned i = 0; i < parts.count; ++i)
            bodies += parts.data[i].body.count;
    }
    // The estimate the parser adds up for one such part.
    unsigned long long estimate = CMimeElement::PartCost();
    for (unsigned h = 0; h < headers; ++h)
    {
        const std::string& line = lines[h];
        estimate += CMimeElement::HeaderCost(unsigned(line.size()), unsigned(std::count(line.begin(), line.end(), ';')));
    }
    state.counters["body_bytes"] = double(body.count);
    state.counters["header_bytes"] = double(headerBytes);
    state.counters["heap_per_part"] = double(held - bodies) / count;
    state.counters["heap_per_body_byte"] = double(held) / body.count;
    state.counters["estimate_per_part"] = double(estimate);
}
BENCHMARK(BM_MultipartPartHeap)
    ->Args({10000, 7, 1})
    ->Args({100000, 7, 1})
    ->Args({10000, 200, 1})
    ->Args({10000, 1000, 1})
    ->Args({10000, 7, 0})
    ->Args({10000, 7, 4})
    ->Args({10000, 1046, 1})
    ->Args({1000, 2000, 1})
    ->Unit(benchmark::kMillisecond);
} // namespace
