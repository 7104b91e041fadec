#include "common/base/CChar.h"

#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"

#include <cstring>

CChar::CChar(const char* utf8) : m_code(0)
{
    if (utf8)
    {
        const unsigned char* pos = reinterpret_cast<const unsigned char*>(utf8);
        Read(pos, pos + std::strlen(utf8));
    }
}

CChar::CChar(const CByteArray& utf8) : m_code(0)
{
    const unsigned char* pos = utf8.data;
    Read(pos, pos + utf8.count);
}

CChar CChar::fromHex(const CString& text)
{
    CByteArray bytes;
    bytes.SetHex(text);
    unsigned int code = 0;
    for (unsigned int i = 0; i < bytes.count; i++)
        code = (code << 8) | bytes.data[i];
    return CChar(code);
}

bool CChar::Read(const unsigned char*& pos, const unsigned char* end)
{
    m_code = 0;
    return ReadUtf8(pos, end);
}

CByteArray CChar::toUtf8() const
{
    unsigned char bytes[4];
    const int n = WriteUtf8(bytes);
    return CByteArray(bytes, static_cast<unsigned int>(n));
}

int CChar::BitLength() const
{
    return m_code == 0 ? 0 : 32 - __builtin_clz(m_code);
}

bool CChar::IsPrintable(bool allowControls, bool allowSpace, bool allowHigh) const
{
    if ((m_code >= 33 && m_code <= 126) || (m_code >= 128 && m_code <= 165))
        return true;
    if (m_code >= 166 && m_code <= 99999)
        return allowHigh;
    if (m_code == ' ')
        return allowSpace;
    if (m_code == '\t' || m_code == '\n' || m_code == '\r')
        return allowControls;
    return false;
}

bool CChar::ReadUtf8(CStream& in)
{
    return DecodeUtf8([&in](unsigned char& b) { return in.ReadByte(b); }) > 0;
}

bool CChar::Read(CStream& in)
{
    m_code = 0;
    return ReadUtf8(in);
}

bool CChar::WriteUtf8(CStream& out) const
{
    unsigned char bytes[4];
    const int n = WriteUtf8(bytes);
    return out.WriteBytes(reinterpret_cast<const char*>(bytes), unsigned(n));
}
