// The built-ins that reach beyond one run: global variables, transaction
// locks shared by every script of the process, and mail. Built into
// lw_script.
#include "common/script/CScript.h"

#include "common/base/CLogger.h"
#include "common/script/ScriptMail.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{
std::atomic<unsigned> g_transactionWaitMs(30000);

const char kTransactionOwner[] = "function_beginTransaction";
} // namespace

CAvlThreadSafeTree<CElement, CVariant>& CScript::GetGlobalVariables()
{
    static CAvlThreadSafeTree<CElement, CVariant> globals;
    return globals;
}

CAvlThreadSafeTree<CString, CCriticalSection>& CScript::TransactionLocks()
{
    static CAvlThreadSafeTree<CString, CCriticalSection> locks;
    return locks;
}

void CScript::SetTransactionWait(unsigned milliseconds)
{
    g_transactionWaitMs.store(milliseconds);
}

unsigned CScript::GetTransactionWait()
{
    return g_transactionWaitMs.load();
}

bool CScript::BuiltinSetGlobal(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
    {
        out.WriteLine(CString(
            "setGlobal(type,value); Set value into global variable (=visible to all threads and sessions)."));
        return true;
    }
    CByteArray name, value;
    if (!EvaluateArgument(node, 0, call, depth, name))
    {
        AddError(node, CString("setGlobal(type,XXX) evaluation failed"));
        return false;
    }
    if (!EvaluateArgument(node, 1, call, depth, value))
    {
        AddError(node, CString("setGlobal(XXX,value) evaluation failed"));
        return false;
    }
    CAvlThreadSafeTree<CElement, CVariant>& globals = GetGlobalVariables();
    // The write lock spans the lookup and the change: a reader sees the old or the new value.
    CRWLock::WriteScope scope(globals.GetLock());
    globals[CElement(CString(name).toByteArray(0), STRING)] = CVariant(value);
    return true;
}

bool CScript::BuiltinGetGlobal(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
    {
        out.WriteLine(CString("$value = getGlobal(type); Get global variable."));
        return true;
    }
    CByteArray name;
    if (!EvaluateArgument(node, 0, call, depth, name))
    {
        AddError(node, CString("getGlobal(XXX) evaluation failed"));
        return false;
    }
    CAvlThreadSafeTree<CElement, CVariant>& globals = GetGlobalVariables();
    CByteArray value;
    {
        CRWLock::ReadScope scope(globals.GetLock());
        if (const CVariant* found = globals.Find(CElement(CString(name).toByteArray(0), STRING)))
            value = found->toByteArray();
    }
    out.WriteBytes(value);
    return true;
}

bool CScript::BuiltinBeginTransaction(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
    {
        out.WriteLine(CString("beginTransaction(name); Enter into mutex of given name."));
        return true;
    }
    CByteArray name;
    if (!EvaluateArgument(node, 0, call, depth, name))
    {
        AddError(node, CString("beginTransaction(name); name evaluation failed"));
        return false;
    }
    const CString lockName(name);
    CCriticalSection& lock = TransactionLocks()[lockName];
    // Waited for in short steps, so that a stop request ends the wait and a lock that is
    // never given back fails the run instead of blocking it for good.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(GetTransactionWait());
    std::chrono::microseconds pause(200);
    while (!lock.TryEnter(kTransactionOwner))
    {
        if (m_stopRequested.load())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
        {
            AddError(node, CString("beginTransaction(name); lock '%' still taken after % ms")
                               .Arg(lockName)
                               .Arg(GetTransactionWait()));
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
    for (unsigned k = 0; k < m_heldLocks.count; ++k)
    {
        if (m_heldLocks.data[k].lock == &lock)
        {
            ++m_heldLocks.data[k].count;
            return true;
        }
    }
    m_heldLocks.Append(SHeldLock{&lock, 1, lockName}, 1);
    return true;
}

bool CScript::BuiltinEndTransaction(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    if (!call)
    {
        out.WriteLine(CString("endTransaction(name); Leave mutex of given name."));
        return true;
    }
    CByteArray name;
    if (!EvaluateArgument(node, 0, call, depth, name))
    {
        AddError(node, CString("endTransaction(name); name evaluation failed"));
        return false;
    }
    CCriticalSection& lock = TransactionLocks()[CString(name)];
    // Only what this run entered is left: a lock held by another thread stays as it is.
    for (unsigned k = 0; k < m_heldLocks.count; ++k)
    {
        SHeldLock& held = m_heldLocks.data[k];
        if (held.lock != &lock || held.count <= 0)
            continue;
        lock.Leave();
        --held.count;
        break;
    }
    return true;
}

void CScript::ReleaseTransactions()
{
    for (unsigned k = 0; k < m_heldLocks.count; ++k)
    {
        SHeldLock& held = m_heldLocks.data[k];
        if (held.count > 0)
            LogGlobalError(
                CString("Transaction lock '%' still held when the run ended: released").Arg(held.name));
        for (; held.count > 0; --held.count)
            held.lock->Leave();
    }
    m_heldLocks.count = 0;
}

bool CScript::BuiltinSendMail(CElementNode*& node, SFunction* call, int depth, CStream& out)
{
    static const char kUsage[] = "sendMail(mailServer,from,recipient(s),subject,message)";
    if (!call)
    {
        out.WriteLine(CString("%; Send html-mail to LF separated recipients. From can be separated like "
                              "from|replyAddress")
                          .Arg(CString(kUsage)));
        return true;
    }
    CLogger log("function_sendMail");
    static const char* const kParts[5] = {"mailServer", "from", "recipient(s)", "subject", "message"};
    CByteArray values[5];
    for (int k = 0; k < 5; ++k)
    {
        if (!EvaluateArgument(node, k, call, depth, values[k]) || values[k].count == 0)
        {
            AddError(node, CString("%, % evaluation failed").Arg(CString(kUsage)).Arg(CString(kParts[k])));
            return false;
        }
    }
    const CString server(values[0]);
    const CStringArray sender = CString(values[1]).Split(CString("|"), false);
    const CString from = sender.count ? sender.data[0] : CString();
    const CString replyTo = sender.count > 1 ? sender.data[1] : CString();
    const CStringArray recipients = CString(values[2]).Split(CString("\n"), true);
    const CString subject(values[3]);
    const CString message(values[4]);
    if (recipients.count == 0)
    {
        AddError(node, CString("%, no recipients").Arg(CString(kUsage)));
        return false;
    }
    for (unsigned k = 0; k < recipients.count; ++k)
    {
        const CString& recipient = recipients.data[k];
        if (recipient.Find('@') <= 0)
            continue;
        log.Log(CString("Send email to: %").Arg(recipient));
        CString error;
        if (!SendScriptMail(server, from, replyTo, recipient, subject, message, error))
            out.WriteLine(CString("Failed to send '%'. Error code: %").Arg(recipient).Arg(error));
        else if (recipients.count == 1)
            out.WriteLine(CString("OK"));
        else
            out.WriteLine(CString("Mail sent to '%'").Arg(recipient));
    }
    return true;
}
