// The page layer: documents and elements, attributes, the async part, the built-in table and
// its help listing. Built into lw_web.
#include "common/script/CScriptHtml.h"

#include "common/base/CLogger.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"
#include "common/web/CWebSession.h"

const char* const CScriptHtml::kPageBuiltinNames[37] = {
    "setSession",         // 0
    "getSessionCount",    // 1
    "getThreadCount",     // 2
    "getSocketCount",     // 3
    "getWebSocketCount",  // 4
    "getWsReceivedCount", // 5
    "getWsTransmittedCount", // 6
    "getHttpDataCount",   // 7
    "getSession",         // 8
    "closeSession",       // 9
    "urlEncode",          // 10
    "urlDecode",          // 11
    "percentEncode",      // 12
    "percentDecode",      // 13
    "getSessionId",       // 14
    "httpGet",            // 15
    "httpPost",           // 16
    "jsonDeepParse",      // 17
    "columncount",        // 18
    "column",             // 19
    "setColumn",          // 20
    "deleteRow",          // 21
    "getColumnType",      // 22
    "appendRow",          // 23
    "deleteDataset",      // 24
    "datasetToHtml",      // 25
    "datasetToJson",      // 26
    "jsonToDataset",      // 27
    "json2dataset",       // 28
    "rowcount",           // 29
    "countSessionVariable", // 30
    "sort",               // 31
    "help",               // 32
    "showAllVariables",   // 33
    "push",               // 34
    "pop",                // 35
    "selectNationality",  // 36
};

CScriptHtml::CScriptHtml() : elementCounter(0), session(nullptr), asyncFlag(false), asyncTree(nullptr)
{
    FillBuiltins();
}

CScriptHtml::~CScriptHtml() { builtins.Clear(); }

void CScriptHtml::FillBuiltins()
{
    // Indexes into kPageBuiltinNames.
    const PageBuiltin functions[37] = {
        &CScriptHtml::BuiltinSetSession,  // setSession
        &CScriptHtml::BuiltinGetSessionCount, // getSessionCount
        &CScriptHtml::BuiltinGetThreadCount, // getThreadCount
        &CScriptHtml::BuiltinGetSocketCount, // getSocketCount
        &CScriptHtml::BuiltinGetWebSocketCount, // getWebSocketCount
        &CScriptHtml::BuiltinGetWsReceivedCount, // getWsReceivedCount
        &CScriptHtml::BuiltinGetWsTransmittedCount, // getWsTransmittedCount
        &CScriptHtml::BuiltinGetHttpDataCount, // getHttpDataCount
        &CScriptHtml::BuiltinGetSession,  // getSession
        &CScriptHtml::BuiltinCloseSession, // closeSession
        &CScriptHtml::BuiltinUrlEncode,   // urlEncode
        &CScriptHtml::BuiltinUrlDecode,   // urlDecode
        &CScriptHtml::BuiltinPercentEncode, // percentEncode
        &CScriptHtml::BuiltinPercentDecode, // percentDecode
        &CScriptHtml::BuiltinGetSessionId, // getSessionId
        &CScriptHtml::BuiltinHttpGet,     // httpGet
        &CScriptHtml::BuiltinHttpPost,    // httpPost
        &CScriptHtml::BuiltinJsonDeepParse, // jsonDeepParse
        &CScriptHtml::BuiltinColumnCount, // columncount
        &CScriptHtml::BuiltinColumn,      // column
        &CScriptHtml::BuiltinSetColumn,   // setColumn
        &CScriptHtml::BuiltinDeleteRow,   // deleteRow
        &CScriptHtml::BuiltinGetColumnType, // getColumnType
        &CScriptHtml::BuiltinAppendRow,   // appendRow
        &CScriptHtml::BuiltinDeleteDataset, // deleteDataset
        &CScriptHtml::BuiltinDatasetToHtml, // datasetToHtml
        &CScriptHtml::BuiltinDatasetToJson, // datasetToJson
        &CScriptHtml::BuiltinJsonToDataset, // jsonToDataset
        &CScriptHtml::BuiltinJson2Dataset, // json2dataset
        &CScriptHtml::BuiltinRowCount,    // rowcount
        &CScriptHtml::BuiltinCountSessionVariable, // countSessionVariable
        &CScriptHtml::BuiltinSort,        // sort
        &CScriptHtml::BuiltinHelp,        // help
        &CScriptHtml::BuiltinShowAllVariables, // showAllVariables
        &CScriptHtml::BuiltinPush,        // push
        &CScriptHtml::BuiltinPop,         // pop
        &CScriptHtml::BuiltinSelectNationality, // selectNationality
    };
    for (int k = 0; k < 37; ++k)
        builtins.Add(CElement(kPageBuiltinNames[k], LABEL), functions[k]);
}

bool CScriptHtml::CallBuiltin(SFunction& call, int depth, CStream& out, bool& handled)
{
    if (call.node)
    {
        if (PageBuiltin* function = builtins.Find(CElement(call.node->element.Bytes(), LABEL)))
        {
            (this->**function)(call, out, handled);
            return true;
        }
    }
    return CScript::CallBuiltin(call, depth, out, handled);
}

