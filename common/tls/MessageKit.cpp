#include "common/tls/MessageKit.h"

#include "common/crypto/IKeyPair.h"
#include "common/tls/CMessage.h"

#include <cstdio>

namespace TlsMessageKit
{
CString HexText(const CByteArray& bytes)
{
    return CString(bytes.toHex(false, false, false, false, 0));
}

CString CodeText(unsigned code)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", code & 0xFFFF);
    return CString(text);
}

CByteArray PublicPoint(const CKeyPair& key)
{
    CByteArray point;
    if (!key.Export(point, KeyFormatRaw, true))
        point.count = 0;
    return point;
}

void Put8(CByteArray& out, unsigned value)
{
    out.Append((unsigned char)value, 1);
}

void Put16(CByteArray& out, unsigned value)
{
    out.Append((unsigned char)(value >> 8), 1);
    out.Append((unsigned char)value, 1);
}

void Put24(CByteArray& out, unsigned value)
{
    out.Append((unsigned char)(value >> 16), 1);
    Put16(out, value);
}

namespace
{
// Through the wire vector of that prefix: its bytes, or nothing.
template <unsigned Max> bool ReadVector(CStream& in, CByteArray& out)
{
    CSecureSocketMessages::Array<unsigned char, Max> vector;
    out.count = 0;
    return vector.Read(in) && vector.ToByteArray(out);
}
} // namespace

bool Read8Vector(CStream& in, CByteArray& out)
{
    return ReadVector<255>(in, out);
}

bool Read16Vector(CStream& in, CByteArray& out)
{
    return ReadVector<65535>(in, out);
}

bool Read24Vector(CStream& in, CByteArray& out)
{
    return ReadVector<16777215>(in, out);
}

bool SchemeAllowed(int scheme, int version)
{
    const CSecureSocketMessages::CSignatureScheme s(scheme);
    if (!s.IsValid())
        return false;
    const bool sha1 = s.GetHashId() == 100;
    if (sha1 && !CSecureSocketMessages::IsLegacy())
        return false;
    if (version == 5)
    {
        const bool pkcs1 = s.GetKeyType() == 1 && (scheme & 0xFF) == 0x01;
        if (pkcs1 || sha1)
            return false;
    }
    return true;
}

bool SchemeOffered(int scheme, int version)
{
    CSecureSocketMessages::CSignatureSchemes defaults;
    defaults.AddDefaults();
    for (unsigned k = 0; k < defaults.schemes.count; ++k)
        if (defaults.schemes.data[k].value == scheme)
            return SchemeAllowed(scheme, version);
    return false;
}

bool SchemeFitsKey(int scheme, const CKeyPair& key)
{
    const CSecureSocketMessages::CSignatureScheme s(scheme);
    if (!s.IsValid() || s.GetKeyType() != key.GetKeyType())
        return false;
    if (key.GetKeyType() == 1)
        return s.GetRsaKeyKind() == 1;
    return s.GetCurve() == 0 || s.GetCurve() == key.GetAlgorithmId();
}

int SchemeOfKey(const CKeyPair& key)
{
    switch (key.GetAlgorithmId())
    {
    case 1205:
        return 0x0403;
    case 1206:
        return 0x0503;
    case 1207:
        return 0x0603;
    case 1100:
        return 0x0401;
    default:
        return 0;
    }
}
} // namespace TlsMessageKit
