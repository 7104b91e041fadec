// Built into lw_parser.
#include "common/script/CElementNode.h"

#include "common/base/CDateTime.h"
#include "common/base/CStringArray.h"

#include <atomic>
#include <vector>

namespace
{
// Generous for any script, settings file or JSON document; the stack of a
// thread running under the sanitizers holds many times this.
std::atomic<int> g_maxDepth{1000};

// The links of a parent that come after the one numbered `from` in
// depth-first order (params, index, operator, content, next).
int LaterLinks(CElementNode* parent, int from, CElementNode* out[4])
{
    int n = 0;
    switch (from)
    {
    case CElementNode::PARAMS:
        out[n++] = parent->index;
        out[n++] = parent->op;
        out[n++] = parent->content;
        out[n++] = parent->next;
        break;
    case CElementNode::INDEX:
        out[n++] = parent->op;
        out[n++] = parent->content;
        out[n++] = parent->next;
        break;
    case CElementNode::OPERATOR:
        out[n++] = parent->content;
        out[n++] = parent->next;
        break;
    case CElementNode::CONTENT:
        out[n++] = parent->next;
        break;
    default:
        break;
    }
    return n;
}
} // namespace

int CElementNode::GetMaxDepth() { return g_maxDepth.load(std::memory_order_relaxed); }
void CElementNode::SetMaxDepth(int depth) { g_maxDepth.store(depth < 1 ? 1 : depth, std::memory_order_relaxed); }

CElementNode::CElementNode(int value)
{
    if (value != 0)
        element = CElement(value);
}

CElementNode::CElementNode(const CElementNode& other)
{
    CopyFrom(other);
}

CElementNode::CElementNode(const CElementNode* other)
{
    if (other)
        CopyFrom(*other);
}

void CElementNode::CopyFrom(const CElementNode& other)
{
    row = other.row;
    column = other.column;
    element = other.element;
    CElementNode* copy = other.Clone(true);
    SetParams(copy->params);
    SetIndex(copy->index);
    SetContent(copy->content);
    SetOperator(copy->op);
    SetNext(copy->next);
    copy->params = copy->index = copy->content = copy->op = copy->next = nullptr;
    delete copy;
}

CElementNode::~CElementNode()
{
    if (CElementNode** slot = OwnerSlot())
        *slot = nullptr;
    // Children are taken apart before they are deleted, so no destructor
    // below this one has anything left to delete: depth costs no stack.
    std::vector<CElementNode*> pending;
    auto take = [&pending](CElementNode*& child) {
        if (child)
        {
            child->parent = nullptr;
            child->link = NONE;
            pending.push_back(child);
            child = nullptr;
        }
    };
    take(op);
    take(next);
    take(content);
    take(index);
    take(params);
    while (!pending.empty())
    {
        CElementNode* node = pending.back();
        pending.pop_back();
        take(node->op);
        take(node->next);
        take(node->content);
        take(node->index);
        take(node->params);
        delete node;
    }
}

CElementNode** CElementNode::OwnerSlot()
{
    if (!parent)
        return nullptr;
    switch (link)
    {
    case PARAMS:
        return parent->params == this ? &parent->params : nullptr;
    case INDEX:
        return parent->index == this ? &parent->index : nullptr;
    case CONTENT:
        return parent->content == this ? &parent->content : nullptr;
    case NEXT:
        return parent->next == this ? &parent->next : nullptr;
    case OPERATOR:
        return parent->op == this ? &parent->op : nullptr;
    default:
        return nullptr;
    }
}

CElementNode* CElementNode::Clone(CElementNode* newParent, bool withSiblings) const
{
    CElementNode* top = new CElementNode(element);
    top->parent = newParent;
    std::vector<std::pair<const CElementNode*, CElementNode*> > pending;
    pending.emplace_back(this, top);
    while (!pending.empty())
    {
        const CElementNode* from = pending.back().first;
        CElementNode* to = pending.back().second;
        pending.pop_back();
        auto copyLink = [&pending, to](const CElementNode* child, CElementNode*& slot, int number) {
            if (!child)
                return;
            CElementNode* copy = new CElementNode(child->element);
            slot = copy;
            copy->parent = to;
            copy->link = number;
            pending.emplace_back(child, copy);
        };
        copyLink(from->params, to->params, PARAMS);
        copyLink(from->index, to->index, INDEX);
        copyLink(from->content, to->content, CONTENT);
        copyLink(from->op, to->op, OPERATOR);
        if (from != this || withSiblings)
            copyLink(from->next, to->next, NEXT);
    }
    return top;
}

