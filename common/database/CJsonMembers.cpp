// The member chains of JSON objects. Built into lw_database.

#include "common/database/CJsonMembers.h"

#include "common/script/CElementNode.h"

CJsonMembers::~CJsonMembers()
{
    delete m_first;
}

void CJsonMembers::AppendMember(const CString& key, CElementNode* value)
{
    CElementNode* member = new CElementNode(CElement(key, CTokens::STRING));
    member->SetOperator(CElement(CTokens::COLON))->SetContent(value);
    if (m_last)
        m_last = m_last->SetNext(member);
    else
        m_first = m_last = member;
}

void CJsonMembers::Set(const CString& key, const CElement& value)
{
    AppendMember(key, new CElementNode(value));
}

void CJsonMembers::SetObject(const CString& key, CJsonMembers& members)
{
    AppendMember(key, members.TakeObject());
}

CElementNode* CJsonMembers::Take()
{
    CElementNode* chain = m_first;
    m_first = m_last = nullptr;
    return chain;
}

CElementNode* CJsonMembers::TakeObject()
{
    CElementNode* object = new CElementNode(CElement());
    CElementNode* chain = Take();
    // An empty object still needs its braces: a blank node writes nothing between them.
    object->SetContent(chain ? chain : new CElementNode(CElement()));
    return object;
}
