#pragma once
// MIME entities: one header field with its parameters, one part with its header fields and
// body, and the part lists written as or read from multipart bodies (form posts, mail).
// Lines written end in a single LF. Plain values; not locked, one thread at a time.

#include "common/base/CArray.h"
#include "common/base/CByteArray.h"
#include "common/base/CString.h"
#include "common/web/CTypeValueList.h"

class CMimeHeader
{
public:
    CMimeHeader();
    // The fill value of header arrays; the same as the default.
    explicit CMimeHeader(int);
    // "Name: value; param=\"x\"" without line end.
    explicit CMimeHeader(const CString& line);
    CMimeHeader(const CMimeHeader& other) = default;
    CMimeHeader& operator=(const CMimeHeader& other) = default;

    CString name;
    CString value;
    CTypeValueList parameters; // "=" and ";", percent coding, quoted
};

class CMimeElement
{
public:
    CMimeElement() = default;
    // The fill value of part arrays; the same as the default.
    explicit CMimeElement(int) {}
    CMimeElement(const CMimeElement& other) = default;
    CMimeElement& operator=(const CMimeElement& other) = default;

    // Body and headers emptied; storage kept.
    void Clear();
    void AddHeader(const CString& line);
    // The value of the first header of that name, ignoring case; "" when there is none.
    CString GetHeaderValue(const CString& name) const;
    // A part whose Content-Type names "urlencoded" (not at its start) stores and returns the
    // form encoding of the data; any other part the bytes as they are.
    CByteArray GetBody() const;
    void SetBody(const CByteArray& data);
    // Header lines, an empty line, the trimmed body text and a line end.
    CString ToString() const;
    // Empty criteria match anything; see FindPart.
    bool Matches(const CString& headerName, const CString& headerValue, const CString& parameterName,
                 const CString& parameterValue) const;

    // An empty boundary is replaced by 16 random hexadecimal digits.
    static CString BuildMultipart(const CArray<CMimeElement>& parts, CString& boundary, bool withHeader);
    // Bounds of what one multipart body may make, as the receive limits of a request bound
    // its header block: each part's header lines (their length, count and bytes), and the
    // memory the parts take beside the body (a multiple of its size, plus an allowance).
    struct SLimits
    {
        unsigned maxHeaderLine = ~0u;
        unsigned maxHeaderCount = ~0u;
        unsigned long long maxHeaderBytes = ~0ull;
        unsigned long long costPerBodyByte = ~0ull;
        unsigned long long costAllowance = 0;
    };

    // Replaces the list with the parts of the body; true when at least one part was completed
    // (false is logged). Part bodies are copied byte for byte; the line end before a delimiter
    // line belongs to the delimiter.
    static bool ParseMultipart(CArray<CMimeElement>& parts, const CByteArray& body, const CString& boundary);
    // The same within the limits: false, with overLimit set, the list empty and a log line,
    // when a part breaks one.
    static bool ParseMultipart(CArray<CMimeElement>& parts, const CByteArray& body, const CString& boundary,
                               const SLimits& limits, bool& overLimit);
    // The heap bytes a part takes beside its body bytes, and a header line of that length with
    // that many ";" (parameters), as measured, a little above.
    static unsigned long long PartCost();
    static unsigned long long HeaderCost(unsigned lineBytes, unsigned separators);
    static CMimeElement FindPart(const CArray<CMimeElement>& parts, const CString& headerName,
                                 const CString& headerValue, const CString& parameterName,
                                 const CString& parameterValue);
    static void AddFormField(CArray<CMimeElement>& parts, const CString& name, const CByteArray& data);
    static void ClearParts(CArray<CMimeElement>& parts) { parts.count = 0; }

    CByteArray body;
    CArray<CMimeHeader> headers;

private:
    bool IsUrlEncoded() const;
};
