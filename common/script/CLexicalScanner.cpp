// Built into lw_parser.
#include "common/script/CLexicalScanner.h"

#include "common/base/CStream.h"

namespace
{
bool IsLetter(unsigned c) { return CChar(c).IsAlpha(); }
bool IsDigit(unsigned c) { return c >= '0' && c <= '9'; }
bool IsBlank(unsigned c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

void AppendUtf8(std::string& text, unsigned c)
{
    unsigned char bytes[4];
    const int n = CChar(c).WriteUtf8(bytes);
    text.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
}
} // namespace

CLexicalScanner::CLexicalScanner(CStream* source, bool json)
    : m_source(source), m_pos(nullptr), m_end(nullptr), m_start(0), m_state(END), m_badByte(0), m_json(json),
      m_row(0), m_column(0)
{
    if (m_source)
    {
        const CByteArray* bytes = m_source->GetByteArray();
        m_start = m_source->GetPosition();
        if (bytes && bytes->data && m_start < bytes->count)
        {
            m_pos = bytes->data + m_start;
            m_end = bytes->data + bytes->count;
            if (m_json && m_end - m_pos >= 3 && m_pos[0] == 0xEF && m_pos[1] == 0xBB && m_pos[2] == 0xBF)
                m_pos += 3;
        }
    }
    ReadChar();
}

CLexicalScanner::~CLexicalScanner() { Sync(); }

void CLexicalScanner::Sync()
{
    if (m_source && m_pos)
    {
        const CByteArray* bytes = m_source->GetByteArray();
        m_source->Seek(static_cast<unsigned>(m_pos - bytes->data));
    }
}

const char* CLexicalScanner::StatusName(ResultCode code)
{
    static const char* const names[] = {"ok",           "error",           "illegalCharacter", "unexpectedToken",
                                        "internalParsingError", "asciiHexError", "base64Error", "connectionError",
                                        "emptyResponse", "parsingFailed",  "noData",           "insertFailed",
                                        "updateFailed"};
    const int i = static_cast<int>(code);
    return i >= 0 && i < int(sizeof(names) / sizeof(names[0])) ? names[i] : "error";
}

void CLexicalScanner::SetError(ResultCode code, const CString& detail)
{
    SetResultCode(code);
    CString text = CString("Error %: % at row %, col %%")
                       .Arg(static_cast<int>(code))
                       .Arg(CString(StatusName(code)))
                       .Arg(m_row + 1)
                       .Arg(m_column + 1);
    text = text.Arg(detail.IsEmpty() ? CString() : CString(" ('%')").Arg(detail));
    m_errorText = text;
    if (GetGlobalLogger())
        LogGlobalLine(text);
}

// One UTF-8 sequence. A NUL ends the text only when nothing but NULs follows
// it; a NUL before other bytes, or a malformed sequence, is an illegal character.
void CLexicalScanner::ReadChar()
{
    if (!m_pos || m_pos >= m_end)
    {
        m_state = END;
        m_current = CChar(0u);
        return;
    }
    const unsigned char* before = m_pos;
    CChar c;
    // An overlong form (C0 AF for "/"), an encoded surrogate or a code point
    // above U+10FFFF is no character (CChar's UTF-8 rule).
    if (!c.ReadUtf8(m_pos, m_end))
    {
        m_badByte = *before;
        m_state = ILLEGAL;
        m_current = CChar(0u);
        ++m_column;
        return;
    }
    if (c.Value() == 0)
    {
        const unsigned char* p = m_pos;
        while (p < m_end && *p == 0)
            ++p;
        if (p == m_end)
        {
            m_pos = m_end;
            m_state = END;
            m_current = CChar(0u);
            return;
        }
        m_badByte = 0;
        m_state = ILLEGAL;
        m_current = CChar(0u);
        ++m_column;
        return;
    }
    m_state = HAVE;
    m_current = c;
    ++m_column;
    if (c.Value() == '\n')
    {
        m_column = 0;
        ++m_row;
    }
}

bool CLexicalScanner::ReportIllegal(CElement& token)
{
    char detail[8];
    static const char hex[] = "0123456789ABCDEF";
    detail[0] = '0';
    detail[1] = 'x';
    detail[2] = hex[m_badByte >> 4];
    detail[3] = hex[m_badByte & 15];
    detail[4] = 0;
    SetError(ResultCode::illegalCharacter, CString(detail));
    ReadChar();
    token.Clear();
    return false;
}

bool CLexicalScanner::IsNameChar() const
{
    const unsigned c = m_current.Value();
    return m_state == HAVE && (IsLetter(c) || IsDigit(c) || c == '_' || c == '.');
}

bool CLexicalScanner::NextToken(CElement& token)
{
    token.Clear();
    if (m_state == END)
    {
        token.SetType(END_OF_INPUT);
        return false;
    }
    bool readSomething = false;
    for (;;)
    {
        if (m_state == ILLEGAL)
            return ReportIllegal(token);
        if (m_state == END)
        {
            // Only after a comment that ran to a line break at the very end.
            token.SetType(END_OF_INPUT);
            return readSomething;
        }
        const unsigned c = m_current.Value();
        auto single = [&](Token type) {
            token.SetType(type);
            ReadChar();
            return true;
        };
        auto pair = [&](Token one, unsigned second, Token two) {
            ReadChar();
            if (m_state == HAVE && m_current.Value() == second)
            {
                ReadChar();
                token.SetType(two);
            }
            else
                token.SetType(one);
            return true;
        };
        switch (c)
        {
        case '\t':
            return single(TAB);
        case '\n':
            return single(LF);
        case '\r':
            return single(CR);
        case ' ':
            return single(SPACE);
        case '!':
            return pair(NOT, '=', NOTEQUAL);
        case '=':
            return pair(EQUAL, '=', EQUALEQUAL);
        case '<':
            return pair(LT, '=', LET);
        case '>':
            return pair(BT, '=', BET);
        case '+':
            return pair(PLUS, '+', PLUSPLUS);
        case '-':
            if (m_json)
            {
                ReadChar();
                if (m_state == HAVE && IsDigit(m_current.Value()))
                    return ReadJsonNumber(token, true);
                token.SetType(MINUS);
                return true;
            }
            return pair(MINUS, '-', MINUSMINUS);
        case '&':
            return pair(REFERENCE, '&', AND);
        case '|':
            pair(LABEL, '|', OR);
            return true;
        case '#':
            return single(HASHTAG);
        case '@':
            return single(AT);
        case '%':
            return single(PERCENT);
        case '(':
            return single(LEFT_PAR);
        case ')':
            return single(RIGHT_PAR);
        case '*':
            return single(MUL);
        case ',':
            return single(COMMA);
        case '.':
            return single(DOT);
        case ':':
            return single(COLON);
        case ';':
            return single(SEMICOLON);
        case '[':
            return single(LEFT_SQ_BRACKET);
        case ']':
            return single(RIGHT_SQ_BRACKET);
        case '\\':
            return single(BACKSLASH);
        case '{':
            return single(LEFT_BRACKET);
        case '}':
            return single(RIGHT_BRACKET);
        case '"':
        {
            m_text.clear();
            ReadChar();
            while (m_state == HAVE)
            {
                const unsigned s = m_current.Value();
                if (s == '"')
                {
                    ReadChar();
                    TakeText(token, STRING);
                    return true;
                }
                if (s == '\\')
                {
                    ReadChar();
                    if (m_state == HAVE && m_current.Value() == '"')
                    {
                        m_text.push_back('"');
                        ReadChar();
                        continue;
                    }
                    m_text.push_back('\\');
                    // JSON's escaped backslash: both bytes stay for the
                    // decoder, and a quote after them ends the string.
                    if (m_json && m_state == HAVE && m_current.Value() == '\\')
                    {
                        m_text.push_back('\\');
                        ReadChar();
                    }
                    continue;
                }
                AppendUtf8(m_text, s);
                ReadChar();
            }
            if (m_json)
                return Unterminated(token, '"');
            token.SetType(STRING); // unterminated: no value
            return true;
        }
        case '\'':
        {
            m_text.clear();
            ReadChar();
            while (m_state == HAVE)
            {
                const unsigned s = m_current.Value();
                if (s == '\'')
                {
                    ReadChar();
                    TakeText(token, ASTRING);
                    return true;
                }
                AppendUtf8(m_text, s);
                ReadChar();
            }
            if (m_json)
                return Unterminated(token, '\'');
            token.SetType(ASTRING);
            return true;
        }
        case '/':
        {
            ReadChar();
            if (m_state == HAVE && m_current.Value() == '/' && m_json)
            {
                // JSON has no comments: the token is refused by its reader.
                ReadChar();
                token.SetType(LINE_COMMENT);
                return true;
            }
            if (m_state == HAVE && m_current.Value() == '/')
            {
                bool lineEnded = false;
                for (;;)
                {
                    ReadChar();
                    if (m_state != HAVE)
                        break;
                    const unsigned s = m_current.Value();
                    if (s == '\n' || s == '\r')
                    {
                        ReadChar();
                        lineEnded = true;
                        break;
                    }
                }
                if (!lineEnded && m_state == END)
                {
                    token.SetType(LINE_COMMENT);
                    return true;
                }
                readSomething = true;
                continue;
            }
            if (m_state == HAVE && m_current.Value() == '*')
            {
                ReadChar();
                while (m_state == HAVE)
                {
                    if (m_current.Value() == '*')
                    {
                        ReadChar();
                        while (m_state == HAVE && m_current.Value() == '*')
                            ReadChar();
                        if (m_state == HAVE && m_current.Value() == '/')
                        {
                            ReadChar();
                            break;
                        }
                        continue;
                    }
                    ReadChar();
                }
                token.SetType(COMMENT);
                return true;
            }
            token.SetType(SLASH);
            return true;
        }
        default:
            break;
        }
        if (c == '_' || c == '~' || IsLetter(c))
        {
            m_text.clear();
            if (c != '_' && c != '~')
                AppendUtf8(m_text, c);
            ReadChar();
            while (IsNameChar())
            {
                AppendUtf8(m_text, m_current.Value());
                ReadChar();
            }
            TakeText(token, LABEL);
            return true;
        }
        if (c == '$')
        {
            m_text.clear();
            ReadChar();
            while (IsNameChar())
            {
                AppendUtf8(m_text, m_current.Value());
                ReadChar();
            }
            TakeText(token, VARIABLE);
            return true;
        }
        if (IsDigit(c) && m_json)
            return ReadJsonNumber(token, false);
        if (IsDigit(c))
        {
            m_text.clear();
            m_text.push_back(static_cast<char>(c));
            ReadChar();
            while (m_state == HAVE && IsDigit(m_current.Value()))
            {
                m_text.push_back(static_cast<char>(m_current.Value()));
                ReadChar();
            }
            if (m_state == HAVE && m_current.Value() == 'x' && m_text == "0")
            {
                ReadChar();
                CElement hex;
                ReadHexLiteral(hex, true);
                token.SetType(INTEGER);
                token.Bytes().SetInt64(hex.Bytes().toUInt64(true), true);
                return true;
            }
            if (m_state == HAVE && m_current.Value() == '.')
            {
                while (IsNameChar())
                {
                    AppendUtf8(m_text, m_current.Value());
                    ReadChar();
                }
                TakeText(token, LABEL);
                return true;
            }
            // Digits past the 64-bit range wrap; the literal stays an INTEGER.
            unsigned long long value = 0;
            for (char d : m_text)
                value = value * 10 + static_cast<unsigned>(d - '0');
            token.SetType(INTEGER);
            if (value == 0)
                token.Bytes() = CByteArray("", 1);
            else
                token.Bytes().SetInt64(value, true);
            return true;
        }
        // An illegal character: reported with itself as detail, then skipped.
        CString detail = CString(CChar(c));
        SetError(ResultCode::illegalCharacter, detail);
        ReadChar();
        token.Clear();
        return false;
    }
}

// The collected text into the token, reusing the token's storage.
void CLexicalScanner::TakeText(CElement& token, Token type)
{
    token.Clear();
    token.SetType(type);
    const unsigned n = static_cast<unsigned>(m_text.size());
    const unsigned char* text = reinterpret_cast<const unsigned char*>(m_text.data());
    if (n)
        token.Bytes().Assign(n, text);
}

bool CLexicalScanner::Unterminated(CElement& token, char quote)
{
    token.Clear();
    SetError(ResultCode::unexpectedToken, CString(CChar(static_cast<unsigned>(quote))));
    return false;
}

// From the first digit: an integer with its sign is an INTEGER ("0x" spells
// hexadecimal); with a fraction or an exponent, or too wide for 64 bits, the
// whole text is one LABEL, so no digit of it is lost.
bool CLexicalScanner::ReadJsonNumber(CElement& token, bool negative)
{
    m_text.clear();
    if (negative)
        m_text.push_back('-');
    const size_t first = m_text.size();
    while (m_state == HAVE && IsDigit(m_current.Value()))
    {
        m_text.push_back(static_cast<char>(m_current.Value()));
        ReadChar();
    }
    if (m_state == HAVE && m_current.Value() == 'x' && m_text.compare(first, std::string::npos, "0") == 0)
    {
        ReadChar();
        CElement hex;
        ReadHexLiteral(hex, false);
        token.SetType(INTEGER);
        const unsigned long long value = hex.Bytes().toUInt64(true);
        if (value == 0)
            token.Bytes() = CByteArray("", 1);
        else
        {
            token.Bytes().SetInt64(value, true);
            token.SetNegative(negative);
        }
        return true;
    }
    const unsigned next = m_state == HAVE ? m_current.Value() : 0;
    if (next == '.' || next == 'e' || next == 'E')
    {
        // The rest of a number and whatever name characters stick to it.
        while (m_state == HAVE)
        {
            const unsigned s = m_current.Value();
            const char last = m_text.back();
            if (IsNameChar() || ((s == '+' || s == '-') && (last == 'e' || last == 'E')))
            {
                AppendUtf8(m_text, s);
                ReadChar();
                continue;
            }
            break;
        }
        TakeText(token, LABEL);
        return true;
    }
    unsigned long long value = 0;
    bool wide = false;
    for (size_t i = first; i < m_text.size(); ++i)
    {
        const unsigned d = static_cast<unsigned>(m_text[i] - '0');
        if (value > (~0ULL - d) / 10)
            wide = true;
        value = value * 10 + d;
    }
    if (wide)
    {
        TakeText(token, LABEL);
        return true;
    }
    token.SetType(INTEGER);
    if (value == 0)
        token.Bytes() = CByteArray("", 1);
    else
    {
        token.Bytes().SetInt64(value, true);
        token.SetNegative(negative);
    }
    return true;
}

bool CLexicalScanner::ReadHexLiteral(CElement& out, bool skipSpace)
{
    out.Clear();
    out.SetType(BINARY);
    if (m_state != HAVE)
    {
        if (m_state == END)
            out.SetType(END_OF_INPUT);
        return false;
    }
    m_text.clear();
    while (m_state == HAVE)
    {
        const unsigned c = m_current.Value();
        if (CChar(c).IsHexDigit())
            m_text.push_back(static_cast<char>(c));
        else if (!(skipSpace && IsBlank(c)))
            break;
        ReadChar();
    }
    if (m_text.size() % 2)
        m_text.insert(m_text.begin(), '0');
    CByteArray& bytes = out.Bytes();
    bytes.count = 0;
    for (size_t i = 0; i + 1 < m_text.size(); i += 2)
        bytes.Append(static_cast<unsigned char>((HexDigitValue(static_cast<unsigned char>(m_text[i])) << 4) |
                                                HexDigitValue(static_cast<unsigned char>(m_text[i + 1]))),
                     1);
    return bytes.count > 0;
}

bool CLexicalScanner::ReadBase64Literal(CElement& out)
{
    out.Clear();
    out.SetType(BASE64);
    if (m_state != HAVE)
    {
        if (m_state == END)
            out.SetType(END_OF_INPUT);
        return false;
    }
    CByteArray text;
    while (m_state == HAVE && m_current.IsBase64())
    {
        text.Append(static_cast<unsigned char>(m_current.Value()), 1);
        ReadChar();
    }
    out.Bytes().SetBase64(text);
    return out.Bytes().count > 0;
}
