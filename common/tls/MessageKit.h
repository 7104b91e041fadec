#pragma once
// Helpers of the message classes (not for other code): hexadecimal texts for log lines,
// big-endian fields appended to byte arrays, a stream over a message's own bytes, and the
// rules for the signature schemes a side may sign or be answered with.

#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/crypto/CKeyPair.h"
#include "common/tls/CSecureSocketMessages.h"

namespace TlsMessageKit
{
// The bytes as lower-case hexadecimal on one line (public values only).
CString HexText(const CByteArray& bytes);
// A 16-bit code as four hexadecimal digits.
CString CodeText(unsigned code);

// The encoded public point of a key, uncompressed (the raw u-coordinate for x25519 and x448);
// empty without a key.
CByteArray PublicPoint(const CKeyPair& key);

void Put8(CByteArray& out, unsigned value);
void Put16(CByteArray& out, unsigned value);
void Put24(CByteArray& out, unsigned value);

// A big-endian stream over bytes the caller keeps alive, for one thread.
class CByteStream : public CStream
{
public:
    explicit CByteStream(CByteArray& bytes) : CStream(&bytes, 0) { SetThreadOwned(true); }
};

// A 16-bit-prefixed byte vector read in full, or false (the stream then stands anywhere).
bool Read16Vector(CStream& in, CByteArray& out);
// The same with an 8-bit and a 24-bit prefix.
bool Read8Vector(CStream& in, CByteArray& out);
bool Read24Vector(CStream& in, CByteArray& out);

// Whether a scheme may be used at this version at all: a valid scheme; SHA-1 only with the
// legacy switch; under TLS 1.3 neither rsa_pkcs1 nor SHA-1 (RFC 8446 section 4.4.3).
bool SchemeAllowed(int scheme, int version);
// Whether this side offers the scheme at this version: one of its default list (the
// signature_algorithms of its ClientHello and CertificateRequest) that SchemeAllowed takes.
bool SchemeOffered(int scheme, int version);
// Whether the key can sign under the scheme: its key type, an rsaEncryption key for RSA, and
// for a curve-bound ECDSA scheme that curve.
bool SchemeFitsKey(int scheme, const CKeyPair& key);
// The SHA-256 scheme of an RSA key (rsaEncryption, PKCS #1), or the scheme of an ECDSA key's curve;
// 0 for another key.
int SchemeOfKey(const CKeyPair& key);
} // namespace TlsMessageKit
