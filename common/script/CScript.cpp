// The interpreter: the built-in table, frames and scopes, loading, running,
// stopping, errors, variables and functions. Built into lw_script.
#include "common/script/CScript.h"

#include "common/base/CLogger.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace
{
std::mutex g_documentRootLock;
CString& DocumentRoot()
{
    static CString folder;
    return folder;
}

} // namespace

// Under AddressSanitizer the deepest evaluations at this limit need about
// 4 MB of stack, half of what script threads get.
const int CScript::kMaxDepth = 1000;

// ---- SFunction ----

CScript::SFunction::SFunction(const CString& n, SFunction* p, CElementNode* d) : name(n), parent(p), node(d)
{
}

CScript::SFunction::SFunction(const SFunction& other)
    : name(other.name), parent(other.parent), node(other.node), parameters(other.parameters),
      variables(nullptr), functions(other.functions), returned(false)
{
}

CScript::SFunction& CScript::SFunction::operator=(const SFunction& other)
{
    if (this == &other)
        return *this;
    name = other.name;
    parent = other.parent;
    node = other.node;
    parameters = other.parameters;
    functions = other.functions;
    variables = nullptr;
    returned = false;
    return *this;
}

CScript::SFunction::~SFunction()
{
    functions.Clear();
}

CVariant CScript::SFunction::GetParam(unsigned index)
{
    if (index >= parameters.count || !variables)
        return CVariant(CVariant::unknown);
    return (*variables)[parameters.data[index].key];
}

CElement CScript::SFunction::GetParamName(unsigned index) const
{
    if (index >= parameters.count)
        return CElement();
    return parameters.data[index].key;
}

void CScript::SFunction::LogSignature(const CString& prefix) const
{
    if (!IsGlobalLogOn())
        return;
    CString keys;
    for (unsigned k = 0; k < parameters.count; ++k)
        keys.AppendSeparator(CString(",")) += parameters.data[k].key.toString(true);
    LogGlobalLine(CString("%%(%) [%,%]")
                      .Arg(prefix)
                      .Arg(name)
                      .Arg(keys)
                      .Arg(node ? node->row : 0u)
                      .Arg(node ? node->column : 0u));
}

// ---- SStack ----

CScript::SStack::SStack(SFunction* f, bool bind) : frame(f)
{
    stream.SetThreadOwned(true);
    if (frame && bind)
        frame->variables = &variables;
}

CScript::SStack::~SStack()
{
    if (frame && frame->variables == &variables)
        frame->variables = nullptr;
    variables.Clear();
}

// ---- Construction ----

CScript::CScript()
    : m_running(false), m_stopRequested(false), m_runThread(std::thread::id()), m_debugCallback(nullptr),
      m_trace(false), m_step(false)
{
    FillBuiltins();
}

CScript::~CScript()
{
    Unload(true);
    m_builtins.Clear();
}

bool CScript::RunRootFunction(SFunction*, CElementNode*, int, CStream&)
{
    return true;
}

bool CScript::CallBuiltin(SFunction&, int, CStream&, bool& handled)
{
    handled = false;
    return false;
}

void CScript::OnFinished(bool) {}

bool CScript::Tracing() const
{
    return m_trace.load(std::memory_order_relaxed) && IsGlobalLogOn();
}

void CScript::Trace(const CString& text) const
{
    if (Tracing())
        LogGlobalLine(text);
}

// ---- Loading ----

bool CScript::Load(const CString& text)
{
    if (m_running.load())
        return false;
    ForgetLastRun();
    // A page asked for again on the same connection: its tree is the one this text gives, as
    // running never changes it. A text that includes files is parsed again, as they may change.
    if (m_parser.HasTree() && m_loadedText.IsNotEmpty() && text == m_loadedText)
        return true;
    m_loadedText = CString();
    if (m_parser.LoadAscii(text))
    {
        if (text.Find("include") < 0)
            m_loadedText = text;
        return true;
    }
    m_errors.Append(m_parser.GetErrorText(), 1);
    return false;
}

bool CScript::SetTree(CElementNode* root)
{
    if (m_running.load())
        return false;
    ForgetLastRun();
    m_loadedText = CString();
    m_parser.SetTree(root);
    return true;
}

bool CScript::SaveAscii(CByteArray& out, bool statements)
{
    return m_parser.SaveAscii(out, statements);
}

