#pragma once
// Builds the member chain of one JSON object as an element tree for the JSON writer
// (CParser::SaveJson): each member is a key node whose colon operator holds the value.
// Owns the chain until Take hands it over. Not locked: one builder per object, on the
// thread that builds the document. Built into lw_database.

#include "common/script/CElement.h"

class CElementNode;

class CJsonMembers
{
public:
    CJsonMembers() = default;
    CJsonMembers(const CJsonMembers&) = delete;
    CJsonMembers& operator=(const CJsonMembers&) = delete;
    ~CJsonMembers();

    // Appends one member; the key is written as a JSON string.
    void Set(const CString& key, const CElement& value);
    void Set(const char* key, const CElement& value) { Set(CString(key), value); }
    void SetText(const CString& key, const CString& text) { Set(key, CElement(text, CTokens::STRING)); }
    void SetText(const char* key, const CString& text) { SetText(CString(key), text); }
    void SetNumber(const char* key, long long value) { Set(CString(key), CElement(value)); }
    // A ready value node (with what hangs below it); it moves here.
    void SetNode(const char* key, CElementNode* value) { AppendMember(CString(key), value); }
    // The other builder's members as an object value ("{}" when it has none); they move here.
    void SetObject(const CString& key, CJsonMembers& members);
    void SetObject(const char* key, CJsonMembers& members) { SetObject(CString(key), members); }

    bool IsEmpty() const { return m_first == nullptr; }
    // The chain, now the caller's; the builder is empty afterwards.
    CElementNode* Take();
    // A node holding the members as an object value; the builder is empty afterwards.
    CElementNode* TakeObject();

private:
    void AppendMember(const CString& key, CElementNode* value);

    CElementNode* m_first = nullptr; // owned, with its chain
    CElementNode* m_last = nullptr;  // not owned: the last node of m_first's chain
};
