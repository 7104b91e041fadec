// The arrays and maps of elements, tokens and nodes, each compiled whole
// once. Built into lw_parser.
#include "common/base/CArray.h"
#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CAvlTree.h"
#include "common/base/CTypeValue.h"
#include "common/base/CVariant.h"
#include "common/script/CElement.h"
#include "common/script/CElementNode.h"

template class CArray<CElement>;
template class CArray<CTypeValue<CElement, CElementNode*> >;
template class CArray<CTokens::Token>;
template class CAvlTree<CTokens::Token, CTokens::Token>;
template class CAvlTree<int, CElementNode*>;
template class CAvlThreadSafeTree<CElement, CVariant>;
