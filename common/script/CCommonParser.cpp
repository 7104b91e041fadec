// Built into lw_parser.
#include "common/script/CCommonParser.h"

#include "common/base/CStream.h"
#include "common/script/CElementNode.h"
#include "common/script/CLexicalScanner.h"

#include <climits>

CCommonParser::CCommonParser() : m_listSeparator(false)
{
    m_closers[LEFT_PAR] = RIGHT_PAR;
    m_closers[LEFT_BRACKET] = RIGHT_BRACKET;
    m_closers[LEFT_SQ_BRACKET] = RIGHT_SQ_BRACKET;
}

CCommonParser::~CCommonParser() {}

bool CCommonParser::AddValue(CLexicalScanner& scanner, CElementNode*& node, const CElement& value)
{
    if (!node || node->next)
        return false;
    if (node->IsBlank())
        node->element = value;
    else
        node = node->AppendSibling(new CElementNode(value));
    node->row = static_cast<unsigned>(scanner.GetLine());
    node->column = static_cast<unsigned>(scanner.GetColumn());
    return true;
}

bool CCommonParser::Parse(CLexicalScanner& scanner, const CArray<Token>& terminators, CElementNode* node)
{
    STerminators set;
    for (unsigned i = 0; i < terminators.count; ++i)
        set.Add(terminators.data[i]);
    return ParseLevel(scanner, set, node, 0);
}

bool CCommonParser::Fold(CElementNode* current, Token op, CElementNode* operand)
{
    if (operand->element.GetType() != INTEGER || operand->HasLinks())
        return false;
    if (current->element.GetType() == INTEGER)
    {
        const long long a = current->element.toInt64();
        const long long b = operand->element.toInt64();
        const unsigned long long ua = static_cast<unsigned long long>(a);
        const unsigned long long ub = static_cast<unsigned long long>(b);
        long long result;
        switch (op)
        {
        case SLASH:
        case DIV:
            // Left as an operator where the division would trap.
            if (b == 0 || (a == LLONG_MIN && b == -1))
                return false;
            result = a / b;
            break;
        case EQUALEQUAL:
            result = a == b ? 1 : 0;
            break;
        case PLUS:
            result = static_cast<long long>(ua + ub);
            break;
        case MINUS:
            result = static_cast<long long>(ua - ub);
            break;
        case MUL:
            result = static_cast<long long>(ua * ub);
            break;
        case AND:
            result = a & b;
            break;
        case OR:
            result = a | b;
            break;
        default:
            return false;
        }
        current->element = result;
        return true;
    }
    // A minus before a number, as the writer writes a negative INTEGER: the
    // negative INTEGER itself, so "-250" reads back as it was written.
    if (op == MINUS && current->IsBlank() && !operand->element.IsNegative() &&
        operand->element.toUInt64() != 0 && operand->element.Length() <= 8)
    {
        current->element = operand->element;
        current->element.SetNegative(true);
        current->row = operand->row;
        current->column = operand->column;
        return true;
    }
    return false;
}

