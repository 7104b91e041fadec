// Parsing a page-like script with CParser::LoadAscii, beside Lua 5.4 compiling
// an equivalent program with luaL_loadbuffer in the same binary.
#include "common/base/CStream.h"
#include "common/script/CParser.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <string>

namespace
{
// One block of a results page, 10 lines, in our script and in Lua.
const char* const kScriptBlock =
    "  $rows = databaseQuery(\"select name, best from results where run = \" + $run);\n"
    "  for($i = 0; $i < $count; $i++) {\n"
    "    div(class='row', id=$i) { print($rows[$i].name + \" \" + $rows[$i].best); }\n"
    "    if ($rows[$i].best < $record) { $record = $rows[$i].best; $holder = $i; }\n"
    "    else { $missed = $missed + 1; }\n"
    "  }\n"
    "  table(class='results') { tr() { td() { print(\"Lap\"); } td() { print($laps * 2 + 1); } } }\n"
    "  $tmp.mode = \"raceState\"; $flag = !$running;\n"
    "  // a comment line as pages have them\n"
    "  $total = $total + $count * 3;\n";

// Ten lines like the script's block, so the same number of repeats gives both languages pages of
// equal line count. The text is only compiled and not run, so the functions it names need no
// definition. The name table_ keeps clear of Lua's own table library. The assigned names are
// globals, so repeating the block in one function does not use up Lua's limit of 200 locals.
const char* const kLuaBlock =
    "  rows = databaseQuery(\"select name, best from results where run = \" .. run)\n"
    "  for i = 0, count - 1 do\n"
    "    div({class='row', id=i}, function() print(rows[i].name .. \" \" .. rows[i].best) end)\n"
    "    if rows[i].best < record then record = rows[i].best; holder = i\n"
    "    else missed = missed + 1 end\n"
    "  end\n"
    "  table_({class='results'}, function() tr(function() td(function() print(\"Lap\") end) td(function() print(laps * 2 + 1) end) end) end)\n"
    "  tmp.mode = \"raceState\"; flag = not running\n"
    "  -- a comment line as pages have them\n"
    "  total = total + count * 3\n";

// Adds whole blocks between a header and a closing line, so the count is rounded: for 2000, n runs
// 1, 11 .. 1991, which is 200 blocks, or 2002 lines with header and end. With lines of 2 or less
// the body stays empty.
std::string Page(int lines, bool lua)
{
    std::string text = lua ? "function page()\n" : "page [ title(\"Results\") ] () {\n";
    for (int n = 1; n < lines - 1; n += 10)
        text += lua ? kLuaBlock : kScriptBlock;
    text += lua ? "end\n" : "}\n";
    return text;
}

void BM_CParserLoadAscii(benchmark::State& state)
{
    // The text and its byte array are made before the loop, so only parsing is timed.
    const std::string text = Page(static_cast<int>(state.range(0)), false);
    const CByteArray bytes(text.data(), static_cast<unsigned>(text.size()));
    for (auto _ : state)
    {
        // A new stream and parser for every pass, so that no pass meets a stream already read or a
        // tree already built. Setting up and destroying the parser therefore count in the time.
        CStream in(&const_cast<CByteArray&>(bytes), 0);
        CParser parser;
        if (!parser.LoadAscii(in))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(parser.GetRoot());
    }
    // The rate is taken on this language's own text. The Lua page has as many lines but another
    // length, so compare times as well as bytes per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CParserLoadAscii)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_LuaLoadBuffer(benchmark::State& state)
{
    const std::string text = Page(static_cast<int>(state.range(0)), true);
    lua_State* L = luaL_newstate();
    for (auto _ : state)
    {
        // Compiles without running, and pushes one value either way: the compiled chunk, or the
        // error message read below.
        if (luaL_loadbuffer(L, text.data(), text.size(), "page") != LUA_OK)
            state.SkipWithError(lua_tostring(L, -1));
        // Empties the stack, or it would grow by one value per pass. The dropped chunk becomes
        // garbage that Lua's collector frees during later passes, in timed code.
        lua_settop(L, 0);
    }
    lua_close(L);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LuaLoadBuffer)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
} // namespace
