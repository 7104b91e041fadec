// Running a page-like script (a request flattened into variables, then a loop
// over 50 competitors building an HTML table) with CScript::Run, beside Lua
// 5.4 running an equivalent program in the same binary; and variable look-ups.
#include "common/base/CStream.h"
#include "common/script/CScript.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <string>

namespace
{
// Used for both the variables set up and the count each page loops to, so the rows drawn and the
// rows available agree.
const int kCompetitors = 50;

// {"mode":"raceState","since":12345,"class":"K1","ids":[3,5,8]} as the JSON
// parser shapes it.
CElementNode* RequestTree()
{
    // Members form a chain of siblings: each key node has a colon as its operator, and the value
    // hangs from that as content. The head of the chain is returned and belongs to the caller.
    CElementNode* first = new CElementNode(CElement("mode", CTokens::STRING));
    first->SetOperator(CElement(CTokens::COLON))->SetContent(CElement("raceState", CTokens::STRING));
    CElementNode* node = first->AppendSibling(CElement("since", CTokens::STRING));
    node->SetOperator(CElement(CTokens::COLON))->SetContent(new CElementNode(12345));
    node = node->AppendSibling(CElement("class", CTokens::STRING));
    node->SetOperator(CElement(CTokens::COLON))->SetContent(CElement("K1", CTokens::STRING));
    node = node->AppendSibling(CElement("ids", CTokens::STRING));
    // Here the result of SetContent is kept, since the ids hang from the list node itself: 3 is
    // its index, and 5 and 8 follow as siblings of 3.
    CElementNode* list = node->SetOperator(CElement(CTokens::COLON))->SetContent(new CElementNode(0));
    list->SetIndex(new CElementNode(3))->AppendSibling(new CElementNode(5))->AppendSibling(new CElementNode(8));
    return first;
}

// The page layer's stand-in: request() flattens the request into the caller's variables.
class CBenchScript : public CScript
{
public:
    // The tree is built once per script, so the page's request() calls measure the flattening and
    // not the building of the tree.
    CBenchScript() : m_request(RequestTree()) {}
    ~CBenchScript() override { delete m_request; }

