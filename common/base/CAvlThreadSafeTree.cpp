#include "common/base/CAvlThreadSafeTree.h"

#include "common/base/CByteArray.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CString.h"
#include "common/base/CVariant.h"

// The shared maps of the base library's own types, each compiled whole once.
// The named locks (CString to CCriticalSection) only use find-or-insert and
// removal: a lock is built in its node and never copied.
template class CAvlThreadSafeTree<CByteArray, CByteArray>;
template class CAvlThreadSafeTree<CByteArray, long>;
template class CAvlThreadSafeTree<CString, CByteArray>;
template class CAvlThreadSafeTree<CString, CString>;
template class CAvlThreadSafeTree<CString, CVariant>;
template class CAvlThreadSafeTree<CString, bool>;
template class CAvlThreadSafeTree<CString, unsigned long long>;
template class CAvlThreadSafeTree<unsigned int, unsigned char>;
template class CAvlThreadSafeTree<unsigned int, unsigned int>;
template class CAvlThreadSafeTree<unsigned int, unsigned long long>;
template class CAvlThreadSafeTree<unsigned long long, CString>;
template class CAvlThreadSafeTree<unsigned long long, unsigned long long>;

// The named locks: find-or-insert, lookup, removal and clearing; no copies.
typedef CAvlThreadSafeTree<CString, CCriticalSection> CNamedLocks;
template CNamedLocks::~CAvlThreadSafeTree();
template unsigned CNamedLocks::GetCount() const;
template CCriticalSection& CNamedLocks::operator[](const CString&);
template CCriticalSection* CNamedLocks::Find(const CString&);
template const CCriticalSection* CNamedLocks::Find(const CString&) const;
template CCriticalSection* CNamedLocks::Find(Node*, const CString&);
template bool CNamedLocks::Remove(const CString&);
template CNamedLocks::Node* CNamedLocks::Remove(Node*, const CString&, bool&);
template CNamedLocks::Node* CNamedLocks::DetachMin(Node*);
template void CNamedLocks::Clear();
template void CNamedLocks::GetKeys(CArray<CString>&) const;
