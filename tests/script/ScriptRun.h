/*
 * Loads text into a CScript, runs it into a memory stream and copies the results into an
 * SScriptRun, which stays valid after the script is gone. A failed load stops there: ok stays
 * false, out stays empty and errors holds what the load reported. Callers that pass their own
 * script can prepare it or run it again; the overload with text alone makes a new one each time.
 */
#pragma once
// Runs script text on an interpreter and gives its output and error lines as
// plain strings, for the interpreter's tests.

#include "common/base/CStream.h"
#include "common/base/CStringArray.h"
#include "common/script/CScript.h"

#include <string>
#include <vector>

// A script and the output it must give.
struct STextCase
{
    const char* script;
    const char* expected;
};

struct SScriptRun
{
    bool loaded = false;
    bool ok = false;
    std::string out;
    std::vector<std::string> errors;

    bool HasErrorContaining(const std::string& text) const
    {
        for (const std::string& line : errors)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

inline std::string Bytes(const CByteArray& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
}

inline void CollectErrors(CScript& script, SScriptRun& run)
{
    CStringArray errors;
    script.GetErrors(errors);
    run.errors.clear();
    for (unsigned k = 0; k < errors.count; ++k)
        run.errors.push_back(errors.data[k].c_str());
}

// Runs the loaded script again.
inline SScriptRun RunLoaded(CScript& script)
{
    SScriptRun run;
    run.loaded = script.IsLoaded();
    CStream out;
    run.ok = script.Run(out);
    run.out = Bytes(out.toByteArray());
    CollectErrors(script, run);
    return run;
}

inline SScriptRun RunText(CScript& script, const std::string& text)
{
    SScriptRun run;
    // Passed as a C string, so the script ends at the first NUL byte in the text.
    run.loaded = script.Load(CString(text.c_str()));
    if (!run.loaded)
    {
        CollectErrors(script, run);
        return run;
    }
    return RunLoaded(script);
}

inline SScriptRun RunText(const std::string& text)
{
    CScript script;
    return RunText(script, text);
}

inline void SetVariable(CAvlThreadSafeTree<CElement, CVariant>& map, const char* name, const std::string& value)
{
    // The value goes over with its length, and an entry of the same name is overwritten.
    map[CElement(name, CTokens::VARIABLE)] =
        CVariant(CString(CByteArray(value.data(), static_cast<unsigned>(value.size()))));
}