    // Answers only the name request and passes every other call to the base class, so the usual
    // built-ins keep working. A call may come without a node, hence the test before its text is
    // compared.
    bool CallBuiltin(SFunction& call, int depth, CStream& out, bool& handled) override
    {
        if (call.node && call.node->EqualsText("request"))
        {
            // Writes into the parent's variables and not those of the request() call itself, so
            // the page can still read $req.mode after the call returns.
            handled = JsonToVariables(call.parent, m_request, CString("req"), true);
            return true;
        }
        return CScript::CallBuiltin(call, depth, out, handled);
    }

private:
    CElementNode* m_request; // owned
};

// A quoted text or an expression standing alone as a statement is output, as in '<td>'; $i + 1;.
// The member $c[$i].name is looked up under a flat name, c.0.name for the first row, which is how
// the benchmark stores it.
const char* const kPage =
    "request();\n"
    "if ($req.mode == 'raceState') {\n"
    "  '<table class=\"results\"><tr><th>Pos</th><th>Name</th><th>Best</th></tr>';\n"
    "  $odd = 1;\n"
    "  for ($i = 0; $i < $count; $i++) {\n"
    "    if ($odd) { '<tr class=odd>'; $odd = 0; } else { '<tr class=even>'; $odd = 1; }\n"
    "    '<td>'; $i + 1; '</td><td>'; $c[$i].name; '</td><td>'; $c[$i].best; '</td></tr>';\n"
    "  }\n"
    "  '</table>';\n"
    "}\n";

// The chunk returns a function, so it is compiled once and called on every pass. It uses the flat
// names of the script's variables as table keys, such as c.0.name. Its request() stores ready-made
// texts, including the counts 3 for ids and 4 for the whole request, and walks no tree.
const char* const kLuaPage =
    "local function request(into)\n"
    "  into['req.mode'] = 'raceState'; into['req.since'] = '12345'; into['req.class'] = 'K1'\n"
    "  into['req.ids.0'] = '3'; into['req.ids.1'] = '5'; into['req.ids.2'] = '8'\n"
    "  into['req.ids'] = '3'; into['req'] = '4'\n"
    "end\n"
    "return function(v)\n"
    "  request(v)\n"
    "  local out = {}\n"
    "  if v['req.mode'] == 'raceState' then\n"
    "    out[#out + 1] = '<table class=\"results\"><tr><th>Pos</th><th>Name</th><th>Best</th></tr>'\n"
    "    local odd = true\n"
    "    for i = 0, v.count - 1 do\n"
    "      if odd then out[#out + 1] = '<tr class=odd>'; odd = false else out[#out + 1] = '<tr class=even>'; odd = true end\n"
    "      out[#out + 1] = '<td>'; out[#out + 1] = tostring(i + 1); out[#out + 1] = '</td><td>'\n"
    "      out[#out + 1] = v['c.' .. i .. '.name']; out[#out + 1] = '</td><td>'\n"
    "      out[#out + 1] = v['c.' .. i .. '.best']; out[#out + 1] = '</td></tr>'\n"
    "    end\n"
    "    out[#out + 1] = '</table>'\n"
    "  end\n"
    "  return table.concat(out)\n"
    "end\n";

std::string Name(int i) { return "Driver " + std::to_string(i); }
// For i = 12 this gives 0:42.112. The last part keeps three digits for i up to 899.
std::string Best(int i) { return "0:4" + std::to_string(i % 10) + "." + std::to_string(100 + i); }

void BM_CScriptRunPage(benchmark::State& state)
{
    CBenchScript script;
    CAvlThreadSafeTree<CElement, CVariant> values;
    values[CElement("count", CTokens::VARIABLE)] = CVariant(CString::fromInt(kCompetitors));
    for (int i = 0; i < kCompetitors; ++i)
    {
        const std::string prefix = "c." + std::to_string(i);
        values[CElement((prefix + ".name").c_str(), CTokens::VARIABLE)] = CVariant(CString(Name(i).c_str()));
        values[CElement((prefix + ".best").c_str(), CTokens::VARIABLE)] = CVariant(CString(Best(i).c_str()));
    }
    // The variables must be in place before the first run, as the page takes $count and the $c
    // members from them.
    script.SetVariables(values);
    if (!script.Load(CString(kPage)))
    {
        state.SkipWithError("page does not load");
        return;
    }
    CStream out;
    for (auto _ : state)
    {
        // The same script runs again on each pass. The page sets $odd and $i before reading them,
        // so a run does not depend on values left by the one before.
        if (!script.Run(out))
        {
            state.SkipWithError("page run failed");
            return;
        }
        benchmark::DoNotOptimize(out.BufferCount());
    }
    // Put beside the length counted in BM_LuaRunPage, this shows whether both pages wrote the same
    // amount of text.
    state.counters["bytes"] = out.BufferCount();
}
BENCHMARK(BM_CScriptRunPage)->Unit(benchmark::kMicrosecond);

void BM_LuaRunPage(benchmark::State& state)
{
    lua_State* lua = luaL_newstate();
    // The page needs the standard libraries for tostring and table.concat.
    luaL_openlibs(lua);
    // Loading only compiles the chunk; the call then runs it once to get the page function it
    // returns, which is left on the stack.
    if (luaL_loadstring(lua, kLuaPage) != LUA_OK || lua_pcall(lua, 0, 1, 0) != LUA_OK)
    {
        state.SkipWithError("Lua page does not load");
        lua_close(lua);
        return;
    }
    // Takes the function off the stack and keeps it in the registry, which also protects it from
    // the collector between passes.
    const int page = luaL_ref(lua, LUA_REGISTRYINDEX);
    lua_newtable(lua);
    // Pushed as an integer so that the loop variable is one too. With a float, Lua 5.4 would build
    // c.0.0.name instead of c.0.name and find nothing.
    lua_pushinteger(lua, kCompetitors);
    lua_setfield(lua, -2, "count");
    for (int i = 0; i < kCompetitors; ++i)
    {
        const std::string prefix = "c." + std::to_string(i);
        lua_pushstring(lua, Name(i).c_str());
        // Pops the value and sets it in the table, which lies just below it at -2 and is on top
        // again for the next field.
        lua_setfield(lua, -2, (prefix + ".name").c_str());
        lua_pushstring(lua, Best(i).c_str());
        lua_setfield(lua, -2, (prefix + ".best").c_str());
    }
    const int variables = luaL_ref(lua, LUA_REGISTRYINDEX);
    size_t length = 0;
    for (auto _ : state)
    {
        // The function goes first and its argument above it. The call removes both and leaves one
        // result, which is popped below, so the stack is level after each pass.
        lua_rawgeti(lua, LUA_REGISTRYINDEX, page);
        lua_rawgeti(lua, LUA_REGISTRYINDEX, variables);
        if (lua_pcall(lua, 1, 1, 0) != LUA_OK)
        {
            state.SkipWithError("Lua page failed");
            // Leaves the loop instead of returning, so that the state is still closed at the end.
            break;
        }
        // Only the length is wanted, and it must be read before the pop, after which the string
        // may be collected.
        lua_tolstring(lua, -1, &length);
        lua_pop(lua, 1);
    }
    state.counters["bytes"] = static_cast<double>(length);
    lua_close(lua);
}
BENCHMARK(BM_LuaRunPage)->Unit(benchmark::kMicrosecond);

// One look-up of a script variable from inside a call: the call's own
// variables are searched first, then the script's 200.
void BM_CScriptFindVariable(benchmark::State& state)
{
    // Declared before the two call records that point to them, so they are destroyed after those.
    CAvlThreadSafeTree<CElement, CVariant> scriptVariables, callVariables;
    for (int i = 0; i < 200; ++i)
        scriptVariables[CElement(("c." + std::to_string(i) + ".name").c_str(), CTokens::VARIABLE)] =
            CVariant(CString(Name(i).c_str()));
    callVariables[CElement("p_0", CTokens::VARIABLE)] = CVariant(CString("x"));
    CScript::SFunction root(CString("root"), nullptr, nullptr);
    root.variables = &scriptVariables;
    // Its parent is root, which has no parent itself, so the search has two levels: the one
    // variable here, then the 200 of the script.
    CScript::SFunction call(CString("f"), &root, nullptr);
    call.variables = &callVariables;
    // Number 137 lies within 0 .. 199, so the look-up misses in the call and succeeds in the
    // script's variables. The key is built outside the loop and its cost is not counted.
    const CElement key("c.137.name", CTokens::VARIABLE);
    for (auto _ : state)
        benchmark::DoNotOptimize(CScript::FindVariable(key, &call));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CScriptFindVariable);
} // namespace