bool CScript::Run(CStream& out)
{
    out.Clear();
    m_errors.Clear();
    while (m_callStack.GetCount())
        delete m_callStack.RemoveTail();

    // A watched run compares the script's variables before and after.
    const bool watch = m_watchRuns;
    CArray<CElement> keysBefore;
    CArray<CVariant> valuesBefore;
    ForgetLastRun();
    if (watch)
    {
        m_runUnsteady = false;
        m_variables.GetKeysAndValues(keysBefore, valuesBefore);
    }

    SFunction root(CString("root"), nullptr, m_parser.GetRoot());
    root.variables = &m_variables;
    SStack* entry = new SStack(&root, false);
    m_callStack.AddTail(entry);

    m_runThread.store(std::this_thread::get_id());
    m_stopRequested.store(false);
    m_running.store(true);

    CollectFunctions(&root, true);
    const bool result = Echo(root.node, true, true, &root, 0, out);
    // Locks a page entered and did not leave would block every later page.
    ReleaseTransactions();

    delete m_callStack.RemoveTail();
    root.variables = nullptr;
    if (watch && result && !m_runUnsteady && m_errors.count == 0)
    {
        CArray<CElement> keys;
        CArray<CVariant> values;
        m_variables.GetKeysAndValues(keys, values);
        bool same = keys.count == keysBefore.count;
        for (unsigned i = 0; same && i < keys.count; ++i)
            same = keys.data[i] == keysBefore.data[i] && SameValue(values.data[i], valuesBefore.data[i]);
        m_lastRunSteady = same;
    }
    if (!m_lastRunSteady)
        m_observations.clear();
    if (Tracing())
        Trace(CString("Result: %").Arg(out.toString()));
    OnFinished(result);
    m_runThread.store(std::thread::id());
    m_running.store(false);
    return result;
}

void CScript::ForgetLastRun()
{
    m_lastRunSteady = false;
    m_observations.clear();
}

bool CScript::ObservationsHold()
{
    if (!m_lastRunSteady)
        return false;
    for (const std::unique_ptr<SObservation>& observation : m_observations)
        if (!observation->Unchanged())
            return false;
    return true;
}

void CScript::Observe(SObservation* observation)
{
    std::unique_ptr<SObservation> owned(observation);
    if (!m_watchRuns)
        return;
    m_observations.push_back(std::move(owned));
    m_callObserved = true;
}

bool CScript::SameValue(const CVariant& a, const CVariant& b)
{
    return a.GetType() == b.GetType() && a.GetPayload() == b.GetPayload();
}

