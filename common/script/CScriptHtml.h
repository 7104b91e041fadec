#pragma once
// The page layer of the interpreter: a top-level "page" definition becomes an HTML document and
// every other construct name(arguments){body} that is no statement an element; a top-level
// "async" definition registers the part the web server runs after the answer; and the table of
// the page built-ins. Owns its table; the session and the async tree belong to others. One
// thread at a time, as the interpreter. Built into lw_web (it reads the web session).

#include "common/base/CAvlTree.h"
#include "common/script/CScript.h"

class CWebSession;

class CScriptHtml : public CScript
{
public:
    typedef void (CScriptHtml::*PageBuiltin)(CScript::SFunction& call, CStream& out, bool& handled);

    CScriptHtml();
    ~CScriptHtml() override;

    bool RunRootFunction(SFunction* frame, CElementNode* definition, int depth, CStream& out) override;
    bool CallBuiltin(SFunction& call, int depth, CStream& out, bool& handled) override;
    void ListFunctions(CRows& out) override;

    // session: not owned.
    void SetSession(CWebSession* value) { session = value; }
    CWebSession* GetSession() const { return session; }
    bool IsAsync() const { return asyncFlag; }
    // Points into the parsed tree.
    CElementNode* GetAsyncScript() const { return asyncTree; }

    void WriteAttributes(SFunction& element, CStream& out);

    // The table's names in registration order.
    static const char* const kPageBuiltinNames[37];

protected:
    void BuiltinHelp(SFunction& call, CStream& out, bool& handled);

    // One row of the help dataset.
    static void AppendHelpRow(CRows& out, const char* module, const CString& function,
                              const CString& description);
    // One help row per entry of a layer's built-in table, in the table's key order, each with the
    // usage text the built-in writes when called with an empty call record.
    template <class Layer>
    static void ListBuiltins(Layer& layer, const char* module,
                             CAvlTree<CElement, void (Layer::*)(SFunction&, CStream&, bool&)>& table,
                             CRows& out)
    {
        CArray<CElement> names;
        table.GetKeys(names);
        for (unsigned k = 0; k < names.count; ++k)
        {
            auto* function = table.Find(names.data[k]);
            if (!function)
                continue;
            SFunction describe(0);
            CStream usage;
            bool handled = false;
            (layer.**function)(describe, usage, handled);
            AppendHelpRow(out, module, names.data[k].toString(false), usage.toString());
        }
    }

    // ---- Sessions, server counters, FIFOs, text coding, HTTP and nationalities ----
    void BuiltinSetSession(SFunction& call, CStream& out, bool& handled);
    void BuiltinGetSession(SFunction& call, CStream& out, bool& handled);
    void BuiltinCloseSession(SFunction& call, CStream& out, bool& handled);
    void BuiltinGetSessionId(SFunction& call, CStream& out, bool& handled);
    void BuiltinCountSessionVariable(SFunction& call, CStream& out, bool& handled);
    void BuiltinGetSessionCount(SFunction& call, CStream& out, bool& handled);
    void BuiltinGetThreadCount(SFunction& call, CStream& out, bool& handled);
    void BuiltinGetSocketCount(SFunction& call, CStream& out, bool& handled);
    void BuiltinGetWebSocketCount(SFunction& call, CStream& out, bool& handled);
    void BuiltinGetWsReceivedCount(SFunction& call, CStream& out, bool& handled);
    void BuiltinGetWsTransmittedCount(SFunction& call, CStream& out, bool& handled);
    void BuiltinGetHttpDataCount(SFunction& call, CStream& out, bool& handled);
    void BuiltinShowAllVariables(SFunction& call, CStream& out, bool& handled);
    void BuiltinPush(SFunction& call, CStream& out, bool& handled);
    void BuiltinPop(SFunction& call, CStream& out, bool& handled);
    void BuiltinUrlEncode(SFunction& call, CStream& out, bool& handled);
    void BuiltinUrlDecode(SFunction& call, CStream& out, bool& handled);
    void BuiltinPercentEncode(SFunction& call, CStream& out, bool& handled);
    void BuiltinPercentDecode(SFunction& call, CStream& out, bool& handled);
    void BuiltinHttpGet(SFunction& call, CStream& out, bool& handled);
    void BuiltinHttpPost(SFunction& call, CStream& out, bool& handled);
    void BuiltinSelectNationality(SFunction& call, CStream& out, bool& handled);
    // The session, or null after adding "No web session" at the call.
    CWebSession* RequireSession(SFunction& call);
    // ---- end of sessions, counters, FIFOs, coding, HTTP and nationalities ----

    // ---- Datasets of the session and JSON into datasets (CScriptHtmlDatasets.cpp) ----
    void BuiltinColumnCount(SFunction& call, CStream& out, bool& handled);
    void BuiltinColumn(SFunction& call, CStream& out, bool& handled);
    void BuiltinSetColumn(SFunction& call, CStream& out, bool& handled);
    void BuiltinDeleteRow(SFunction& call, CStream& out, bool& handled);
    void BuiltinGetColumnType(SFunction& call, CStream& out, bool& handled);
    void BuiltinAppendRow(SFunction& call, CStream& out, bool& handled);
    void BuiltinDeleteDataset(SFunction& call, CStream& out, bool& handled);
    void BuiltinDatasetToHtml(SFunction& call, CStream& out, bool& handled);
    void BuiltinDatasetToJson(SFunction& call, CStream& out, bool& handled);
    void BuiltinJsonToDataset(SFunction& call, CStream& out, bool& handled);
    void BuiltinRowCount(SFunction& call, CStream& out, bool& handled);
    void BuiltinSort(SFunction& call, CStream& out, bool& handled);
    void BuiltinJson2Dataset(SFunction& call, CStream& out, bool& handled);
    void BuiltinJsonDeepParse(SFunction& call, CStream& out, bool& handled);
    // Null, with the error "No web session" at the call, when the script runs without one.
    CWebSession* SessionOrError(SFunction& call);
    // The start of a dataset built-in taking count arguments: for the empty call record its usage
    // text is written; a call with another count fails (with countError at the call, unless null),
    // and so does one without a session. True when the built-in goes on.
    bool BeginDatasetCall(SFunction& call, CStream& out, const char* usage, unsigned count,
                          const char* countError);
    // Stores the set as the session's dataset of that name (when there is a session). The rows
    // move: rows is left with those the dataset held before.
    void StoreDataset(const CString& name, CRows& rows);
    // ---- End of the dataset built-ins ----

private:
    void FillBuiltins();

    unsigned elementCounter;
    CWebSession* session;     // not owned
    bool asyncFlag;
    CElementNode* asyncTree; // not owned: part of the parsed tree
    CAvlTree<CElement, PageBuiltin> builtins;
};
