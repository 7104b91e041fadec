#pragma once
// What the main window owns and the race functions of the scripts read from web threads: the
// program's run types, the remaining schedule and which tables the window shows. Process-wide;
// the main window fills them, any thread reads them. Built into lw_feeds.

#include "common/base/CArray.h"
#include "common/base/CCriticalSection.h"
#include "common/race/CRunType.h"

class CRows;
class CString;

// The program's run types. The main window replaces them under the lock; readers copy them out
// under the same lock.
class CRunTypeList
{
public:
    void Set(const CArray<CRunType>& types);
    CArray<CRunType> Get();
    unsigned GetCount();
    // The first run type whose lowered name equals the lowered text.
    bool FindByName(const CString& name, CRunType& out);

    // Held by the main window for an edit in place.
    CCriticalSection& Lock() { return lock; }
    CArray<CRunType>& Types() { return types; }

private:
    CCriticalSection lock;
    CArray<CRunType> types;
};

CRunTypeList& RunTypeList();

// The schedule from the selected row on; read and refilled under its own lock (CRows::Lock).
CRows& RemainingSchedule();

enum class EShownTable
{
    Competitors,
    Transponders,
    Rentals,
    Schedule,
};

void SetTableShown(EShownTable table, bool shown);
bool IsTableShown(EShownTable table);
