// The page built-ins of the web session, the server counters, the variable dump and the
// process-wide FIFOs. Built into lw_web (they read the web server and its sessions).
#include "common/script/CScriptHtml.h"

#include "common/base/CAvlTree.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CFifo.h"
#include "common/base/CLogger.h"
#include "common/base/CSocket.h"
#include "common/base/CThread.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"
#include "common/web/CHttpProtocol.h"
#include "common/web/CWebServer.h"
#include "common/web/CWebSession.h"

#include <algorithm>

namespace
{
typedef CAvlTree<CString, CFifo<CByteArray> > CFifoMap;

const unsigned kFifoSlots = 256;
// What the entries of one ring may hold together; past it the oldest give way.
const unsigned long long kFifoMaxBytes = 64ull << 20;

// The FIFOs of all pages by name, and the one lock of the map and its rings.
CFifoMap& Fifos()
{
    static CFifoMap fifos;
    return fifos;
}

CCriticalSection& FifoLock()
{
    static CCriticalSection lock;
    return lock;
}

class CFifoScope
{
public:
    explicit CFifoScope(const char* label) { FifoLock().Enter(label); }
    ~CFifoScope() { FifoLock().Leave(); }
    CFifoScope(const CFifoScope&) = delete;
    CFifoScope& operator=(const CFifoScope&) = delete;
};

// The variable's value copied under the map's reader lock; false when absent.
bool ReadVariable(CAvlThreadSafeTree<CString, CVariant>& variables, const CString& name, CVariant& value)
{
    CRWLock::ReadScope read(variables.GetLock());
    const CVariant* found = CAvlThreadSafeTree<CString, CVariant>::Find(variables.GetRoot(), name);
    if (!found)
        return false;
    value = *found;
    return true;
}

// Assigns under the writer lock, so that no reader sees half a value.
void WriteVariable(CAvlThreadSafeTree<CString, CVariant>& variables, const CString& name, const CVariant& value)
{
    CRWLock::WriteScope write(variables.GetLock());
    variables[name] = value;
}

// A session variable as getSession read it; the session is held by the connection that
// watches its page's runs.
struct SSessionRead : CScript::SObservation
{
    SSessionRead(CWebSession* session, const CString& name, bool found, const CVariant& value)
        : session(session), name(name), found(found), value(value)
    {
    }
    bool Unchanged() override
    {
        CVariant now;
        const bool there = ReadVariable(session->variables, name, now);
        return there == found && (!there || CScript::SameValue(now, value));
    }
    CWebSession* session;
    CString name;
    bool found;
    CVariant value;
};

void Drop(CByteArray& entry)
{
    entry.count = 0;
    entry.FreeBuffer();
}

CString PositionName(const CString& fifo)
{
    return fifo + CString("_B");
}

// A position outside the ring reads as its write index: nothing new, nothing past the ring.
unsigned ReadPosition(CWebSession& session, const CString& fifo, const CFifo<CByteArray>& ring)
{
    CVariant value;
    if (!ReadVariable(session.variables, PositionName(fifo), value))
        return ring.writeIndex;
    const CString text = value.toString().Trim();
    unsigned long long position = 0;
    if (text.IsEmpty() || text.Length() > 3)
        return ring.writeIndex;
    for (int k = 0; k < text.Length(); ++k)
    {
        const unsigned c = text.GetAt(k).Value();
        if (c < '0' || c > '9')
            return ring.writeIndex;
        position = position * 10 + (c - '0');
    }
    return position < kFifoSlots ? unsigned(position) : ring.writeIndex;
}

CRow NameDataHeader(const char* firstCaption, const char* firstName, const char* secondCaption,
                    const char* secondName)
{
    CRow header;
    header.Append(CString(firstCaption), CString(firstName), CVariant::string, 3);
    header.Append(CString(secondCaption), CString(secondName), CVariant::string, 3);
    return header;
}

void AppendVariableRow(CRows& rows, const CString& variable, const CString& data)
{
    CRow row;
    row["variable"] = CVariant(variable);
    row["data"] = CVariant(data);
    rows.Append(row);
}

// One row a variable of the tree, in key order, each key decorated after the prefix. The values
// are copied under the read lock and written after it.
void AppendTreeRows(CRows& rows, CAvlThreadSafeTree<CElement, CVariant>& tree, const CString& prefix)
{
    CArray<CElement> keys;
    CArray<CVariant> values;
    {
        CRWLock::ReadScope read(tree.GetLock());
        tree.GetKeys(keys);
        for (unsigned k = 0; k < keys.count; ++k)
        {
            const CVariant* value = CAvlThreadSafeTree<CElement, CVariant>::Find(tree.GetRoot(), keys.data[k]);
            values.Append(value ? *value : CVariant(), 1);
        }
    }
    for (unsigned k = 0; k < keys.count; ++k)
        AppendVariableRow(rows, prefix + keys.data[k].toString(true), values.data[k].toString());
}
} // namespace

