#include "common/web/CMimeElement.h"

#include "common/base/CLogger.h"
#include "common/base/CStringArray.h"

#include <algorithm>
#include <cstring>

namespace
{
CTypeValueList ParameterList()
{
    return CTypeValueList(CString("="), CString(";"), 1, true);
}

CString FormEncoded(const CByteArray& data)
{
    return CString(data.toString().UrlEncode(true));
}

bool IsLineEnd(unsigned char c)
{
    return c == '\n' || c == '\r';
}

// One line of a byte buffer: it ends at LF, CR, CR LF or LF CR, and the second byte of a pair
// is taken only when another byte follows it.
struct SLine
{
    unsigned start = 0;
    unsigned length = 0;
    unsigned next = 0;
};

bool NextLine(const unsigned char* data, unsigned count, unsigned position, SLine& line)
{
    if (position >= count)
        return false;
    const unsigned char* from = data + position;
    const unsigned rest = count - position;
    const void* lf = memchr(from, '\n', rest);
    const unsigned lfAt = lf ? unsigned(static_cast<const unsigned char*>(lf) - data) : count;
    const void* cr = memchr(from, '\r', lfAt - position);
    const unsigned end = cr ? unsigned(static_cast<const unsigned char*>(cr) - data) : lfAt;
    line.start = position;
    line.length = end - position;
    if (end == count)
    {
        line.next = count;
        return line.length > 0;
    }
    unsigned next = end + 1;
    if (count - next >= 2 && IsLineEnd(data[next]) && data[next] != data[end])
        ++next;
    line.next = next;
    return true;
}

void CopyBytes(CByteArray& to, const unsigned char* from, unsigned n)
{
    if (n > to.count)
        to.Grow(n);
    if (n)
        memcpy(to.data, from, n);
    to.count = n;
}

bool RefuseParts(CArray<CMimeElement>& parts, bool& overLimit)
{
    parts.count = 0;
    overLimit = true;
    LogGlobalError(CString("Multipart body over the limits of its parts"));
    return false;
}

bool LineEquals(const unsigned char* data, const SLine& line, const CByteArray& text)
{
    return line.length == text.count && (text.count == 0 || memcmp(data + line.start, text.data, text.count) == 0);
}
} // namespace

CMimeHeader::CMimeHeader() : parameters(ParameterList())
{
}

CMimeHeader::CMimeHeader(int) : CMimeHeader()
{
}

CMimeHeader::CMimeHeader(const CString& line) : CMimeHeader()
{
    const CStringArray segments = line.Split(CString(";"), false);
    const CStringArray fields = segments[0].Split(CString(":"), true);
    name = fields[0];
    value = fields.count > 1 ? fields[1] : CString();
    for (unsigned i = 1; i < segments.count; ++i)
        parameters.Parse(segments[i], false);
}

void CMimeElement::Clear()
{
    body.count = 0;
    headers.count = 0;
}

void CMimeElement::AddHeader(const CString& line)
{
    headers.Append(CMimeHeader(line), 1);
}

CString CMimeElement::GetHeaderValue(const CString& name) const
{
    const CString wanted = name.toLower();
    for (unsigned i = 0; i < headers.count; ++i)
        if (headers.data[i].name.toLower() == wanted)
            return headers.data[i].value;
    return CString();
}

bool CMimeElement::IsUrlEncoded() const
{
    return GetHeaderValue(CString("Content-Type")).Find("urlencoded") >= 1;
}

CByteArray CMimeElement::GetBody() const
{
    if (IsUrlEncoded())
        return FormEncoded(body).toByteArray(0);
    return body;
}

void CMimeElement::SetBody(const CByteArray& data)
{
    if (IsUrlEncoded())
        body = FormEncoded(data).toByteArray(0);
    else
        body = data;
}

