#pragma once
// Cuts script, settings, template and JSON text into tokens, one at a time,
// with one character of look-ahead. Reads the stream it is given (not owned)
// from its read position; the stream must not change while the scanner reads
// it. One scanner per parse and thread. Built into lw_parser.

#include "common/base/CChar.h"
#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "common/script/CElement.h"

#include <string>

class CStream;

class CLexicalScanner : public CTokens, public CResult
{
public:
    // In JSON mode a leading byte-order mark is skipped, numbers are read as
    // JSON writes them (sign, fraction, exponent), an escaped backslash in a
    // double-quoted string keeps both its bytes, and an unterminated string is
    // an error.
    explicit CLexicalScanner(CStream* source, bool json = false);
    virtual ~CLexicalScanner();
    CLexicalScanner(const CLexicalScanner&) = delete;
    CLexicalScanner& operator=(const CLexicalScanner&) = delete;

    // False at the end of the text (END_OF_INPUT) and at an illegal character
    // (UNKNOWN, error text set); true otherwise.
    bool NextToken(CElement& token);
    // Hexadecimal digits from the current character on, as BINARY bytes; with
    // skipSpace blanks between them are passed over.
    bool ReadHexLiteral(CElement& out, bool skipSpace);
    // Base64 characters from the current character on, decoded as BASE64.
    bool ReadBase64Literal(CElement& out);

    // "Error %: % at row %, col %%", also logged.
    void SetError(ResultCode code, const CString& detail);
    int GetLine() const { return m_row; }
    int GetColumn() const { return m_column; }
    CString GetErrorText() const { return m_errorText; }
    static const char* StatusName(ResultCode code);

private:
    enum State
    {
        HAVE,    // m_current is a character
        END,     // nothing more to read
        ILLEGAL, // a NUL or a malformed UTF-8 sequence inside the text
    };

    void ReadChar();
    bool ReportIllegal(CElement& token);
    void Sync();
    bool IsNameChar() const;
    bool ReadJsonNumber(CElement& token, bool negative);
    bool Unterminated(CElement& token, char quote);
    void TakeText(CElement& token, Token type);

    CStream* m_source; // not owned
    const unsigned char* m_pos;
    const unsigned char* m_end;
    unsigned m_start;
    CChar m_current;
    State m_state;
    unsigned char m_badByte;
    bool m_json;
    int m_row;
    int m_column;
    CString m_errorText;
    std::string m_text; // the token being collected, reused
};