bool CCommonParser::ParseLevel(CLexicalScanner& scanner, const STerminators& terminators, CElementNode* node,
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
        case VARIABLE:
        case STRING:
        case ASTRING:
        case INTEGER:
        case NOT:
            if (!AddValue(scanner, current, m_token))
            {
                scanner.SetError(ResultCode::internalParsingError, m_token.toString(false));
                return false;
            }
            scanner.NextToken(m_token);
            break;
        case HASHTAG:
        case AT:
        {
            CElement literal(t == HASHTAG ? BINARY : BASE64);
            const bool read = t == HASHTAG ? scanner.ReadHexLiteral(literal, false) : scanner.ReadBase64Literal(literal);
            if (!read)
            {
                scanner.SetError(ResultCode::unexpectedToken, m_token.toString(false));
                return false;
            }
            if (!AddValue(scanner, current, literal))
            {
                scanner.SetError(t == HASHTAG ? ResultCode::asciiHexError : ResultCode::internalParsingError,
                                 m_token.toString(false));
                return false;
            }
            scanner.NextToken(m_token);
            break;
        }
        case TAB:
        case SPACE:
        case CR:
        case LF:
        case COMMENT:
        case LINE_COMMENT:
        case COMMA:
        case COLON:
        case SEMICOLON:
            scanner.NextToken(m_token);
            break;
        case LEFT_PAR:
        case LEFT_SQ_BRACKET:
        case LEFT_BRACKET:
        {
            if (depth + 1 > CElementNode::GetMaxDepth())
            {
                scanner.SetError(ResultCode::unexpectedToken, m_token.toString(false));
                return false;
            }
            STerminators inner = terminators;
            inner.Remove(COMMA);
            const Token* closer = m_closers.Find(t);
            inner.Add(closer ? *closer : END_OF_INPUT);
            scanner.NextToken(m_token);
            CElementNode* group = new CElementNode(0);
            if (!ParseLevel(scanner, inner, group, depth + 1))
            {
                delete group;
                scanner.SetError(ResultCode::unexpectedToken, m_token.toString(false));
                return false;
            }
            if (t == LEFT_PAR)
                current->SetParams(group);
            else if (t == LEFT_SQ_BRACKET)
                current->SetIndex(group);
            else
                current->SetContent(group);
            scanner.NextToken(m_token);
            break;
        }
        case DOT:
        case SLASH:
        case EQUAL:
        case EQUALEQUAL:
        case BT:
        case BET:
        case LT:
        case LET:
        case PLUS:
        case MINUS:
        case MUL:
        case DIV:
        case AND:
        case OR:
        case NOTEQUAL:
        {
            if (depth + 1 > CElementNode::GetMaxDepth())
            {
                scanner.SetError(ResultCode::unexpectedToken, m_token.toString(false));
                return false;
            }
            STerminators inner = terminators;
            inner.Add(SEMICOLON);
            inner.Add(COMMA);
            inner.Add(END_OF_INPUT);
            scanner.NextToken(m_token);
            CElementNode* operand = new CElementNode(0);
            if (!ParseLevel(scanner, inner, operand, depth + 1))
            {
                delete operand;
                scanner.SetError(ResultCode::unexpectedToken, m_token.toString(false));
                return false;
            }
            if (Fold(current, t, operand))
                delete operand;
            else
                current->SetOperator(new CElementNode(CElement(t)))->SetContent(operand);
            break;
        }
        case PLUSPLUS:
        case MINUSMINUS:
            if (current->element.GetType() == INTEGER)
            {
                const unsigned long long v = static_cast<unsigned long long>(current->element.toInt64());
                current->element = static_cast<long long>(t == PLUSPLUS ? v + 1 : v - 1);
            }
            else
                current->SetOperator(new CElementNode(CElement(t)));
            scanner.NextToken(m_token);
            break;
        default:
            scanner.SetError(ResultCode::unexpectedToken, m_token.toString(false));
            return false;
        }
    }
}

bool CCommonParser::Write(CElementNode* node, CStream& out)
{
    CByteArray text;
    m_lastType = UNKNOWN;
    // A program of blanks alone: an empty text would not load.
    if (!m_listSeparator && node && !node->next && node->IsBlank())
    {
        out.WriteByte(' ');
        return true;
    }
    const bool ok = WriteChain(node, text, 0);
    if (text.count)
        out.WriteBytes(text);
    return ok;
}