void CScript::Unload(bool clearVariables)
{
    if (m_running.load())
    {
        if (m_runThread.load() == std::this_thread::get_id())
        {
            LogGlobalError(CString("Unload refused: called by the thread that runs the script"));
            return;
        }
        // Evaluations look at the flag at every node and sleep in short slices.
        while (m_running.load())
        {
            m_stopRequested.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    m_parser.Clear();
    m_loadedText = CString();
    if (clearVariables)
        m_variables.Clear();
}

// ---- Errors and variables ----

void CScript::AddError(CElementNode* at, const CString& text)
{
    const CString line = at ? CString("% (row=%,col=%)").Arg(text).Arg(at->row).Arg(at->column) : text;
    LogGlobalError(line);
    m_errors.Append(line, 1);
}

bool CScript::GetErrors(CStringArray& out) const
{
    out = m_errors;
    return out.count != 0;
}

void CScript::SetVariables(const CAvlThreadSafeTree<CElement, CVariant>& values)
{
    m_variables = values;
}

CVariant* CScript::FindVariable(const char* name, SFunction* frame)
{
    return FindVariable(CElement(name, VARIABLE), frame);
}

CVariant* CScript::FindVariable(const CElement& name, SFunction* frame)
{
    if (name.IsEmpty())
        return nullptr;
    CElement key(name);
    key.SetType(VARIABLE);
    for (; frame && frame->variables; frame = frame->parent)
        if (CVariant* value = frame->variables->Find(key))
            return value;
    return nullptr;
}

CScript::SFunction* CScript::FindVariableFrame(SFunction* start, const CElement& name, bool exact)
{
    if (name.IsEmpty())
        return nullptr;
    CElement key(name);
    key.SetType(VARIABLE);
    const CByteArray& bytes = key.Bytes();
    for (SFunction* frame = start; frame; frame = frame->parent)
    {
        if (!frame->variables)
            continue;
        if (exact)
        {
            if (frame->variables->Find(key))
                return frame;
            continue;
        }
        CArray<CElement> keys;
        frame->variables->GetKeys(keys);
        for (unsigned k = 0; k < keys.count; ++k)
        {
            const CByteArray& have = keys.data[k].Bytes();
            if (have.count >= bytes.count && std::equal(bytes.data, bytes.data + bytes.count, have.data))
                return frame;
        }
    }
    return nullptr;
}

// ---- Functions ----

bool CScript::CollectFunctions(SFunction* frame, bool fromNode)
{
    if (!frame)
        return false;
    if (Tracing())
        Trace(CString("Collect functions inside % - IN").Arg(frame->name));
    CElementNode* start = frame->node ? (fromNode ? frame->node : frame->node->content) : nullptr;
    for (CElementNode* n = start; n; n = n->next)
    {
        if (n->GetType() != LABEL || !n->params || !n->content)
            continue;
        if (n->EqualsText("for") || n->EqualsText("if") || n->EqualsText("switch") || n->EqualsText("while"))
            continue;
        SFunction entry(n->toString(false), frame, n);
        CollectParameters(n->params, &entry, false);
        if (Tracing())
            entry.LogSignature(CString("collected: "));
        frame->functions.Add(CElement(n->element.Bytes(), STRING), entry);
    }
    Trace(CString("Collect functions - OUT"));
    return frame->functions.GetCount() != 0;
}

void CScript::CollectParameters(CElementNode* first, SFunction* target, bool call)
{
    if (!target || !first)
        return;
    if (first->IsBlank())
        return;
    for (CElementNode* n = first; n; n = n->next)
    {
        CTypeValue<CElement, CElementNode*> entry(n->element, nullptr);
        if (call)
        {
            char suffix[16];
            const int length = std::snprintf(suffix, sizeof suffix, "_%u", target->parameters.count);
            entry.key.Bytes().Append(CByteArray(suffix, static_cast<unsigned>(length)), 0);
        }
        else if (n->op && n->op->GetType() == EQUAL)
        {
            entry.value = n->op->content;
        }
        target->parameters.Append(entry, 1);
    }
}

CScript::SFunction* CScript::FindFunction(SFunction* frame, const CString& name)
{
    return FindFunction(frame, name.toByteArray(0));
}

CScript::SFunction* CScript::FindFunction(SFunction* frame, const CByteArray& name)
{
    if (!frame)
        return nullptr;
    // An empty name (the call "(" without a label) has no buffer to search.
    const unsigned char* dot =
        name.count ? static_cast<const unsigned char*>(std::memchr(name.data, '.', name.count)) : nullptr;
    if (!dot)
    {
        const CElement key(name, STRING);
        for (SFunction* f = frame; f; f = f->parent)
            if (SFunction* found = f->functions.Find(key))
                return found;
        return nullptr;
    }
    SFunction* entry = frame;
    while (entry->parent)
        entry = entry->parent;
    unsigned start = 0;
    while (start <= name.count)
    {
        unsigned end = start;
        while (end < name.count && name.data[end] != '.')
            ++end;
        // The root's own table was filled when the run began.
        if (entry->parent && entry->functions.GetCount() == 0)
            CollectFunctions(entry, false);
        entry = entry->functions.Find(CElement(name.data + start, end - start, STRING));
        if (!entry)
            return nullptr;
        start = end + 1;
    }
    return entry;
}

CScript::SFunction* CScript::FindFunctionByNode(SFunction* frame, CElementNode* definition)
{
    if (!frame)
        return nullptr;
    // Each definition is entered once per frame, so at most one entry matches.
    CArray<SFunction*> all;
    CAvlTree<CElement, SFunction>::CollectValues(frame->functions.GetRoot(), all);
    for (unsigned k = 0; k < all.count; ++k)
        if (all.data[k]->node == definition)
            return all.data[k];
    return nullptr;
}

// ---- Document and include roots ----

void CScript::SetDocumentRoot(const CString& path)
{
    std::lock_guard<std::mutex> hold(g_documentRootLock);
    DocumentRoot() = path;
    if (path.IsNotEmpty() && path.GetAt(path.Length() - 1) != CChar('/'))
        DocumentRoot() += CString("/");
}

CString CScript::GetDocumentRoot()
{
    std::lock_guard<std::mutex> hold(g_documentRootLock);
    return DocumentRoot();
}

void CScript::SetIncludeRoot(const CString& path)
{
    CParser::SetIncludeRoot(path);
}

// ---- Debugging ----

void CScript::DebugStep(SFunction* frame, CElementNode* node, int depth)
{
    if (!node || (node->row == 0 && node->column == 0))
        return;
    if (CScriptDebugCallback callback = m_debugCallback.load())
    {
        callback(&m_callStack, frame, node, depth);
        return;
    }
    if (GetGlobalLogger())
        LogGlobalLine(CString("DEBUG: %:% %(): %")
                          .Arg(node->row + 1)
                          .Arg(node->column + 1)
                          .Arg(frame ? frame->name : CString())
                          .Arg(node->toString(true)));
}

// ---- Help listing ----

void CScript::ListFunctions(CRows& out)
{
    CArray<CElement> names;
    m_builtins.GetKeys(names);
    for (unsigned k = 0; k < names.count; ++k)
    {
        Builtin* function = m_builtins.Find(names.data[k]);
        if (!function || !*function)
            continue;
        CStream usage;
        CElementNode* none = nullptr;
        (this->**function)(none, nullptr, 0, usage);
        CRow row;
        row["module"] = CVariant(CString("CScript"));
        row["function"] = CVariant(names.data[k].toString(false));
        row["description"] = CVariant(usage.toString());
        out.Append(row);
    }
}

// ---- The worker thread ----

CScriptThread::CScriptThread(CScript* script)
    : CThread(CString("CScriptThread")), m_script(script), m_result(false)
{
    SetStackSize(8u * 1024u * 1024u);
}

CScriptThread::~CScriptThread()
{
    if (m_script)
        m_script->Stop();
    Stop();
    delete m_script;
    m_script = nullptr;
}

void CScriptThread::run()
{
    if (m_script)
        m_result.store(m_script->Run(m_out));
}
