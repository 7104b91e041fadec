#pragma once
// A node of every parse tree: one element and five owning links (params,
// index, content, next sibling, operator) with a non-owning pointer to the
// node that holds it. Deleting a node deletes its subtree and its following
// chain. Walks are iterative, so long chains and deep trees never exhaust the
// stack. Not locked: a tree belongs to one thread at a time. Built into lw_parser.

#include "common/base/CArray.h"
#include "common/base/CDateTime.h"
#include "common/base/CStringArray.h"
#include "common/script/CElement.h"

class CElementNode : public CTokens
{
public:
    // The link numbers by which a parent holds a node.
    enum Link
    {
        NONE = 0,
        PARAMS = 1,
        INDEX = 2,
        CONTENT = 3,
        NEXT = 4,
        OPERATOR = 5
    };

    unsigned int row = 0;
    unsigned int column = 0;
    CElementNode* parent = nullptr; // not owning: the node whose link holds this one
    CElementNode* params = nullptr;
    CElementNode* index = nullptr;
    CElementNode* content = nullptr;
    CElementNode* next = nullptr;
    CElementNode* op = nullptr; // the operator link
    CElement element;
    int link = NONE;

    // 0 leaves the element empty; any other value makes it that INTEGER.
    explicit CElementNode(int value);
    explicit CElementNode(const CElement& value) : element(value) {}
    explicit CElementNode(const CElement* value) : element(value) {}
    // Keeps the node's row and column; everything linked is cloned (at 0, 0).
    CElementNode(const CElementNode& other);
    explicit CElementNode(const CElementNode* other);
    CElementNode& operator=(const CElementNode&) = delete;
    virtual ~CElementNode();

    // A copy whose linked parts are cloned with their chains; the following
    // chain too when withSiblings is set. Positions are 0, 0; the copy's parent
    // is set but it is not linked.
    CElementNode* Clone(CElementNode* newParent, bool withSiblings) const;
    CElementNode* Clone(bool withSiblings) const { return Clone(nullptr, withSiblings); }

    // Each deletes what the link held and returns the node installed (null
    // just clears the link).
    CElementNode* SetParams(CElementNode* node) { return SetLink(params, PARAMS, node); }
    CElementNode* SetIndex(CElementNode* node) { return SetLink(index, INDEX, node); }
    CElementNode* SetContent(CElementNode* node) { return SetLink(content, CONTENT, node); }
    CElementNode* SetOperator(CElementNode* node) { return SetLink(op, OPERATOR, node); }
    CElementNode* SetNext(CElementNode* node) { return SetLink(next, NEXT, node); }
    CElementNode* SetParams(const CElement& value) { return SetParams(new CElementNode(value)); }
    CElementNode* SetIndex(const CElement& value) { return SetIndex(new CElementNode(value)); }
    CElementNode* SetContent(const CElement& value) { return SetContent(new CElementNode(value)); }
    CElementNode* SetOperator(const CElement& value) { return SetOperator(new CElementNode(value)); }
    // Hangs the node (with its chain) after the last node of this chain.
    CElementNode* AppendSibling(CElementNode* node);
    CElementNode* AppendSibling(const CElement& value) { return AppendSibling(new CElementNode(value)); }
    CElementNode* GetLast();

    // Unlinks this node from its owner; without keepSiblings its chain goes
    // with it, with the flag its next sibling takes its place.
    CElementNode* Detach(bool keepSiblings);
    CElementNode* DetachNext();
    void DetachParams() { Unhook(params); }
    void DetachIndex() { Unhook(index); }
    void DetachContent() { Unhook(content); }
    void DetachOperator() { Unhook(op); }
    // The owner's slot that holds this node; null for a root.
    CElementNode** OwnerSlot();

    Token GetType() const { return element.GetType(); }
    CString toString(bool decorated) const { return element.toString(decorated); }
    CByteArray toByteArray() const { return element.toByteArray(); }
    bool IsEmpty() const { return element.IsEmpty(); }
    bool IsNotEmpty() const { return element.IsNotEmpty(); }
    bool HasLinks() const { return params || index || content || next || op; }
    // No bytes, kind UNKNOWN and no link.
    bool IsBlank() const { return element.IsEmpty() && element.GetType() == UNKNOWN && !HasLinks(); }
    bool IsKeyword() const { return element.IsKeyword(); }
    bool EqualsText(const char* text) const { return element == text; }
    bool SameTypeAndBytes(const CElementNode& other) const { return element.SameTypeAndBytes(other.element); }
    bool NotSameTypeAndBytes(const CElementNode& other) const { return !SameTypeAndBytes(other); }
    CElementNode* ResetElement(Token type);
    CElementNode* SetElement(const CElement& value);
    // Valid UTF-8 of printable code points; tab, CR and LF with allowControls.
    bool IsPrintable(bool allowControls) const { return element.Bytes().IsPrintable(allowControls); }

    // Depth-first order throughout: node, params, index, operator, content, next.
    CElementNode* FindElement(const CElement& key);
    CElementNode* FindAfter(const CElementNode* stop, const CElement& key);
    CElementNode* FindAfter(const CElement& key) { return FindAfter(nullptr, key); }
    CElementNode* NextNode(const CElementNode* stop);
    static bool NodesEqual(const CElementNode* a, const CElementNode* b);
    // The node a link (PARAMS, INDEX, CONTENT, NEXT, OPERATOR) leads to, or null.
    static CElementNode* Link(CElementNode* node, int link);
    // Step letters, or dotted names sought one after the other.
    CElementNode* Find(const CString& path);
    CElementNode* FindPath(const CString& path);
    CElement GetElement(const CString& path);
    // The value of key : value in this node's content.
    CString GetString(const CString& key);
    CElementNode* FindByTemplate(CElementNode* templateRoot, const CElement& name);
    bool TreeEquals(const CElementNode* other) const;

    CStringArray toStringArray() const;
    CArray<unsigned int> toUIntArray() const;
    CArray<unsigned long long> toTimeArray() const;
    CArray<CDateTime> toDateTimeArray() const;

    // How deep groups and operators may nest in what the parsers read and the
    // writer writes (process-wide).
    static int GetMaxDepth();
    static void SetMaxDepth(int depth);

private:
    // Takes a deep copy of other's position, element and links.
    void CopyFrom(const CElementNode& other);
    CElementNode* SetLink(CElementNode*& slot, int number, CElementNode* node);
    // Clears the link and the child's parent and link number.
    void Unhook(CElementNode*& slot);
    // The first node equal to key after `from`'s own links, climbing toward stop.
    static CElementNode* Climb(CElementNode* node, const CElementNode* stop, const CElement* key);
};