// Text bytes as one JSON string value through the system's one quoting. A
// malformed UTF-8 sequence, an encoded surrogate and anything past U+10FFFF
// become U+FFFD, so the text written is always valid UTF-8.
void CCommonParser::AppendJson(const CElement& element, CByteArray& out)
{
    const Token type = element.GetType();
    switch (type)
    {
    case UNKNOWN:
        return;
    case LABEL:
    case ERROR:
        // Written as they are: numbers and the literals true, false and null,
        // and ready-made JSON such as the race state's arrays.
        element.AppendText(out, false);
        return;
    case BOOLEAN:
        out.Append(element.IsNotEmpty() ? CByteArray("true", 4) : CByteArray("false", 5), 0);
        return;
    case INTEGER:
    case UNSIGNED:
        if (element.Length() <= 8)
        {
            element.AppendText(out, false);
            return;
        }
        break;
    case STRING:
    case ASTRING:
        break;
    default:
        if (type >= COMMA && type <= PERCENT)
        {
            element.AppendText(out, false);
            return;
        }
        break;
    }
    // Strings; and every kind JSON has no form for (bytes, Base64, variables,
    // numbers too wide for 64 bits) as a string of its decorated text.
    CByteArray decorated;
    const CByteArray* bytes = &element.Bytes();
    if (type != STRING && type != ASTRING)
    {
        element.AppendText(decorated, true);
        bytes = &decorated;
    }
    m_decoded.Clear();
    m_decoded.Reserve(static_cast<int>(bytes->count));
    const unsigned char* pos = bytes->data;
    const unsigned char* end = pos + bytes->count;
    while (pos < end)
    {
        if (*pos < 0x80)
        {
            m_decoded += CChar(static_cast<unsigned>(*pos++));
            continue;
        }
        const unsigned char* start = pos;
        CChar c;
        if (!c.ReadUtf8(pos, end))
        {
            // A broken sequence (an overlong form, a surrogate and a code point past U+10FFFF
            // included) stands for one U+FFFD; the byte that broke it is read again.
            pos = start + 1;
            while (pos < end && (*pos & 0xC0) == 0x80)
                ++pos;
            m_decoded += CChar(0xFFFDu);
        }
        else
            m_decoded += c;
    }
    m_quoted.Clear();
    m_decoded.AppendJsonString(m_quoted);
    // Room for the longest form first, then the bytes straight into it.
    const unsigned length = static_cast<unsigned>(m_quoted.Length());
    out.Grow(out.count + 4 * length);
    for (unsigned i = 0; i < length; ++i)
    {
        const CChar c = m_quoted.GetAt(static_cast<int>(i));
        if (c.Value() < 0x80)
            out.data[out.count++] = static_cast<unsigned char>(c.Value());
        else
            out.count += static_cast<unsigned>(c.WriteUtf8(out.data + out.count));
    }
}

namespace
{
// Bytes the scanner takes into a name, a variable or a number.
bool IsNameByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c >= 0x80;
}

