// Built into lw_race: the maps whose values are race records, each compiled whole once, so
// that the base library, which holds the map templates, never needs the race records.

#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CAvlTree.h"
#include "common/base/CString.h"
#include "common/race/CDriver.h"
#include "common/race/CEvents.h"
#include "common/race/CLapRecord.h"
#include "common/race/CRaceState.h"
#include "common/race/SChampCompetitorRow.h"
#include "common/race/SChampionshipRow.h"

template class CArray<SChampCompetitorRow>;
template class CArray<SChampionshipRow>;

template class CAvlTree<CString, CLapRecord>;
template class CAvlTree<CString, CDriver>;
template class CAvlTree<CString, CArray<CRaceState> >;
template class CAvlTree<CString, CArray<SChampCompetitorRow> >;
template class CAvlTree<unsigned int, CRaceState>;
template class CAvlTree<unsigned long long, CArray<CLapRecord> >;

// The per-loop event queues. A queue can be built from another but never assigned, so this
// map has no copy, no assignment and no collection of its values (each needs an array of
// queues); it has everything else.
typedef CAvlThreadSafeTree<unsigned int, CEvents> CLoopQueues;
template CLoopQueues::~CAvlThreadSafeTree();
template unsigned CLoopQueues::GetCount() const;
template void CLoopQueues::Add(const unsigned int&, const CEvents&);
template CLoopQueues::Node* CLoopQueues::Insert(Node*, const unsigned int&, const CEvents&);
template CLoopQueues::Node* CLoopQueues::Balance(Node*);
template CEvents& CLoopQueues::operator[](const unsigned int&);
template CEvents* CLoopQueues::Find(const unsigned int&);
template const CEvents* CLoopQueues::Find(const unsigned int&) const;
template CEvents* CLoopQueues::Find(Node*, const unsigned int&);
template bool CLoopQueues::Remove(const unsigned int&);
template CLoopQueues::Node* CLoopQueues::Remove(Node*, const unsigned int&, bool&);
template CLoopQueues::Node* CLoopQueues::DetachMin(Node*);
template void CLoopQueues::Clear();
template void CLoopQueues::CollectKeys(const Node*, CArray<unsigned int>&);
template void CLoopQueues::GetKeys(CArray<unsigned int>&) const;
template CArray<unsigned int> CLoopQueues::GetKeys() const;