// ---- Documents and elements ----

bool CScriptHtml::RunRootFunction(SFunction* frame, CElementNode* node, int depth, CStream& out)
{
    if (!node)
        return false;
    const CString name = node->element.toString(false);
    if (depth == 0)
    {
        if (name == CString("async"))
        {
            asyncTree = node->content;
            if (!node->content)
            {
                AddError(node, CString("async(); Script to execute not defined"));
                return false;
            }
            if (Tracing())
                Trace(CString("Start async script"));
            asyncFlag = true;
            return true;
        }
        if (name != CString("page"))
        {
            if (Tracing())
                Trace(CString("Skip non-page function '%'").Arg(name));
            return true;
        }
    }

    SFunction element(CString("html_%").Arg(elementCounter++), frame, node);
    element.variables = frame ? frame->variables : nullptr;
    CollectFunctions(&element, true);
    SFunction* self = FindFunctionByNode(&element, node);
    if (!self)
    {
        LogGlobalError(CString("Self not found '%'?").Arg(node->toString(true)));
        return false;
    }
    SStack* stack = new SStack(self);
    GetCallStack().AddTail(stack);
    SetCallParameters(frame, self, nullptr, depth + 1);
    CollectFunctions(self, false);

    bool result;
    if (node->element.Bytes() == CByteArray("page", 4))
    {
        out.Write(CString("<!DOCTYPE html>\n"));
        CStream head;
        CStream body;
        head.SetThreadOwned(true);
        body.SetThreadOwned(true);
        const bool headOk = node->index ? Echo(node->index, true, true, self, depth + 1, head) : true;
        const bool bodyOk = node->content ? Echo(node->content, true, true, self, depth + 1, body) : true;
        out.Write(CString("<html><head>"));
        out.WriteBytes(head);
        out.Write(CString("</head><body"));
        WriteAttributes(*self, out);
        out.Write(CString(">"));
        out.WriteBytes(body);
        out.Write(CString("</body></html>"));
        result = self->returned || (headOk && bodyOk);
    }
    else
    {
        out.Write(CString("<") + name);
        WriteAttributes(*self, out);
        out.Write(CString(">"));
        result = node->content ? Echo(node->content, true, true, self, depth + 1, out) : true;
        out.Write(CString("</") + name + CString(">"));
    }
    delete GetCallStack().RemoveTail();
    return result;
}

void CScriptHtml::WriteAttributes(SFunction& element, CStream& out)
{
    for (unsigned k = 0; k < element.parameters.count; ++k)
    {
        const CElement& key = element.parameters.data[k].key;
        out.Write(CString(" "));
        CString name = key.toString(false);
        if (key.GetType() == VARIABLE)
        {
            if (CVariant* value = FindVariable(key, &element))
                name = value->toString();
        }
        if (name.IsEmpty())
            continue;
        out.Write(name);
        const CVariant* value = element.variables ? element.variables->Find(key) : nullptr;
        if (!value)
            continue;
        const CString text = value->toString();
        if (text.IsEmpty())
            continue;
        out.Write(CString("=\""));
        out.Write(text.Replace(CString("\""), CString("'")));
        out.Write(CString("\""));
    }
}

// ---- Help ----

void CScriptHtml::AppendHelpRow(CRows& out, const char* module, const CString& function,
                                const CString& description)
{
    CRow row;
    row["module"] = CVariant(CString(module));
    row["function"] = CVariant(function);
    row["description"] = CVariant(description);
    out.Append(row);
}

void CScriptHtml::ListFunctions(CRows& out)
{
    CScript::ListFunctions(out);
    AppendHelpRow(
        out, "CScriptHtml", CString("page"),
        CString("page['metadata'](class=sample){  } Generate HTML-page. If keyword is not reserved, similar "
                "structure generates html within all functions. For example: "
                "table(){tr(){td(){'Hello World!'}}}"));
    AppendHelpRow(out, "CScriptHtml", CString("async"),
                  CString("asyc() { 'script to execute' } Execute defined script as background process."));
    ListBuiltins(*this, "CScriptHtml", builtins, out);
}

void CScriptHtml::BuiltinHelp(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("help(); Generate help into 'help' dataset. Columns are 'function' and 'description'."));
        return;
    }
    if (!session)
    {
        AddError(call.node, CString("help(); No web session for the 'help' dataset"));
        return;
    }
    CRow header;
    header.Append(CString("Module"), CString("module"), CVariant::string, 3);
    header.Append(CString("Function"), CString("function"), CVariant::string, 3);
    header.Append(CString("Description"), CString("description"), CVariant::string, 3);
    CRows rows(header);
    ListFunctions(rows);
    const unsigned count = rows.GetCount();
    session->datasets.Remove(CString("help"));
    session->datasets.Add(CString("help"), rows);
    out.Write(CString::fromUInt(count));
    handled = true;
}
