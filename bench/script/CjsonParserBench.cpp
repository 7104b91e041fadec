// Reading and writing race-state-like JSON documents with CParser::LoadJson
// and CParser::SaveJson, beside nlohmann-json and rapidjson (header-only,
// benchmark only) on the same text in the same binary.
#include "common/base/CStream.h"
#include "common/script/CParser.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>

namespace
{
// One record with the members of a race state's record with details.
std::string Record(int i)
{
    // Apart from plain members the record holds an escaped quote, two-byte UTF-8 letters, empty
    // strings, arrays and a negative number with an exponent, so the parsers leave their simplest
    // paths. A \x escape takes in every hex digit that follows; the letters after these ones, l
    // and v, are not hex digits, so the literals need no split there.
    const std::string n = std::to_string(i);
    return "{\"pos\":" + n + ",\"transponder\":\"" + std::to_string(4100200 + i) + "\",\"number\":\"" +
           std::to_string(i + 1) + "\",\"nationality\":\"CH\",\"datasource\":0,\"uid\":\"u" + n +
           "\",\"regid\":\"\",\"driver\":\"Anna O\\\"Brien " + n +
           "\",\"chassis\":\"Tony\",\"engine\":\"Rotax\",\"class\":\"Senior\",\"group\":\"A\",\"grid\":" +
           std::to_string(i + 1) +
           ",\"time\":\"12:03:456\",\"lap\":17,\"timeline\":\"1700\",\"location\":\"2\",\"laptime\":\"01:01:234\","
           "\"bestlap\":9,\"bestlaptime\":\"59:876\",\"sbestlaptime\":\"01:00:012\",\"firstname\":\"Anna\","
           "\"surname\":\"M\xC3\xBCller\",\"license\":\"L-" +
           n +
           "\",\"posinclass\":1,\"club\":\"KC Gen\xC3\xA8ve\",\"team\":\"Blue\",\"gridpenalty\":0,"
           "\"timepenalty\":5,\"penalty\":\"\",\"gap\":\"+1.234\",\"diff\":\"0.456\",\"theoreticalbest\":\"59:001\","
           "\"laptimes\":[\"01:01:234\",\"59:876\",\"01:00:012\",\"01:02:345\",\"01:00:999\"],"
           "\"positions\":[3,2,2,1,1],\"bestsectors\":[\"19:876\",\"20:001\",\"19:999\"],"
           "\"bestsectorlap\":[2,4,3],\"leaderLap\":[1,2,3,4,5],\"ratio\":-1.25e-3}";
}

// A document of about the given size: a header and an array of records.
const std::string& Document(int64_t bytes)
{
    // Two texts are kept, one for sizes below 1,000,000 and one for the rest, each built at the
    // first request. A later request on the same side gets that text whatever size it asks for, so
    // use one size per side. The returned reference stays valid until the program ends.
    static std::string small, large;
    std::string& text = bytes < 1000000 ? small : large;
    if (text.empty())
    {
        text = "{\"header\":{\"version\":\"3\",\"number\":12,\"lapRecordCount\":40,\"\":\"Final A\",\"type\":3,"
               "\"typename\":\"Race\",\"start\":\"2026-12-17 10:00:00\",\"stop\":\"2026-12-17 10:20:00\","
               "\"laps\":30,\"duration\":20,\"dtype\":0,\"sorting\":1,\"track\":\"Lyss\",\"length\":\"1100\","
               "\"name\":\"Final A\",\"group\":\"\",\"heat\":\"\"},\"records\":[";
        // Adds whole records until the size is reached, so the text exceeds it by less than one
        // record and the closing brackets. The comma goes before every record but the first.
        for (int i = 0; static_cast<int64_t>(text.size()) < bytes; ++i)
            text += (i ? "," : "") + Record(i);
        text += "]}";
    }
    return text;
}

// Parsers pass the size of the text read, writers the size of what they wrote, as the libraries
// may write the same values at different lengths.
void Report(benchmark::State& state, size_t bytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_CParserLoadJson(benchmark::State& state)
{
    const std::string& text = Document(state.range(0));
    CByteArray bytes(text.data(), static_cast<unsigned>(text.size()));
    for (auto _ : state)
    {
        // A fresh stream and parser per pass, so each one reads from the start and builds its own
        // tree, and freeing that tree is timed as well.
        CStream in(&bytes, 0);
        CParser parser;
        if (!parser.LoadJson(in, true))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(parser.GetRoot());
    }
    Report(state, text.size());
}

void BM_NlohmannParse(benchmark::State& state)
{
    const std::string& text = Document(state.range(0));
    for (auto _ : state)
    {
        // A parse error throws here, so there is no result to test. The value is destroyed within
        // the pass, which puts its release in the time.
        nlohmann::json value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    Report(state, text.size());
}

void BM_RapidjsonParse(benchmark::State& state)
{
    const std::string& text = Document(state.range(0));
    for (auto _ : state)
    {
        rapidjson::Document value;
        // This form of Parse leaves the source unchanged and copies strings into the document, so
        // the shared text can be read again on the next pass.
        value.Parse(text.data(), text.size());
        // Rapidjson records an error in the document instead of throwing, so it has to be asked
        // for.
        if (value.HasParseError())
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(value);
    }
    Report(state, text.size());
}

void BM_CParserSaveJson(benchmark::State& state)
{
    const std::string& text = Document(state.range(0));
    CParser parser;
    // Parsed once before the loop, so only writing is timed.
    parser.LoadJson(CByteArray(text.data(), static_cast<unsigned>(text.size())), true);
    CByteArray out;
    // A first, untimed write with the same flags as the timed ones, to learn the output size that
    // is reported.
    parser.SaveJson(out, false, true);
    const size_t written = out.count;
    for (auto _ : state)
    {
        if (!parser.SaveJson(out, false, true))
            state.SkipWithError("write failed");
        benchmark::DoNotOptimize(out.data);
    }
    Report(state, written);
}

void BM_NlohmannDump(benchmark::State& state)
{
    const nlohmann::json value = nlohmann::json::parse(Document(state.range(0)));
    size_t written = 0;
    for (auto _ : state)
    {
        // Writes compact text, with members sorted by key because nlohmann::json keeps objects in
        // a std::map by default. The size is therefore taken from the output and not from the
        // source.
        const std::string out = value.dump();
        written = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, written);
}

void BM_RapidjsonWrite(benchmark::State& state)
{
    const std::string& text = Document(state.range(0));
    rapidjson::Document value;
    value.Parse(text.data(), text.size());
    size_t written = 0;
    for (auto _ : state)
    {
        // A new buffer per pass, since a writer appends to what its buffer already holds and the
        // size would otherwise add up.
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        value.Accept(writer);
        written = buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetString());
    }
    Report(state, written);
}
} // namespace

// The two sizes lie on either side of the limit in Document, so each gets its own text, and all
// six benchmarks share those two.
BENCHMARK(BM_CParserLoadJson)->Arg(100000)->Arg(5000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Arg(100000)->Arg(5000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidjsonParse)->Arg(100000)->Arg(5000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CParserSaveJson)->Arg(100000)->Arg(5000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDump)->Arg(100000)->Arg(5000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidjsonWrite)->Arg(100000)->Arg(5000000)->Unit(benchmark::kMillisecond);
