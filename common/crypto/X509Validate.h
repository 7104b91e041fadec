#pragma once
// Certificate path validation for TLS peers (RFC 5280 section 6, host names
// as RFC 6125 section 6): from the end entity through the received
// certificates to one of the trust anchors. Revocation is not checked.
// Also the DNS names a certificate is issued for.
// No state between calls; each call works on its own copies. Built into lw_pki.

#include "common/base/CArray.h"
#include "common/base/CByteArray.h"
#include "common/base/CDateTime.h"
#include "common/base/CString.h"

namespace X509
{
enum EChainReason
{
    ChainValid = 0,
    ChainBadArgument,        // purpose not 1 or 2, nothing received
    ChainTooLarge,           // over 32 received certificates or 100 signature checks
    ChainMalformed,          // a certificate that does not decode
    ChainExpired,            // after notAfter
    ChainNotYetValid,        // before notBefore
    ChainUnknownIssuer,      // no received certificate or anchor has the issuer's name
    ChainBadSignature,       // an issuer with the name whose key does not verify it
    ChainRefusedAlgorithm,   // MD5, SHA-1 when not allowed, PSS, other or mismatched algorithms
    ChainUnsupportedKey,     // a subject key the key pairs cannot use
    ChainNotCA,              // an issuer without BasicConstraints cA, or not version 3
    ChainPathLength,         // beyond an issuer's pathLenConstraint
    ChainIssuerKeyUsage,     // an issuer whose KeyUsage lacks keyCertSign
    ChainNameConstraints,    // a name outside the permitted or inside the excluded subtrees
    ChainCriticalExtension,  // an unknown critical extension, a duplicate or a bad known one
    ChainPurpose,            // the ExtendedKeyUsage lacks the purpose
    ChainKeyUsage,           // the end entity's KeyUsage lacks a requested bit
    ChainBadHost,            // the end entity does not name the host
    ChainTooLong             // no path of at most eight certificates
};

struct SChainResult
{
    int reason = ChainValid; // EChainReason
    CString subject;         // toString of the subject of the certificate concerned
};

// Short English text of a reason, for log lines.
const char* ChainReasonText(int reason);

// received: DER, end entity first, the others in any order (unused ones are
// ignored); anchors: DER trust anchors. purpose 1 TLS server, 2 TLS client;
// host: the server's host name or IPv4 literal, empty for none; keyUsage:
// 1 << CCertificate::KeyUsage bits the end entity's KeyUsage must carry when
// it has one. True when a path validates at the given time.
bool ValidateChain(const CArray<CByteArray>& received, const CArray<CByteArray>& anchors, const CDateTime& at,
                   int purpose, const CString& host, unsigned keyUsage, bool allowSha1, SChainResult& result);

// The dNSName entries of the certificate's subjectAltName, in order, as written (no case
// folding, wildcards as they stand). An entry holding a byte outside printable ASCII is left
// out: it cannot be a host name. False, with names empty, when the certificate does not decode.
bool SubjectDnsNames(const CByteArray& certificate, CArray<CString>& names);
} // namespace X509
