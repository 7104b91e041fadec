// Built into lw_parser.
#include "common/script/CjsonParser.h"

#include "common/script/CElementNode.h"
#include "common/script/CLexicalScanner.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
bool NeedsDecoding(const CElement& token)
{
    return token.GetType() != CTokens::INTEGER && token.Length() &&
           std::memchr(token.Bytes().data, '\\', token.Length()) != nullptr;
}
} // namespace

CjsonParser::CjsonParser() { m_listSeparator = true; }

CjsonParser::~CjsonParser() {}

bool CjsonParser::Parse(CLexicalScanner& scanner, const CArray<Token>& terminators, CElementNode* node)
{
    STerminators set;
    for (unsigned i = 0; i < terminators.count; ++i)
        set.Add(terminators.data[i]);
    return ParseLevel(scanner, set, node, 0);
}

bool CjsonParser::ParseLevel(CLexicalScanner& scanner, const STerminators& terminators, CElementNode* node,
                             int depth)
{
    CElementNode* current = node;
    for (;;)
    {
        const Token t = m_token.GetType();
        if (t == END_OF_INPUT)
            return terminators.Has(END_OF_INPUT);
        if (terminators.Has(t))
            return true;
        switch (t)
        {
        case LABEL:
        case STRING:
        case ASTRING:
        case INTEGER:
            if (!(NeedsDecoding(m_token) ? AddValue(scanner, current, DecodeValue(m_token))
                                         : AddValue(scanner, current, m_token)))
            {
                scanner.SetError(ResultCode::internalParsingError, m_token.toString(false));
                return false;
            }
            scanner.NextToken(m_token);
            break;
        case TAB:
        case SPACE:
        case CR:
        case LF:
        case COMMA:
        case SEMICOLON:
            scanner.NextToken(m_token);
            break;
        case COLON:
        {
            if (depth + 1 > CElementNode::GetMaxDepth())
            {
                scanner.SetError(ResultCode::unexpectedToken, m_token.toString(false));
                return false;
            }
            // A member's value runs to the next comma or closer, whatever
            // encloses it.
            STerminators inner;
            inner.Add(END_OF_INPUT);
            inner.Add(COMMA);
            inner.Add(RIGHT_BRACKET);
            inner.Add(RIGHT_SQ_BRACKET);
            scanner.NextToken(m_token);
            CElementNode* value = new CElementNode(0);
            if (!ParseLevel(scanner, inner, value, depth + 1))
            {
                delete value;
                scanner.SetError(ResultCode::unexpectedToken, m_token.toString(false));
                return false;
            }
            current->SetOperator(new CElementNode(CElement(COLON)))->SetContent(value);
            break;
        }
        case LEFT_BRACKET:
        case LEFT_SQ_BRACKET:
        {
            if (depth + 1 > CElementNode::GetMaxDepth())
            {
                scanner.SetError(ResultCode::unexpectedToken, m_token.toString(false));
                return false;
            }
            STerminators inner;
            inner.Add(t == LEFT_BRACKET ? RIGHT_BRACKET : RIGHT_SQ_BRACKET);
            scanner.NextToken(m_token);
            CElementNode* group = new CElementNode(0);
            if (!ParseLevel(scanner, inner, group, depth + 1))
            {
                delete group;
                scanner.SetError(ResultCode::unexpectedToken, m_token.toString(false));
                return false;
            }
            // A group after a value, an object or an array is the next item,
            // never a part of the one before: [5, {"a":1}] holds two items.
            if (!current->IsBlank())
            {
                current = current->AppendSibling(new CElementNode(0));
                current->row = static_cast<unsigned>(scanner.GetLine());
                current->column = static_cast<unsigned>(scanner.GetColumn());
            }
            if (t == LEFT_BRACKET)
                current->SetContent(group);
            else
                current->SetIndex(group);
            scanner.NextToken(m_token);
            break;
        }
        default:
            scanner.SetError(ResultCode::unexpectedToken, m_token.toString(false));
            return false;
        }
    }
}