bool IsHexByte(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

// Whether the scanner would join a token that ends the text so far with one that starts
// with the byte `next` (or read them as a comment).
bool CCommonParser::Joins(Token last, unsigned char lastByte, unsigned char lastSingle, unsigned char next)
{
    switch (last)
    {
    case UNKNOWN:
    case STRING:
    case ASTRING:
        return false;
    case LABEL:
    case VARIABLE:
        return IsNameByte(next) || (lastSingle == '|' && next == '|');
    case BINARY:
        return IsHexByte(next);
    case BASE64:
        return IsNameByte(next) || next == '+' || next == '/' || next == '=';
    default:
        break;
    }
    if (last < COMMA || last > PERCENT)
        // Numbers and every other word.
        return IsNameByte(lastByte) && IsNameByte(next);
    switch (lastSingle)
    {
    case '!':
    case '=':
    case '<':
    case '>':
        return next == '=';
    case '+':
    case '-':
    case '&':
    case '|':
        return next == lastSingle;
    case '/':
        return next == '/' || next == '*';
    default:
        return false;
    }
}

// A string the scanner reads back as it was: it takes \" for a quote and any other backslash as
// it stands, so only quotes are escaped; a string ending in a backslash, which "..." cannot end,
// goes in '...' when it holds no apostrophe.
void CCommonParser::AppendQuoted(const CByteArray& value, CByteArray& out)
{
    bool hasQuote = false;
    bool hasApostrophe = false;
    for (unsigned i = 0; i < value.count; ++i)
    {
        hasQuote = hasQuote || value.data[i] == '"';
        hasApostrophe = hasApostrophe || value.data[i] == '\'';
    }
    const bool endsInBackslash = value.count > 0 && value.data[value.count - 1] == '\\';
    if (endsInBackslash && !hasApostrophe)
    {
        out.Append(CByteArray("'", 1), 0);
        out.Append(value, 0);
        out.Append(CByteArray("'", 1), 0);
        return;
    }
    out.Append(CByteArray("\"", 1), 0);
    if (!hasQuote)
        out.Append(value, 0);
    else
    {
        for (unsigned i = 0; i < value.count; ++i)
        {
            if (value.data[i] == '"')
                out.Append(CByteArray("\\", 1), 0);
            out.Append(CByteArray(reinterpret_cast<const char*>(value.data + i), 1), 0);
        }
    }
    out.Append(CByteArray("\"", 1), 0);
}

void CCommonParser::AppendScript(const CElement& element, CByteArray& out, bool afterNode)
{
    m_text.count = 0;
    // The scanner reads a lone "|" as a name without text.
    if (element.GetType() == LABEL && element.IsEmpty())
        m_text.Append(CByteArray("|", 1), 0);
    else if (afterNode && element.GetType() == INTEGER && element.IsNegative())
    {
        // A "-" after another node, a comma between them or not, is a minus applied to that
        // node; "0-" and the magnitude fold back into the negative constant in a node of its own.
        m_text.Append(CByteArray("0", 1), 0);
        element.AppendText(m_text, true);
    }
    else if (m_exactStrings && element.GetType() == STRING)
        AppendQuoted(element.Bytes(), m_text);
    else
        element.AppendText(m_text, true);
    if (m_text.count == 0)
        return;
    if (Joins(m_lastType, m_lastByte, m_lastSingle, m_text.data[0]))
        out.Append(CByteArray(" ", 1), 0);
    out.Append(m_text, 0);
    m_lastType = element.GetType();
    m_lastByte = m_text.data[m_text.count - 1];
    m_lastSingle = m_text.count == 1 ? m_text.data[0] : 0;
}

bool CCommonParser::WriteChain(CElementNode* node, CByteArray& out, int depth)
{
    // Deeper than anything the parsers read (an operator takes two levels
    // here, its node and its operand); such a tree is refused rather than
    // written with the machine stack.
    if (depth > 2 * CElementNode::GetMaxDepth() + 16)
        return false;
    static const CByteArray open("[", 1), close("]", 1), openPar("(", 1), closePar(")", 1), openBrace("{", 1),
        closeBrace("}", 1), comma(",", 1), null("null", 4);
    // A bracket or comma ends the token before it.
    auto Put = [this](CByteArray& text, const CByteArray& mark) {
        text.Append(mark, 0);
        m_lastType = UNKNOWN;
    };
    for (CElementNode* n = node; n; n = n->next)
    {
        CElement& e = n->element;
        if (e.GetType() == BINARY && e.Bytes().IsPrintable(false))
            e.SetType(STRING);
        if (m_listSeparator)
            AppendJson(e, out);
        else
            AppendScript(e, out, n != node);
        // Index and params stick to the token before them, so they come before
        // the operator: f(x)+1, $a[$i].name.
        if (n->index)
        {
            Put(out, open);
            if (!WriteChain(n->index, out, depth + 1))
                return false;
            Put(out, close);
        }
        if (n->params)
        {
            Put(out, openPar);
            if (!WriteChain(n->params, out, depth + 1))
                return false;
            Put(out, closePar);
        }
        if (n->op && !WriteChain(n->op, out, depth + 1))
            return false;
        // A member whose value was never set still needs a JSON value.
        const bool noValue = m_listSeparator && n->link == CElementNode::OPERATOR && e.GetType() == COLON &&
                             (!n->content || (n->content->IsBlank() && !n->content->next));
        if (noValue)
        {
            Put(out, null);
            if (n->next)
                Put(out, comma);
        }
        else if (n->content)
        {
            if (n->link == CElementNode::OPERATOR)
            {
                if (!WriteChain(n->content, out, depth + 1))
                    return false;
            }
            else
            {
                Put(out, openBrace);
                if (!WriteChain(n->content, out, depth + 1))
                    return false;
                Put(out, closeBrace);
            }
            if (n->next && m_listSeparator)
                Put(out, comma);
        }
        else if (n->next)
            Put(out, comma);
    }
    return true;
}
