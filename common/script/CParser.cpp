// Built into lw_parser.
#include "common/script/CParser.h"

#include "common/base/CFile.h"
#include "common/base/CStream.h"
#include "common/script/CCommonParser.h"
#include "common/script/CElementNode.h"
#include "common/script/CjsonParser.h"
#include "common/script/CLexicalScanner.h"

#include <mutex>
#include <string>
#include <vector>

namespace
{
std::mutex g_includeLock;
CString& IncludeRoot()
{
    static CString folder;
    return folder;
}

// Include files can be nested this deep; a file that includes itself, directly
// or through others, is refused as soon as it comes round again.
const int kMaxIncludeNesting = 32;
thread_local std::vector<std::string> t_openIncludes;
} // namespace

CParser::CParser() : m_cursor(nullptr), m_root(nullptr), m_mode(SETTINGS) {}

CParser::CParser(const CParser& other)
    : CTokens(), CResult(other), m_cursor(nullptr), m_root(other.m_root ? other.m_root->Clone(true) : nullptr),
      m_mode(other.m_mode)
{
}

CParser::~CParser() { delete m_root; }

void CParser::Clear()
{
    delete m_root;
    m_root = nullptr;
    m_cursor = nullptr;
}

CParser& CParser::SetTree(CElementNode* root)
{
    if (root != m_root)
        delete m_root;
    m_root = root;
    m_cursor = nullptr;
    return *this;
}

CElementNode* CParser::TakeTree()
{
    CElementNode* root = m_root;
    m_root = nullptr;
    m_cursor = nullptr;
    return root;
}

void CParser::Append(CParser& other)
{
    CElementNode* tree = other.TakeTree();
    if (!m_root)
        m_root = tree;
    else
        m_root->AppendSibling(tree);
}

CElementNode* CParser::AppendAsContent(CParser& other)
{
    if (!m_root)
        m_root = new CElementNode(0);
    m_cursor = nullptr;
    return m_root->SetContent(other.TakeTree());
}

void CParser::ResetCursor() { m_cursor = m_root; }

CElementNode* CParser::NextNode()
{
    if (!m_cursor)
        return nullptr;
    m_cursor = m_cursor->NextNode(m_root);
    return m_cursor;
}

void CParser::SetIncludeRoot(const CString& folder)
{
    std::lock_guard<std::mutex> hold(g_includeLock);
    IncludeRoot() = folder;
    if (folder.IsNotEmpty() && folder.GetAt(folder.Length() - 1) != CChar('/'))
        IncludeRoot() += CString("/");
}

CString CParser::GetIncludeRoot()
{
    std::lock_guard<std::mutex> hold(g_includeLock);
    return IncludeRoot();
}

CElementNode* CParser::Find(const CString& path) { return m_root ? m_root->Find(path) : nullptr; }

CElementNode* CParser::Find(const CElement& key, const CString& path)
{
    m_cursor = m_root ? m_root->FindElement(key) : nullptr;
    return m_cursor ? m_cursor->Find(path) : nullptr;
}

CElementNode* CParser::FindNext(const CElement& key, const CString& path)
{
    if (!m_cursor)
        return nullptr;
    m_cursor = m_cursor->FindAfter(m_root, key);
    return m_cursor ? m_cursor->Find(path) : nullptr;
}

CElementNode* CParser::FindByTemplate(const CParser& templ, const CElement& name)
{
    if (!m_root || !templ.m_root)
        return nullptr;
    return m_root->FindByTemplate(templ.m_root, name);
}

CElement CParser::GetValue(const CString& name)
{
    const CElement key(name, STRING);
    const CString valuePath("O{");
    for (CElementNode* node = Find(key, CString()); node; node = FindNext(key, CString()))
        if (CElementNode* value = node->Find(valuePath))
            return value->element;
    return CElement(BINARY);
}

