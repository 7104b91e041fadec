// The array built-ins through CScript::Run: explode of a 1 MB text into
// 10,000 members, beside splitting a std::string into a std::map; and
// json2array of a 100 KB race-state document, beside nlohmann-json parsing
// the same text and flattening it into a std::map under the same names.
#include "common/base/CStream.h"
#include "common/race/CRaceState.h"
#include "common/script/CScript.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace
{
const int kParts = 10000;

// 10,000 parts of 100 bytes each, separated by commas: 1 MB.
std::string ExplodeText()
{
    std::string text;
    text.reserve(kParts * 101);
    for (int k = 0; k < kParts; ++k)
    {
        if (k)
            text += ',';
        std::string part = "lap " + std::to_string(k) + " ";
        part.resize(100, 'x');
        text += part;
    }
    return text;
}

void SetText(CScript& script, const char* name, const std::string& text)
{
    script.GetVariables()[CElement(name, CTokens::VARIABLE)] =
        CVariant(CString(CByteArray(text.data(), static_cast<unsigned>(text.size()))));
}

// Runs the page over the text in the named variable; counts the variables it leaves.
void RunScript(benchmark::State& bench, const char* page, const char* variable, const std::string& text)
{
    CScript script;
    SetText(script, variable, text);
    script.Load(CString(page));
    CStream out;
    for (auto _ : bench)
    {
        if (!script.Run(out))
            bench.SkipWithError("the script failed");
        benchmark::DoNotOptimize(out.Count());
    }
    bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations() * text.size()));
    bench.counters["variables"] = static_cast<double>(script.GetVariables().GetCount());
}

void BM_ScriptExplode(benchmark::State& bench) { RunScript(bench, "explode($text, ',', parts)", "text", ExplodeText()); }
BENCHMARK(BM_ScriptExplode)->Unit(benchmark::kMillisecond);

void BM_StdStringSplitIntoMap(benchmark::State& bench)
{
    const std::string text = ExplodeText();
    std::map<std::string, std::string> members;
    for (auto _ : bench)
    {
        size_t start = 0;
        unsigned index = 0;
        for (;;)
        {
            const size_t at = text.find(',', start);
            members["parts." + std::to_string(index++)] = text.substr(start, at - start);
            if (at == std::string::npos)
                break;
            start = at + 1;
        }
        benchmark::DoNotOptimize(members.size());
    }
    bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations() * text.size()));
}
BENCHMARK(BM_StdStringSplitIntoMap)->Unit(benchmark::kMillisecond);

// A race state of 70 karts of 50 laps in its JSON form with details: about 100 KB.
std::string RaceStateDocument()
{
    CRaceState state;
    state.name = "Final A";
    state.firstStartTime = 1700000000000ULL;
    for (unsigned k = 0; k < 70; ++k)
    {
        CLapRecord r;
        r.ruid = k + 1;
        r.competitor.uid = CString::fromUInt(k + 1);
        r.competitor.number = CString::fromUInt(k + 10);
        r.competitor.firstname = "First";
        r.competitor.surname = CString("Surname ") + CString::fromUInt(k);
        r.competitor.classname = k % 2 ? "KZ2" : "OK";
        r.pos = k + 1;
        r.lap = 50;
        for (unsigned l = 0; l < 50; ++l)
        {
            r.laptimes.Append(60000 + (l * 37 + k * 11) % 3000, 1);
            r.positions.Append(k + 1, 1);
            r.leaderLap.Append(l + 1, 1);
        }
        state.AppendLapRecord(r);
    }
    const CByteArray json = state.toJson(0, true, true, 0);
    return std::string(reinterpret_cast<const char*>(json.data), json.count);
}

void BM_ScriptJson2Array(benchmark::State& bench)
{
    const std::string document = RaceStateDocument();
    RunScript(bench, "json2array($doc, race)", "doc", document);
    bench.counters["bytes"] = static_cast<double>(document.size());
}
BENCHMARK(BM_ScriptJson2Array)->Unit(benchmark::kMillisecond);

// The same names as json2array gives: members add ".key", array elements
// ".index", and arrays and objects of more than one member hold their count.
void Flatten(const nlohmann::json& value, const std::string& name, std::map<std::string, std::string>& out)
{
    if (value.is_object())
    {
        for (auto it = value.begin(); it != value.end(); ++it)
            Flatten(it.value(), name + "." + it.key(), out);
        if (value.size() > 1)
            out[name] = std::to_string(value.size());
    }
    else if (value.is_array())
    {
        for (size_t k = 0; k < value.size(); ++k)
            Flatten(value[k], name + "." + std::to_string(k), out);
        out[name] = std::to_string(value.size());
    }
    else if (value.is_string())
        out[name] = value.get<std::string>();
    else
        out[name] = value.dump();
}

void BM_NlohmannJsonFlattenIntoMap(benchmark::State& bench)
{
    const std::string document = RaceStateDocument();
    std::map<std::string, std::string> variables;
    for (auto _ : bench)
    {
        Flatten(nlohmann::json::parse(document), "race", variables);
        benchmark::DoNotOptimize(variables.size());
    }
    bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations() * document.size()));
    bench.counters["variables"] = static_cast<double>(variables.size());
    bench.counters["bytes"] = static_cast<double>(document.size());
}
BENCHMARK(BM_NlohmannJsonFlattenIntoMap)->Unit(benchmark::kMillisecond);
} // namespace