namespace
{
int HexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code point of n hexadecimal digits at p, or -1 when they are not all
// there.
long ReadHex(const unsigned char* p, const unsigned char* end, int n)
{
    if (end - p < n)
        return -1;
    long value = 0;
    for (int i = 0; i < n; ++i)
    {
        const int d = HexValue(p[i]);
        if (d < 0)
            return -1;
        value = value * 16 + d;
    }
    return value;
}

void PutUtf8(std::string& out, unsigned long code)
{
    // A surrogate on its own or a value past Unicode's range stands for no
    // character.
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        code = 0xFFFD;
    unsigned char bytes[4];
    const int n = CChar(static_cast<unsigned>(code)).WriteUtf8(bytes);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
}
} // namespace

CElement CjsonParser::DecodeValue(const CElement& token)
{
    if (token.GetType() == INTEGER)
        return token;
    const CByteArray& bytes = token.Bytes();
    const unsigned char* p = bytes.data;
    const unsigned char* end = p + bytes.count;
    const unsigned char* backslash = p;
    while (backslash < end && *backslash != '\\')
        ++backslash;
    if (backslash == end)
        return token;
    std::string out(reinterpret_cast<const char*>(p), static_cast<size_t>(backslash - p));
    p = backslash;
    while (p < end)
    {
        if (*p != '\\')
        {
            out.push_back(static_cast<char>(*p++));
            continue;
        }
        if (p + 1 == end)
        {
            out.push_back('\\');
            ++p;
            continue;
        }
        const unsigned char c = p[1];
        char simple = 0;
        switch (c)
        {
        case '"':
        case '\\':
        case '/':
            simple = static_cast<char>(c);
            break;
        case 'b':
            simple = 8;
            break;
        case 'f':
            simple = 12;
            break;
        case 'n':
            simple = 10;
            break;
        case 'r':
            simple = 13;
            break;
        case 't':
            simple = 9;
            break;
        default:
            break;
        }
        if (simple)
        {
            out.push_back(simple);
            p += 2;
            continue;
        }
        if (c == 'u')
        {
            const long code = ReadHex(p + 2, end, 4);
            if (code >= 0)
            {
                p += 6;
                // A high surrogate joins the low one that follows it.
                if (code >= 0xD800 && code <= 0xDBFF && end - p >= 6 && p[0] == '\\' && p[1] == 'u')
                {
                    const long low = ReadHex(p + 2, end, 4);
                    if (low >= 0xDC00 && low <= 0xDFFF)
                    {
                        PutUtf8(out, 0x10000 + ((static_cast<unsigned long>(code) - 0xD800) << 10) +
                                         (static_cast<unsigned long>(low) - 0xDC00));
                        p += 6;
                        continue;
                    }
                }
                PutUtf8(out, static_cast<unsigned long>(code));
                continue;
            }
        }
        else if (c == 'U')
        {
            const long code = ReadHex(p + 2, end, 8);
            if (code >= 0)
            {
                PutUtf8(out, static_cast<unsigned long>(code));
                p += 10;
                continue;
            }
        }
        // Any other escape stays as it was written.
        out.push_back('\\');
        out.push_back(static_cast<char>(c));
        p += 2;
    }
    CElement result(out.data(), static_cast<unsigned>(out.size()), token.GetType());
    result.SetNegative(token.IsNegative());
    return result;
}

void CjsonParser::LabelsToStrings(CElementNode* node)
{
    std::vector<CElementNode*> pending;
    if (node)
        pending.push_back(node);
    while (!pending.empty())
    {
        CElementNode* n = pending.back();
        pending.pop_back();
        for (; n; n = n->next)
        {
            if (n->element.GetType() == LABEL)
                n->element.SetType(STRING);
            if (n->params)
                pending.push_back(n->params);
            if (n->index)
                pending.push_back(n->index);
            if (n->op)
                pending.push_back(n->op);
            if (n->content)
                pending.push_back(n->content);
        }
    }
}
