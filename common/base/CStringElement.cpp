// The string members that take parse-tree elements. Built into lw_parser, not
// lw_base: the base library only forward-declares elements.
#include "common/base/CString.h"
#include "common/script/CElement.h"
#include "common/script/CElementNode.h"

CString::CString(const CElement& element) : m_text(nullptr)
{
    const CElement copy(element);
    *this = copy.toString(false);
}

CString& CString::operator=(const CElement* element)
{
    Clear();
    if (element)
        *this = element->toString(false);
    return *this;
}

CString& CString::operator=(const CElementNode* node)
{
    Clear();
    if (node)
        *this = node->toString(false);
    return *this;
}