CString CMimeElement::ToString() const
{
    CString text;
    for (unsigned i = 0; i < headers.count; ++i)
    {
        const CMimeHeader& header = headers.data[i];
        text += header.name;
        text += CString(": ");
        text += header.value;
        if (header.parameters.IsNotEmpty())
        {
            text += CString("; ");
            text += header.parameters.toString(false, true, true);
        }
        text += CString("\n");
    }
    text += CString("\n");
    text += GetBody().toString().Trim();
    text += CString("\n");
    return text;
}

bool CMimeElement::Matches(const CString& headerName, const CString& headerValue, const CString& parameterName,
                           const CString& parameterValue) const
{
    const CString wantedName = headerName.toLower();
    const CString wantedValue = headerValue.toLower();
    const CString wantedParameter = parameterName.toLower();
    const CString wantedParameterValue = parameterValue.toLower();
    for (unsigned i = 0; i < headers.count; ++i)
    {
        const CMimeHeader& header = headers.data[i];
        if (headerName.IsNotEmpty() && header.name.toLower() != wantedName)
            continue;
        if (headerValue.IsNotEmpty() && header.value.toLower() != wantedValue)
            continue;
        if (parameterName.IsEmpty())
            return true;
        if (header.parameters.GetValue(wantedParameter).toLower() == wantedParameterValue)
            return true;
    }
    return false;
}

CString CMimeElement::BuildMultipart(const CArray<CMimeElement>& parts, CString& boundary, bool withHeader)
{
    if (boundary.IsEmpty())
    {
        CByteArray random;
        random.Random(8, true);
        boundary = CString(random.toHex(false, false, false, false, 0));
    }
    CString text;
    if (withHeader)
    {
        text += CString("MIME-Version: 1.0\n");
        text += CString("Content-Type: multipart/mixed; boundary=\"");
        text += boundary;
        text += CString("\"\n\n");
    }
    for (unsigned i = 0; i < parts.count; ++i)
    {
        text += CString("--");
        text += boundary;
        text += CString("\n");
        text += parts.data[i].ToString();
    }
    text += CString("--");
    text += boundary;
    text += CString("--\n");
    return text;
}

// The figures are glibc's heap in use per part and per header line, chunk headers included, as
// bench/web/CMimeElementBench.cpp measures them, with a few percent to spare: the estimate may
// refuse a body a little early, never take one that costs more than its bound.
unsigned long long CMimeElement::PartCost()
{
    // The slot in the list, and the rounding of the body's own allocation.
    return sizeof(CMimeElement) + 48;
}

unsigned long long CMimeElement::HeaderCost(unsigned lineBytes, unsigned separators)
{
    // The header's slot (a short name and value fit in it) or, for longer texts, their code
    // points; for parameters their list and each entry's two texts: a line of many short
    // parameters costs the most per byte.
    const unsigned long long texts = std::max(256 + 3ull * lineBytes, 140 + 5ull * lineBytes);
    return texts + (separators ? 256 : 0) + 88ull * separators;
}

bool CMimeElement::ParseMultipart(CArray<CMimeElement>& parts, const CByteArray& body, const CString& boundary)
{
    bool overLimit = false;
    return ParseMultipart(parts, body, boundary, SLimits(), overLimit);
}

