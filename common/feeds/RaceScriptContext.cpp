// The main window's values that the race functions read. Built into lw_feeds.
#include "common/feeds/RaceScriptContext.h"

#include "common/base/CString.h"
#include "common/database/CRows.h"

#include <atomic>

// Process-wide state behind the race functions: a run type list whose methods each take its lock,
// a schedule that is handed out unlocked, and an atomic flag per table. List readers get copies
// made under that lock, so a later Set does not disturb them.
void CRunTypeList::Set(const CArray<CRunType>& value)
{
    CEnterScope hold(lock, "CRunTypeList::Set");
    types = value;
}

CArray<CRunType> CRunTypeList::Get()
{
    CEnterScope hold(lock, "CRunTypeList::Get");
    return types;
}

unsigned CRunTypeList::GetCount()
{
    CEnterScope hold(lock, "CRunTypeList::GetCount");
    return types.count;
}

bool CRunTypeList::FindByName(const CString& name, CRunType& out)
{
    // Lowered before the lock is taken to keep the hold short; out is untouched when nothing
    // matches.
    const CString wanted = name.toLower();
    CEnterScope hold(lock, "CRunTypeList::FindByName");
    for (unsigned k = 0; k < types.count; ++k)
    {
        if (types.data[k].name.toLower() == wanted)
        {
            out = types.data[k];
            return true;
        }
    }
    return false;
}

CRunTypeList& RunTypeList()
{
    static CRunTypeList list;
    return list;
}

CRows& RemainingSchedule()
{
    static CRows rows;
    return rows;
}

namespace
{
// Indexed by EShownTable, values 0 to 3; another enumerator needs another element.
std::atomic<bool> shownTables[4];
}

void SetTableShown(EShownTable table, bool shown) { shownTables[static_cast<int>(table)].store(shown); }

bool IsTableShown(EShownTable table) { return shownTables[static_cast<int>(table)].load(); }