CElement& CParser::operator[](const CElement& key)
{
    CElementNode* node = Find(key, CString());
    if (!node && key.GetType() == LABEL && m_mode != SETTINGS)
        node = Find(CElement(key.Bytes(), STRING), CString());
    if (m_mode == TEMPLATE)
    {
        if (node)
            return node->element;
        // Belongs to no tree: what the caller writes goes nowhere.
        static thread_local CElement nowhere;
        nowhere.Clear();
        return nowhere;
    }
    if (!node)
    {
        node = new CElementNode(key);
        if (m_root)
            m_root->AppendSibling(node);
        else
            m_root = node;
    }
    if (m_mode == SETTINGS)
    {
        if (node->content)
            return node->content->element;
        if (node->op && node->op->GetType() == EQUAL && node->op->content)
            return node->op->content->element;
        return node->SetContent(new CElementNode(0))->element;
    }
    if (!node->op)
        node->SetOperator(new CElementNode(CElement(COLON)));
    if (!node->op->content)
        node->op->SetContent(new CElementNode(0));
    return node->op->content->element;
}

bool CParser::Replace(const CElement& key, CElementNode* node)
{
    if (!m_root || !node)
        return false;
    CElementNode* found = m_root->FindElement(key);
    if (!found)
        return false;
    m_cursor = nullptr;
    CElementNode* owner = found->parent;
    const int link = found->link;
    CElementNode* following = found->DetachNext();
    found->Detach(false);
    if (found == m_root)
        m_root = nullptr;
    delete found;
    if (following)
        node->AppendSibling(following);
    switch (link)
    {
    case CElementNode::NONE:
        m_root = node;
        break;
    case CElementNode::PARAMS:
        owner->SetParams(node);
        break;
    case CElementNode::INDEX:
        owner->SetIndex(node);
        break;
    case CElementNode::CONTENT:
        owner->SetContent(node);
        break;
    case CElementNode::OPERATOR:
        owner->SetOperator(node);
        break;
    default:
        owner->AppendSibling(node);
        break;
    }
    RemoveOptional(node);
    return true;
}

bool CParser::Replace(const CElement& key, CParser& other)
{
    if (!m_root || !other.m_root || !m_root->FindElement(key))
        return false;
    return Replace(key, other.TakeTree());
}

bool CParser::Replace(const CElement& key, const CElement& value)
{
    CElementNode* node = new CElementNode(value);
    if (Replace(key, node))
        return true;
    delete node;
    return false;
}

void CParser::RemoveOptional(CElementNode* node)
{
    for (CElementNode* n = node; n;)
    {
        for (CElementNode* p = n->params; p;)
        {
            CElementNode* following = p->next;
            if (p->toString(false) == CString("OPTIONAL"))
                delete p->Detach(true);
            p = following;
        }
        CElementNode* first = n;
        while (first->link == CElementNode::NEXT && first->parent)
            first = first->parent;
        n = first->parent;
    }
}

bool CParser::LoadAscii(const CString& text)
{
    CStream in(text.toByteArray(0), 0);
    return LoadAscii(in);
}

bool CParser::LoadAscii(CStream& in) { return LoadAsciiNested(in, 0); }

bool CParser::LoadAsciiNested(CStream& in, int nesting)
{
    Clear();
    {
        CLexicalScanner scanner(&in);
        CCommonParser parser;
        m_root = new CElementNode(0);
        if (!scanner.NextToken(parser.CurrentToken()))
        {
            m_errorText = scanner.GetErrorText();
            Clear();
            return false;
        }
        CArray<Token> terminators;
        terminators.Append(END_OF_INPUT, 1);
        if (!parser.Parse(scanner, terminators, m_root))
        {
            m_errorText = scanner.GetErrorText();
            Clear();
            return false;
        }
    }
    return ExpandIncludes(nesting);
}