CElementNode* CElementNode::SetLink(CElementNode*& slot, int number, CElementNode* node)
{
    if (slot == node)
        return node;
    if (CElementNode* old = slot)
    {
        old->parent = nullptr;
        old->link = NONE;
        slot = nullptr;
        delete old;
    }
    if (node)
    {
        slot = node;
        node->parent = this;
        node->link = number;
    }
    return node;
}

void CElementNode::Unhook(CElementNode*& slot)
{
    if (!slot)
        return;
    slot->parent = nullptr;
    slot->link = NONE;
    slot = nullptr;
}

CElementNode* CElementNode::GetLast()
{
    CElementNode* last = this;
    while (last->next)
        last = last->next;
    return last;
}

CElementNode* CElementNode::AppendSibling(CElementNode* node)
{
    if (!node)
        return nullptr;
    CElementNode* last = GetLast();
    last->next = node;
    node->parent = last;
    node->link = NEXT;
    return node;
}

CElementNode* CElementNode::Detach(bool keepSiblings)
{
    CElementNode** slot = OwnerSlot();
    if (!slot)
        return this;
    if (keepSiblings && next)
    {
        CElementNode* following = next;
        *slot = following;
        following->parent = parent;
        following->link = link;
        next = nullptr;
    }
    else
        *slot = nullptr;
    parent = nullptr;
    link = NONE;
    return this;
}

CElementNode* CElementNode::DetachNext()
{
    CElementNode* following = next;
    if (following)
        Unhook(next);
    return following;
}

CElementNode* CElementNode::ResetElement(Token type)
{
    element.Clear();
    element.SetType(type);
    return this;
}

CElementNode* CElementNode::SetElement(const CElement& value)
{
    element = value;
    return this;
}

CElementNode* CElementNode::FindElement(const CElement& key)
{
    std::vector<CElementNode*> pending;
    pending.push_back(this);
    while (!pending.empty())
    {
        CElementNode* node = pending.back();
        pending.pop_back();
        if (node->element == key)
            return node;
        if (node->next)
            pending.push_back(node->next);
        if (node->content)
            pending.push_back(node->content);
        if (node->op)
            pending.push_back(node->op);
        if (node->index)
            pending.push_back(node->index);
        if (node->params)
            pending.push_back(node->params);
    }
    return nullptr;
}

CElementNode* CElementNode::Climb(CElementNode* node, const CElementNode* stop, const CElement* key)
{
    while (node && node != stop && node->link != NONE && node->parent)
    {
        CElementNode* parent = node->parent;
        CElementNode* later[4];
        const int n = LaterLinks(parent, node->link, later);
        for (int i = 0; i < n; ++i)
        {
            if (!later[i])
                continue;
            if (!key)
                return later[i];
            if (CElementNode* found = later[i]->FindElement(*key))
                return found;
        }
        node = parent;
    }
    return nullptr;
}

CElementNode* CElementNode::FindAfter(const CElementNode* stop, const CElement& key)
{
    CElementNode* own[5] = {params, index, op, content, next};
    for (CElementNode* child : own)
        if (child)
            if (CElementNode* found = child->FindElement(key))
                return found;
    return Climb(this, stop, &key);
}

CElementNode* CElementNode::NextNode(const CElementNode* stop)
{
    CElementNode* own[5] = {params, index, op, content, next};
    for (CElementNode* child : own)
        if (child)
            return child;
    return Climb(this, stop, nullptr);
}

bool CElementNode::NodesEqual(const CElementNode* a, const CElementNode* b)
{
    if (!a || !b)
        return !a && !b;
    return a->element == b->element;
}

CElementNode* CElementNode::FindPath(const CString& path)
{
    const CStringArray names = path.Split(CString("."), false);
    CElementNode* node = nullptr;
    for (unsigned i = 0; i < names.count; ++i)
    {
        const CElement key(names.data[i], STRING);
        node = i == 0 ? FindElement(key) : node->FindAfter(nullptr, key);
        if (!node)
            return nullptr;
    }
    return node;
}

