/*
 * Wraps the operations of a command queue in one lock so that several threads can share it, and
 * lets the decoders' remote commands enter through a plain function.
 */
#include "common/feeds/CGuiCommandRing.h"

#include "common/base/CString.h"
#include "common/decoders/RemoteCommands.h"

CGuiCommandRing g_guiCommands;

namespace
{
bool PushToGuiCommands(int code, const CString& text) { return g_guiCommands.Push(CGuiCommand(code, text)); }
} // namespace

void RegisterRemoteCommandSink() { SetRemoteCommandSink(&PushToGuiCommands); }

CGuiCommandRing::CGuiCommandRing() : m_ring(Slots) {}

bool CGuiCommandRing::Push(const CGuiCommand& command)
{
    CEnterScope hold(m_lock, "Push");
    return m_ring.Push(command);
}

bool CGuiCommandRing::Pop(CGuiCommand& out)
{
    CEnterScope hold(m_lock, "Pop");
    return m_ring.Pop(out);
}

// The answer may be out of date once the lock is released; a consumer should go by Pop's result.
bool CGuiCommandRing::IsEmpty() const
{
    CEnterScope hold(m_lock, "IsEmpty");
    return m_ring.IsEmpty();
}

unsigned CGuiCommandRing::Count() const
{
    CEnterScope hold(m_lock, "Count");
    return m_ring.Count();
}