bool CParser::ExpandIncludes(int nesting)
{
    const CElement includeKey("include", LABEL);
    for (CElementNode* node = m_root; node;)
    {
        if (!(node->params && node->element == includeKey))
        {
            node = node->next;
            continue;
        }
        CString path = node->params->toString(false);
        if (!(path.Length() > 0 && path.GetAt(0) == CChar('/')))
            path = GetIncludeRoot() + path;
        const std::string key(path.c_str());
        bool open = nesting >= kMaxIncludeNesting;
        for (const std::string& name : t_openIncludes)
            open = open || name == key;
        const CByteArray bytes = open ? CByteArray() : LoadFile(path);
        if (bytes.count == 0)
        {
            CLogger log("LoadAscii");
            m_errorText = CString("Loading failed: ") + path;
            log.LogError(m_errorText);
            return false;
        }
        CParser included;
        CStream in(bytes, 0);
        t_openIncludes.push_back(key);
        const bool loaded = included.LoadAsciiNested(in, nesting + 1);
        t_openIncludes.pop_back();
        if (!loaded)
        {
            CLogger log("LoadAscii");
            m_errorText = CString("Loading failed: ") + path;
            log.LogError(CString("Parsing failed: ") + path);
            return false;
        }
        CElementNode* chain = included.TakeTree();
        CElementNode* following = node->DetachNext();
        CElementNode* previous = node == m_root ? nullptr : node->parent;
        node->Detach(false);
        delete node;
        if (previous)
            previous->AppendSibling(chain);
        else
            m_root = chain;
        if (following)
            chain->AppendSibling(following);
        m_cursor = nullptr;
        node = following;
    }
    return true;
}

bool CParser::SaveAscii(CByteArray& out, bool)
{
    out.count = 0;
    CStream stream(&out, 0);
    CCommonParser writer;
    return writer.Write(m_root, stream);
}

CString CParser::toAsciiExact()
{
    CByteArray out;
    CStream stream(&out, 0);
    CCommonParser writer;
    writer.SetExactStrings(true);
    if (!writer.Write(m_root, stream))
        return CString();
    return CString(out);
}

CString CParser::toAscii(bool unused)
{
    CByteArray out;
    if (!SaveAscii(out, unused))
        return CString();
    return CString(out);
}

bool CParser::LoadJson(const CByteArray& bytes, bool unwrap)
{
    CStream in(bytes, 0);
    return LoadJson(in, unwrap);
}

bool CParser::LoadJson(const CString& text, bool unwrap)
{
    CStream in(text.toByteArray(0), 0);
    return LoadJson(in, unwrap);
}

bool CParser::FailJson(const CString& errorText)
{
    m_errorText = errorText;
    Clear();
    return false;
}

bool CParser::LoadJson(CStream& in, bool unwrap)
{
    Clear();
    m_mode = JSON;
    {
        CLexicalScanner scanner(&in, true);
        CjsonParser parser;
        m_root = new CElementNode(0);
        if (!scanner.NextToken(parser.CurrentToken()))
            return FailJson(scanner.GetErrorText());
        CArray<Token> terminators;
        terminators.Append(END_OF_INPUT, 1);
        if (!parser.Parse(scanner, terminators, m_root))
            return FailJson(scanner.GetErrorText());
        // Blanks, commas and semicolons alone are no document.
        if (m_root->IsBlank())
        {
            scanner.SetError(ResultCode::unexpectedToken, parser.CurrentToken().toString(false));
            return FailJson(scanner.GetErrorText());
        }
    }
    if (unwrap && m_root->content && !m_root->next)
    {
        CElementNode* members = m_root->content;
        members->Detach(false);
        delete m_root;
        m_root = members;
    }
    return true;
}

bool CParser::SaveJson(CByteArray& out, bool, bool braces)
{
    out.count = 0;
    CStream stream(&out, 0);
    if (braces)
        stream.WriteBytes(CByteArray("{", 1));
    CjsonParser::LabelsToStrings(m_root);
    CjsonParser writer;
    const bool ok = writer.Write(m_root, stream);
    if (ok && braces)
        stream.WriteBytes(CByteArray("}", 1));
    return ok;
}

CString CParser::toJson(bool formatted, bool braces)
{
    CByteArray out;
    if (!SaveJson(out, formatted, braces))
        return CString();
    return CString(out);
}

CElement GetNodeValue(CElementNode* node, const CString& path)
{
    CElementNode* found = node ? node->FindPath(path) : nullptr;
    if (!found)
        return CElement();
    if (found->op && found->op->GetType() == CTokens::COLON)
        return found->op->content ? found->op->content->element : CElement();
    return found->element;
}
