#include "common/feeds/CGuiCommandRing.h"

CGuiCommandRing g_guiCommands;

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