CElementNode* CElementNode::Find(const CString& path)
{
    if (path.Find(".") >= 0)
        return FindPath(path);
    CElementNode* node = this;
    for (int i = 0; i < path.Length(); ++i)
    {
        if (!node)
            return nullptr;
        switch (path.GetAt(i).Value())
        {
        case '(':
        case 'p':
            node = node->params;
            break;
        case '[':
        case 'd':
            node = node->index;
            break;
        case '{':
        case 'S':
            node = node->content;
            break;
        case ':':
        case '=':
        case 'O':
            node = node->op;
            break;
        case ',':
        case 's':
            node = node->next;
            break;
        case 'P':
            node = node->parent;
            break;
        default:
            break;
        }
    }
    return node;
}

CElement CElementNode::GetElement(const CString& path)
{
    CElementNode* node = Find(path);
    return node ? node->element : CElement();
}

CString CElementNode::GetString(const CString& key)
{
    if (!content)
        return CString();
    CElementNode* member = content->FindElement(CElement(key, LABEL));
    if (!member)
        return CString();
    CElementNode* value = member->Find(CString(":{"));
    return value ? value->toString(false) : CString();
}

CElementNode* CElementNode::FindByTemplate(CElementNode* templateRoot, const CElement& name)
{
    if (!templateRoot)
        return nullptr;
    CElementNode* named = templateRoot->FindElement(name);
    if (!named)
        return nullptr;
    std::vector<CElementNode*> levels; // levels[0] is the named node, the last the template's root
    const CElement optional("OPTIONAL", LABEL);
    for (CElementNode* t = named; t; t = (t == templateRoot) ? nullptr : t->parent)
        levels.push_back(t);
    const int n = static_cast<int>(levels.size());
    auto linkOf = [&levels, n](int level) { return level == n - 1 ? int(NONE) : levels[level]->link; };
    CElementNode* current = this;
    for (int level = n - 1; level >= 1; --level)
    {
        CElementNode* t = levels[level];
        if (t->params && t->params->FindElement(optional))
        {
            // The DER reader marks a string whose contents it read as nested DER with
            // [PRIMITIVE]; the template names the plain string, which is still present.
            const bool explored = !t->index && current && current->index && !current->index->next &&
                                  current->index->element.GetType() == CTokens::PRIMITIVE;
            const bool present =
                NodesEqual(current, t) && (explored || NodesEqual(current->index, t->index));
            if (!present)
            {
                if (level == 1)
                    return nullptr;
                continue;
            }
        }
        current = Link(current, linkOf(level - 1));
        if (!current)
            return nullptr;
    }
    return current;
}

bool CElementNode::TreeEquals(const CElementNode* other) const
{
    std::vector<std::pair<const CElementNode*, const CElementNode*> > pending;
    pending.emplace_back(this, other);
    while (!pending.empty())
    {
        const CElementNode* a = pending.back().first;
        const CElementNode* b = pending.back().second;
        pending.pop_back();
        if (!a || !b)
        {
            if (a || b)
                return false;
            continue;
        }
        if (a->element != b->element)
            return false;
        pending.emplace_back(a->params, b->params);
        pending.emplace_back(a->index, b->index);
        pending.emplace_back(a->op, b->op);
        pending.emplace_back(a->content, b->content);
        pending.emplace_back(a->next, b->next);
    }
    return true;
}

CStringArray CElementNode::toStringArray() const
{
    CStringArray out;
    for (const CElementNode* node = this; node; node = node->next)
        out.Append(node->toString(false), 1);
    return out;
}

CArray<unsigned int> CElementNode::toUIntArray() const
{
    CArray<unsigned int> out;
    for (const CElementNode* node = this; node; node = node->next)
        out.Append(node->element.toUInt(), 1);
    return out;
}

CArray<unsigned long long> CElementNode::toTimeArray() const
{
    CArray<unsigned long long> out;
    for (const CElementNode* node = this; node; node = node->next)
    {
        CDateTime time;
        time.ParseTime(node->toString(false));
        out.Append(time.GetMsTime(), 1);
    }
    return out;
}

CArray<CDateTime> CElementNode::toDateTimeArray() const
{
    CArray<CDateTime> out;
    for (const CElementNode* node = this; node; node = node->next)
    {
        CDateTime time;
        time.ParseTime(node->toString(false));
        out.Append(time, 1);
    }
    return out;
}

CElementNode* CElementNode::Link(CElementNode* node, int link)
{
    switch (link)
    {
    case CElementNode::PARAMS:
        return node->params;
    case CElementNode::INDEX:
        return node->index;
    case CElementNode::CONTENT:
        return node->content;
    case CElementNode::NEXT:
        return node->next;
    case CElementNode::OPERATOR:
        return node->op;
    default:
        return nullptr;
    }
}
