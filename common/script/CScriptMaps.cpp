// The lists, arrays and maps of the interpreter, each compiled whole once.
// Built into lw_script.
#include "common/base/CArray.h"
#include "common/base/CAvlTree.h"
#include "common/base/CList.h"
#include "common/script/CScript.h"

template class CList<CScript::SStack*>;
template class CArray<CScript::SFunction*>;
template class CAvlTree<CElement, CScript::Builtin>;
template class CAvlTree<CElement, CScript::SFunction>;
