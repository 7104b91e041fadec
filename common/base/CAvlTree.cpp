/*
 * Builds the plain AVL map for the listed key and value types, and defines the two trait functions
 * that CAvlTraits.h can only declare, since CString and CVariant are incomplete there.
 */
#include "common/base/CAvlTree.h"

#include "common/base/CByteArray.h"
#include "common/base/CFifo.h"
#include "common/base/CList.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/base/CStringArray.h"
#include "common/base/CVariant.h"

// Gives 0 for "abc" against "ABC", so a lookup must still test == to tell such keys apart.
int CAvlKeyOrder<CString>::Compare(const CString& a, const CString& b) { return a.CompareNoCase(b); }

CVariant CAvlValueTraits<CVariant>::Default() { return CVariant(0); }

// The maps of the base library's own types, each compiled whole once.
template class CAvlTree<CByteArray, CStream>;
template class CAvlTree<CString, CStringArray>;
template class CAvlTree<CString, CFifo<CByteArray> >;
// A new entry's array starts with count 1, holding a single 0, so appending to it writes at index
// 1.
template class CAvlTree<CString, CArray<unsigned int> >;
template class CAvlTree<CString, CString>;
template class CAvlTree<CString, CVariant>;
template class CAvlTree<CString, bool>;
template class CAvlTree<CString, unsigned int>;
template class CAvlTree<CVariant, bool>;
template class CAvlTree<unsigned char, bool>;
template class CAvlTree<unsigned int, CList<unsigned int> >;
template class CAvlTree<unsigned int, CString>;
template class CAvlTree<unsigned int, bool>;
template class CAvlTree<unsigned long long, bool>;
template class CAvlTree<unsigned long long, unsigned int>;