bool CMimeElement::ParseMultipart(CArray<CMimeElement>& parts, const CByteArray& body, const CString& boundary,
                                  const SLimits& limits, bool& overLimit)
{
    parts.count = 0;
    overLimit = false;
    const unsigned long long budget =
        limits.costPerBodyByte == ~0ull ? ~0ull : limits.costPerBodyByte * body.count + limits.costAllowance;
    unsigned long long cost = 0;
    unsigned headerLines = 0;
    unsigned long long headerBytes = 0;
    // Delimiter lines are compared byte for byte, so a line is decoded only when it is a header.
    const CByteArray delimiter = (CString("--") + boundary).toByteArray(0);
    const CByteArray closing = (CString("--") + boundary + CString("--")).toByteArray(0);
    enum
    {
        seeking,
        inHeaders,
        inBody
    } state = seeking;
    CMimeElement part;
    unsigned bodyStart = 0;
    unsigned bodyEnd = 0;
    bool found = false;
    const unsigned char* data = body.data;
    SLine line;
    // The parts are counted first, so that the list is allocated once: growing it would copy
    // every body read so far.
    unsigned delimiters = 0;
    for (unsigned position = 0; NextLine(data, body.count, position, line); position = line.next)
        if (LineEquals(data, line, delimiter) || LineEquals(data, line, closing))
            ++delimiters;
    if (delimiters && PartCost() * delimiters > budget)
        return RefuseParts(parts, overLimit);
    if (delimiters > 1 && parts.capacity < delimiters)
        parts.Grow(delimiters);
    for (unsigned position = 0; NextLine(data, body.count, position, line); position = line.next)
    {
        switch (state)
        {
        case seeking:
            if (LineEquals(data, line, delimiter))
            {
                part.Clear();
                headerLines = 0;
                headerBytes = 0;
                state = inHeaders;
            }
            break;
        case inHeaders:
            if (line.length == 0)
            {
                bodyStart = bodyEnd = line.next;
                state = inBody;
            }
            else
            {
                // A part's header block is bounded as a request's is.
                headerBytes += line.length;
                unsigned separators = 0;
                const unsigned char* at = data + line.start;
                const unsigned char* const lineEnd = at + line.length;
                while ((at = static_cast<const unsigned char*>(std::memchr(at, ';', size_t(lineEnd - at)))))
                {
                    ++separators;
                    ++at;
                }
                cost += HeaderCost(line.length, separators);
                if (line.length > limits.maxHeaderLine || ++headerLines > limits.maxHeaderCount ||
                    headerBytes > limits.maxHeaderBytes || cost > budget)
                    return RefuseParts(parts, overLimit);
                CString text;
                CByteArray(data + line.start, line.length).toString(text);
                part.AddHeader(text);
            }
            break;
        case inBody:
            if (LineEquals(data, line, delimiter) || LineEquals(data, line, closing))
            {
                // The line end before the delimiter line is part of the delimiter: CR LF, or
                // one LF or CR alone, never a pair the line reader took for one line end.
                unsigned end = line.start;
                if (end >= bodyStart + 2 && data[end - 2] == '\r' && data[end - 1] == '\n')
                    end -= 2;
                else if (end > bodyStart && IsLineEnd(data[end - 1]))
                    --end;
                bodyEnd = end;
                cost += PartCost();
                if (cost > budget)
                    return RefuseParts(parts, overLimit);
                // The body is copied once, straight into the part's place in the list.
                CMimeElement& slot = parts[parts.count];
                slot.headers = part.headers;
                CopyBytes(slot.body, data + bodyStart, bodyEnd - bodyStart);
                part.Clear();
                headerLines = 0;
                headerBytes = 0;
                state = inHeaders;
                found = true;
            }
            break;
        }
    }
    if (!found)
        LogGlobalError(CString("Multipart body without a complete part"));
    return found;
}

CMimeElement CMimeElement::FindPart(const CArray<CMimeElement>& parts, const CString& headerName,
                                    const CString& headerValue, const CString& parameterName,
                                    const CString& parameterValue)
{
    for (unsigned i = 0; i < parts.count; ++i)
        if (parts.data[i].Matches(headerName, headerValue, parameterName, parameterValue))
            return parts.data[i];
    return CMimeElement();
}

void CMimeElement::AddFormField(CArray<CMimeElement>& parts, const CString& name, const CByteArray& data)
{
    CMimeElement part;
    CMimeHeader disposition;
    disposition.name = CString("Content-Disposition");
    disposition.value = CString("form-data");
    disposition.parameters.pairs.Append(CTypeValue<CString, CString>(CString("name"), name), 1);
    part.headers.Append(disposition, 1);
    CMimeHeader type;
    type.name = CString("Content-Type");
    type.value = CString("urlencoded");
    part.headers.Append(type, 1);
    part.SetBody(data);
    parts.Append(part, 1);
}