CWebSession* CScriptHtml::RequireSession(SFunction& call)
{
    if (!session)
        AddError(call.node, CString("No web session"));
    return session;
}

// ---- Session variables ----

void CScriptHtml::BuiltinSetSession(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("setSession(type,value); Set session variable"));
        return;
    }
    CWebSession* current = RequireSession(call);
    if (!current || call.GetParamCount() == 0)
        return;
    const CString name = call.GetParam(0).toString();
    const CVariant value = call.GetParam(1);
    if (value.IsEmpty())
        current->variables.Remove(name);
    else
        WriteVariable(current->variables, name, value);
    handled = true;
}

void CScriptHtml::BuiltinGetSession(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("$value = getSession(type); Get session variable"));
        return;
    }
    CWebSession* current = RequireSession(call);
    if (!current || call.GetParamCount() == 0)
        return;
    CVariant value;
    const CString name = call.GetParam(0).toString();
    const bool found = ReadVariable(current->variables, name, value);
    if (found)
        out.WriteBytes(value.toByteArray());
    if (IsWatchingRuns())
        Observe(new SSessionRead(current, name, found, value));
    handled = true;
}

void CScriptHtml::BuiltinCloseSession(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("Close current session (lazy)."));
        return;
    }
    // The next clean-up finds it idle since the epoch and removes it unless it is in use; its
    // control login ends now.
    if (session)
    {
        session->ClearControlLogin();
        session->SetLastAccessMs(0);
    }
    handled = true;
}

void CScriptHtml::BuiltinGetSessionId(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("Get current session ID"));
        return;
    }
    CWebSession* current = RequireSession(call);
    if (!current)
        return;
    out.Write(current->GetId());
    handled = true;
}

void CScriptHtml::BuiltinCountSessionVariable(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString(
            "countSessionVariable(variable); Return number of session variable found from active sessions."));
        return;
    }
    if (call.GetParamCount() == 0)
        return;
    const CString name = call.GetParam(0).toString();
    handled = true;
    CWebSession::CSessionMap& map = CWebSession::Sessions();
    CRWLock& lock = map.GetLock();
    // A busy map gives an empty answer rather than a wait behind a writer.
    if (!lock.TryEnterRLock())
        return;
    CArray<CString> ids;
    map.GetKeys(ids);
    unsigned count = 0;
    for (unsigned k = 0; k < ids.count; ++k)
    {
        CWebSession* other = CWebSession::CSessionMap::Find(map.GetRoot(), ids.data[k]);
        if (other && other->variables.Find(name))
            ++count;
    }
    // New sessions whose pages run now are not in the map yet, and a kept one holds only its
    // request's two variables.
    count += CWebSession::CountPendingWith(name);
    if (name == CString("request") || name == CString("prevRequest"))
        count += CWebSession::GetDeferredCount();
    lock.LeaveRLock();
    out.Write(CString::fromUInt(count));
}

// ---- Server counters ----

void CScriptHtml::BuiltinGetSessionCount(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("Get number of sessions"));
        return;
    }
    out.Write(CString::fromUInt(CWebSession::GetSessionCount()));
    handled = true;
}

