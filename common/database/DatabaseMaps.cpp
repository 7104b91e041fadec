// The maps of the database layer's own types, each compiled whole once.

#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CString.h"
#include "common/database/CRows.h"

// Named datasets of a web session and of the combining of races; a new name holds an empty set.
template class CAvlThreadSafeTree<CString, CRows>;
