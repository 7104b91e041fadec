// The competitor registry's JSON form of a competitor. Built into lw_database, which links the
// JSON parser.

#include "common/base/CByteArray.h"
#include "common/race/CDriver.h"
#include "common/script/CElementNode.h"
#include "common/script/CParser.h"

namespace
{
bool IsText(const CElement& element)
{
    const CTokens::Token type = element.GetType();
    return type == CTokens::STRING || type == CTokens::ASTRING || type == CTokens::LABEL;
}

// The value node of the member named key among one object's members; null when absent.
const CElementNode* Member(const CElementNode* members, const char* key)
{
    for (const CElementNode* node = members; node; node = node->next)
        if (node->op && node->op->GetType() == CTokens::COLON && IsText(node->element) &&
            node->element == key)
            return node->op->content;
    return nullptr;
}

// A value as the registry means it: its text, with null (the literal or the word) as nothing.
CString Text(const CElementNode* value)
{
    if (!value)
        return CString();
    const CString text = value->toString(false);
    return text == CString("null") ? CString() : text;
}
} // namespace

bool CDriver::FromJson(const CByteArray& json)
{
    CParser parser;
    if (!parser.LoadJson(json, false) || !parser.GetRoot())
        return false;
    const CElementNode* members = parser.GetRoot()->content;
    regid = Text(Member(members, "user_id"));
    email = Text(Member(members, "email"));
    firstname = Text(Member(members, "first"));
    surname = Text(Member(members, "last"));
    nationality = Text(Member(members, "nationality"));
    classname = Text(Member(members, "class"));
    number = Text(Member(members, "number"));
    transponder_1 = Text(Member(members, "transponder"));
    return regid.IsNotEmpty();
}