void CScriptHtml::BuiltinGetThreadCount(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("Get number of threads"));
        return;
    }
    out.Write(CString::fromUInt(unsigned(CThread::GetThreadCount())));
    handled = true;
}

void CScriptHtml::BuiltinGetSocketCount(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("Get number of open sockets"));
        return;
    }
    out.Write(CString::fromUInt(unsigned(CSocket::GetOpenSocketCount())));
    handled = true;
}

void CScriptHtml::BuiltinGetWebSocketCount(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("Get number of active web sockets"));
        return;
    }
    out.Write(CString::fromUInt(unsigned(CHttpProtocol::GetActiveWebSockets())));
    handled = true;
}

void CScriptHtml::BuiltinGetWsReceivedCount(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("Get received web socket kBytes per minute"));
        return;
    }
    out.Write(CString::fromUInt64(CWebServer::GetReceivedWebSocketKBytes()));
    handled = true;
}

void CScriptHtml::BuiltinGetWsTransmittedCount(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("Get transmitted web socket kBytes per minute"));
        return;
    }
    out.Write(CString::fromUInt64(CWebServer::GetTransmittedWebSocketKBytes()));
    handled = true;
}

void CScriptHtml::BuiltinGetHttpDataCount(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("Get number of http kBytes per minute"));
        return;
    }
    out.Write(CString::fromUInt64(CWebServer::GetHttpKBytes()));
    handled = true;
}

// ---- Variable dump ----

void CScriptHtml::BuiltinShowAllVariables(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString("showAllVariables(); Generate dataset 'variables' to show all session variables."));
        return;
    }
    CWebSession* current = RequireSession(call);
    if (!current)
        return;
    CRows rows(NameDataHeader("Variable", "variable", "Data", "data"));

    for (SFunction* frame = &call; frame; frame = frame->parent)
    {
        for (unsigned k = 0; k < frame->parameters.count; ++k)
        {
            const CElement& key = frame->parameters.data[k].key;
            CString data;
            if (frame->variables)
            {
                CRWLock::ReadScope read(frame->variables->GetLock());
                if (const CVariant* value = CAvlThreadSafeTree<CElement, CVariant>::Find(frame->variables->GetRoot(), key))
                    data = value->toString();
            }
            AppendVariableRow(rows, CString("CALL(") + frame->name + CString(":") + CString::fromUInt(k) + CString("):") + key.toString(false),
                              data);
        }
        if (frame->variables)
        {
            CArray<CElement> keys;
            CArray<CVariant> values;
            {
                CRWLock::ReadScope read(frame->variables->GetLock());
                frame->variables->GetKeys(keys);
                for (unsigned k = 0; k < keys.count; ++k)
                {
                    const CVariant* value =
                        CAvlThreadSafeTree<CElement, CVariant>::Find(frame->variables->GetRoot(), keys.data[k]);
                    values.Append(value ? *value : CVariant(), 1);
                }
            }
            for (unsigned k = 0; k < keys.count; ++k)
                AppendVariableRow(rows, CString("LOCAL(") + frame->name + CString("):") + keys.data[k].toString(true),
                                  values.data[k].toString());
        }
    }

    AppendTreeRows(rows, GetVariables(), CString("SCRIPT:"));
    AppendTreeRows(rows, GetGlobalVariables(), CString("GLOBAL:"));

    {
        CArray<CString> keys;
        CArray<CVariant> values;
        {
            CRWLock::ReadScope read(current->variables.GetLock());
            current->variables.GetKeys(keys);
            for (unsigned k = 0; k < keys.count; ++k)
            {
                const CVariant* value =
                    CAvlThreadSafeTree<CString, CVariant>::Find(current->variables.GetRoot(), keys.data[k]);
                values.Append(value ? *value : CVariant(), 1);
            }
        }
        for (unsigned k = 0; k < keys.count; ++k)
            AppendVariableRow(rows, CString("SESSION:") + keys.data[k], values.data[k].toString());
    }

    CArray<CString> datasets;
    current->datasets.GetKeys(datasets);
    CString names;
    for (unsigned k = 0; k < datasets.count; ++k)
    {
        if (k)
            names += CString(",");
        names += datasets.data[k];
    }
    AppendVariableRow(rows, CString("DATASETS"), names);

    const unsigned count = rows.GetCount();
    {
        CRWLock::WriteScope write(current->datasets.GetLock());
        current->datasets.Remove(CString("variables"));
        current->datasets.Add(CString("variables"), rows);
    }
    out.Write(CString::fromUInt(count));
    handled = true;
}

