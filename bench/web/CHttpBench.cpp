/*
 * Compares three parsers of web input with a reference working on identical bytes, and times a
 * name and value list at two sizes. The HTTP reader runs on a subclass that serves its input from
 * a string, so no socket is involved. Inputs are built before the timed loops, while most result
 * objects are made inside them, so their allocation and release count on both sides. The upload is
 * built once and shared by the two multipart benchmarks.
 */
#include "common/web/CHttpProtocol.h"
#include "common/web/CMimeElement.h"
#include "common/web/CUrl.h"

#include <benchmark/benchmark.h>
#include <http_parser.h>
#include <uriparser/Uri.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

// The HTTP message reader beside http_parser on the same request bytes, URL parsing beside
// uriparser, and multipart parsing of an upload beside a plain memchr scan for its delimiters.

namespace
{
// The request ends with an empty line and has no body, so the readers handle only the request line
// and headers.
const std::string kRequest = "GET /web/results.script?event=12&run=3&class=Rental%20Karts HTTP/1.1\r\n"
                             "Host: 192.168.1.20:8080\r\n"
                             "Connection: keep-alive\r\n"
                             "Cache-Control: max-age=0\r\n"
                             "Upgrade-Insecure-Requests: 1\r\n"
                             "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                             "Chrome/120.0.0.0 Safari/537.36\r\n"
                             "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,"
                             "*/*;q=0.8\r\n"
                             "Referer: http://192.168.1.20:8080/web/index.script\r\n"
                             "Accept-Encoding: gzip, deflate\r\n"
                             "Accept-Language: en-GB,en;q=0.9,de;q=0.8\r\n"
                             "Cookie: CCSessionId=a8Fj3kLm9QzXw2Rt; theme=dark\r\n"
                             "DNT: 1\r\n"
                             "Sec-GPC: 1\r\n"
                             "\r\n";

const char* const kUrl = "http://timing.example.org:8080/web/live/results.script?event=12&run=3&class=Rental%20Karts#top";

// Reads the same request bytes again on every receive.
class CReplayHttp : public CHttpProtocol
{
public:
    explicit CReplayHttp(const std::string& input) : CHttpProtocol(true), in(input) {}
    void Rewind() { at = 0; }

protected:
    // Writes report success and drop their data, so anything the protocol sends costs next to
    // nothing.
    bool writeLine(const CString&) override { return true; }
    bool writeBytes(const CByteArray&) override { return true; }
    // Hands out the next line without its line end. Empty lines are skipped unless acceptEmpty is
    // set, and false means that the input is used up.
    bool readLine(CString& line, bool acceptEmpty) override
    {
        for (;;)
        {
            if (at >= in.size())
                return false;
            size_t lf = in.find('\n', at);
            // A last line without a line feed is still returned. The position then moves past the
            // end, so the next call returns false.
            if (lf == std::string::npos)
                lf = in.size();
            size_t end = lf;
            // The check of end against at keeps an empty line from looking at the byte before its
            // own start. For the closing "\r\n", lf is at + 1, the CR is dropped and the line is
            // empty.
            if (end > at && in[end - 1] == '\r')
                --end;
            line = CString(CByteArray(in.data() + at, unsigned(end - at)));
            at = lf + 1;
            if (line.IsNotEmpty() || acceptEmpty)
                return true;
        }
    }
    bool readBytes(CByteArray& data, int count) override
    {
        data = CByteArray(in.data() + at, unsigned(count));
        at += size_t(count);
        return true;
    }
    int bytesAvailable() override { return int(in.size() - at); }
    bool isAlive() override { return true; }
    void disconnect() override {}
    void clearBuffers() override {}

private:
    std::string in;
    size_t at = 0;
};

void BM_HttpReceive(benchmark::State& state)
{
    CReplayHttp http(kRequest);
    for (auto _ : state)
    {
        // Without the rewind, each round after the first would start where the last one stopped
        // and find no request line.
        http.Rewind();
        CByteArray body;
        benchmark::DoNotOptimize(http.HttpReceive(body));
    }
}
BENCHMARK(BM_HttpReceive);

// The reference keeps what the message layer keeps: the target and each header's name and value.
struct SParsed
{
    std::string url;
    std::vector<std::pair<std::string, std::string> > headers;
};

void BM_HttpParser(benchmark::State& state)
{
    http_parser_settings settings;
    http_parser_settings_init(&settings);
    // Lambdas without captures convert to the plain function pointers http_parser wants, so the
    // result is reached through the parser's data pointer. The request is passed in one execute
    // call and each piece arrives whole; fed in chunks, assign would keep only the last fragment.
    settings.on_url = [](http_parser* p, const char* at, size_t n) {
        static_cast<SParsed*>(p->data)->url.assign(at, n);
        return 0;
    };
    settings.on_header_field = [](http_parser* p, const char* at, size_t n) {
        static_cast<SParsed*>(p->data)->headers.emplace_back(std::string(at, n), std::string());
        return 0;
    };
    settings.on_header_value = [](http_parser* p, const char* at, size_t n) {
        // A value belongs to the pair its field callback has just added, so the list is not empty
        // here.
        static_cast<SParsed*>(p->data)->headers.back().second.assign(at, n);
        return 0;
    };
    for (auto _ : state)
    {
        SParsed parsed;
        http_parser parser;
        http_parser_init(&parser, HTTP_REQUEST);
        // Has to be set before execute, since the callbacks cast it without a check.
        parser.data = &parsed;
        benchmark::DoNotOptimize(http_parser_execute(&parser, &settings, kRequest.data(), kRequest.size()));
        benchmark::DoNotOptimize(parsed.headers.size());
    }
}
BENCHMARK(BM_HttpParser);

void BM_CUrlParse(benchmark::State& state)
{
    const CString text(kUrl);
    // One object takes every parse, so its construction is not timed.
    CUrl url;
    for (auto _ : state)
        benchmark::DoNotOptimize(url.Parse(text));
}
BENCHMARK(BM_CUrlParse);

// uriparser splits the URL and, like CUrl, its query into decoded pairs.
void BM_UriParser(benchmark::State& state)
{
    for (auto _ : state)
    {
        UriUriA uri;
        const char* error = nullptr;
        benchmark::DoNotOptimize(uriParseSingleUriA(&uri, kUrl, &error));
        UriQueryListA* query = nullptr;
        int count = 0;
        // The query range points into kUrl itself, not into a copy. It holds
        // "event=12&run=3&class=Rental%20Karts", which gives a count of 3.
        uriDissectQueryMallocA(&query, &count, uri.query.first, uri.query.afterLast);
        benchmark::DoNotOptimize(count);
        // The query list and the URI members are allocated separately, so each needs its own
        // release in every round.
        uriFreeQueryListA(query);
        uriFreeUriMembersA(&uri);
    }
}
BENCHMARK(BM_UriParser);

// A form body of two parts, the short text "Kart 7" and 5 MiB of random bytes as a photo. The
// boundary has its value before the constructor body runs, which builds the delimiters from it.
struct SUpload
{
    std::string boundary = "----formdata-lapwright-8f3a1c9d";
    std::string body;
    SUpload()
    {
        std::mt19937 rng(5);
        std::string photo(5 << 20, '\0');
        // Random bytes contain a line feed about once in 256, so the photo holds some 20,000 false
        // line ends that a scan by lines has to stop at.
        for (char& c : photo)
            c = char(rng());
        body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nKart 7\r\n--" + boundary +
               "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"photo.jpg\"\r\n"
               "Content-Type: image/jpeg\r\n\r\n" +
               photo + "\r\n--" + boundary + "--\r\n";
    }
};

const SUpload& Upload()
{
    static const SUpload upload;
    return upload;
}

void BM_ParseMultipart(benchmark::State& state)
{
    const SUpload& upload = Upload();
    const CByteArray body(upload.body.data(), unsigned(upload.body.size()));
    const CString boundary(upload.boundary.c_str());
    for (auto _ : state)
    {
        CArray<CMimeElement> parts;
        benchmark::DoNotOptimize(CMimeElement::ParseMultipart(parts, body, boundary));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(upload.body.size()));
}
BENCHMARK(BM_ParseMultipart)->Unit(benchmark::kMillisecond);

// Finds the delimiter lines with memchr over the line ends, and copies the part bodies once.
void BM_MemchrBoundaryScan(benchmark::State& state)
{
    const SUpload& upload = Upload();
    const std::string delimiter = "--" + upload.boundary;
    const char* data = upload.body.data();
    const size_t n = upload.body.size();
    for (auto _ : state)
    {
        std::vector<std::string> bodies;
        // Stays npos until the first delimiter line, so nothing before that line is copied as a
        // part.
        size_t partStart = std::string::npos;
        size_t at = 0;
        while (at < n)
        {
            const char* lf = static_cast<const char*>(memchr(data + at, '\n', n - at));
            const size_t end = lf ? size_t(lf - data) : n;
            size_t lineEnd = end > at && data[end - 1] == '\r' ? end - 1 : end;
            // Only the start of the line is compared, so the closing delimiter with its extra "--"
            // matches too and ends the last part.
            if (lineEnd - at >= delimiter.size() && memcmp(data + at, delimiter.data(), delimiter.size()) == 0)
            {
                // The copy runs from after one delimiter line to the start of the next, so it
                // includes the part's header lines and the line end before the delimiter. The
                // three delimiter lines of the upload give two copies, the first of 55 bytes.
                if (partStart != std::string::npos)
                    bodies.emplace_back(data + partStart, at - partStart);
                partStart = end + 1;
            }
            at = end + 1;
        }
        benchmark::DoNotOptimize(bodies.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_MemchrBoundaryScan)->Unit(benchmark::kMillisecond);

void BM_TypeValueListParse(benchmark::State& state)
{
    std::string text;
    // Each name is distinct and each value has an escape to decode, as in
    // "field0=value%200&field1=value%201&".
    for (int i = 0; i < state.range(0); ++i)
        text += "field" + std::to_string(i) + "=value%20" + std::to_string(i) + "&";
    const CString query(text.c_str());
    CTypeValueList list(CString("="), CString("&"), 1, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(list.Parse(query, true));
}
// The second size has 10,000 times the pairs of the first, so a time that grows far more than that
// shows a cost per pair that rises with the list.
BENCHMARK(BM_TypeValueListParse)->Arg(10)->Arg(100000)->Unit(benchmark::kMicrosecond);
} // namespace
