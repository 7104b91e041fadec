#include "common/base/CAvlThreadSafeTree.h"

#include "common/base/CByteArray.h"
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