// ---- FIFOs ----

void CScriptHtml::BuiltinPush(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(CString(
            "push(<fifo_name>,<data>); Push data to global fifo. Ring-buffer pointer is stored to local session."));
        return;
    }
    const CString name = call.GetParam(0).toString();
    if (call.GetParamCount() != 2 || name.IsEmpty())
    {
        AddError(call.node, CString("push(<fifo_name>,<data>): Wrong number of parameters"));
        return;
    }
    CWebSession* current = RequireSession(call);
    if (!current)
        return;
    const CByteArray data = call.GetParam(1).toByteArray();
    // An entry is copied into a ring every page shares: none may be larger than a request
    // body may be, nor than a ring may hold.
    const unsigned long long limit = std::min(CHttpProtocol::GetLimits().maxBody, kFifoMaxBytes);
    if (data.count > limit)
    {
        LogGlobalError(CString("push(): entry of % bytes for fifo '%' over the limit of % bytes; refused")
                           .Arg(data.count)
                           .Arg(name)
                           .Arg(limit));
        handled = true;
        return;
    }
    {
        CFifoScope scope("push");
        CFifo<CByteArray>& ring = Fifos()[name];
        if (ring.storage.count != kFifoSlots)
        {
            ring = CFifo<CByteArray>(kFifoSlots);
            if (ring.storage.count != kFifoSlots)
            {
                LogGlobalError(CString("push(): no memory for fifo '") + name + CString("'"));
                return;
            }
        }
        const CString position = PositionName(name);
        if (!current->variables.Find(position))
            WriteVariable(current->variables, position, CVariant(ring.writeIndex));
        // The slot written now gives way first, then the oldest others until the entries
        // together fit the bound. A slot's storage is freed, not kept for a smaller entry.
        Drop(ring.storage.data[ring.writeIndex]);
        unsigned long long held = data.count;
        for (unsigned k = 0; k < kFifoSlots; ++k)
            held += ring.storage.data[k].count;
        for (unsigned k = 1; k < kFifoSlots && held > kFifoMaxBytes; ++k)
        {
            CByteArray& oldest = ring.storage.data[(ring.writeIndex + k) % kFifoSlots];
            held -= oldest.count;
            Drop(oldest);
        }
        // The ring keeps no reader: every push goes in, the oldest slot giving way.
        ring.Push(data);
        ring.readIndex = ring.writeIndex;
    }
    handled = true;
}

void CScriptHtml::BuiltinPop(SFunction& call, CStream& out, bool& handled)
{
    if (!call.node)
    {
        out.WriteLine(
            CString("pop(<fifo_name>); Pop data from global fifo. Ring-buffer pointer is stored to local session."));
        return;
    }
    const CString name = call.GetParamCount() == 1 ? call.GetParam(0).toString() : CString();
    if (name.IsEmpty())
    {
        AddError(call.node, CString("pop(<fifo_name>): Wrong number of parameters"));
        return;
    }
    CWebSession* current = RequireSession(call);
    if (!current)
        return;
    CByteArray result;
    {
        CFifoScope scope("pop");
        CFifo<CByteArray>* ring = Fifos().Find(name);
        if (!ring || ring->storage.count != kFifoSlots)
        {
            handled = true;
            return;
        }
        unsigned position = ReadPosition(*current, name, *ring);
        if (position != ring->writeIndex)
        {
            result = ring->storage.data[position];
            position = (position + 1) % kFifoSlots;
        }
        WriteVariable(current->variables, PositionName(name), CVariant(position));
    }
    out.WriteBytes(result);
    handled = true;
}
