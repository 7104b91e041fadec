// Certificate, CertificateRequest, ServerKeyExchange, ClientKeyExchange and CertificateVerify.

#include "common/tls/CertificateMessages.h"

#include "common/crypto/CSecureSocketCredentials.h"
#include "common/crypto/SecureMemory.h"
#include "common/crypto/X509Certificate.h"
#include "common/tls/CSecureSocket.h"
#include "common/tls/MessageKit.h"

#include <cstring>

using namespace TlsMessageKit;

namespace
{
typedef CSecureSocketMessages M;

// Both extension numbers are used only in the TLS 1.3 form of CertificateRequest. Earlier versions
// carry the same data as plain fields of the message.
const unsigned kExtSignatureAlgorithms = 13;
const unsigned kExtCertificateAuthorities = 47;

// Null for a missing socket as well as for missing credentials. Callers that found credentials may
// therefore use the socket without a test of its own.
CSecureSocketCredentials* CredentialsOf(const CSecureSocket* socket)
{
    return socket ? socket->GetCredentials() : nullptr;
}

// A missing socket counts as the server side. CertificateVerify uses this answer to tell its own
// scheme slot from the peer's, so both calls in one message must see the same socket.
bool IsClientSide(const CSecureSocket* socket)
{
    return socket && socket->IsClient();
}

// The scheme of a TLS 1.0/1.1 (and SSL 3.0) signature, given by the key alone.
int LegacyScheme(int keyType)
{
    // Every key type other than 2 gets the second value. It stays internal: versions 1 to 3 send
    // no scheme on the wire, it only selects the algorithm through ToAlgorithmId.
    return keyType == 2 ? 0x0203 : 0x9901;
}

// The wire form of the protocol version a premaster carries: that of the ClientHello's version
// field, so at most TLS 1.2.
void PremasterVersion(int offered, unsigned char& major, unsigned char& minor)
{
    // Clamped to 1..4 before the minor byte is derived. An offer of 5 (TLS 1.3) becomes 4 and
    // gives 3.3, an offer of 2 gives 3.1, and 0 or 1 gives 3.0.
    const int legacy = offered >= 4 ? 4 : offered < 1 ? 1 : offered;
    major = 3;
    minor = (unsigned char)(legacy - 1);
}
} // namespace

// ---- Certificate ----

CSecureSocketMessages::CCertificate::CCertificate(CSecureSocket* socket)
    : CMessage(socket, KindCertificate), CHandshakeProtocol(socket, TypeCertificate)
{
}

// Builds the list entry by entry, then the body, and hands it to the base class. A 1000-byte
// certificate gives a 1003-byte entry and a 1006-byte body up to TLS 1.2. Under TLS 1.3 the entry
// has 1005 bytes and the body 1009. With no certificate at all the message still goes out, with an
// empty list.
bool CSecureSocketMessages::CCertificate::Write(CStream& out)
{
    if (!cipherSpec)
        return false;
    // Certificates set by the caller win over the credentials. Because filling happens only on an
    // empty list, a second Write does not append the same chain again.
    if (certificates.count == 0)
        if (CSecureSocketCredentials* credentials = CredentialsOf(socket))
        {
            // The own certificate goes in before the chain, since the receiver takes the first
            // entry as the end entity.
            const CByteArray own = credentials->GetCertificate();
            if (own.count != 0)
                certificates.Append(Array<unsigned char, 16777215>(own), 1);
            CArray<CByteArray> chain;
            credentials->GetCertificateList(chain);
            for (unsigned k = 0; k < chain.count; ++k)
                certificates.Append(Array<unsigned char, 16777215>(chain.data[k]), 1);
        }
    const bool tls13 = cipherSpec->version.value == 5;
    CByteArray list;
    for (unsigned k = 0; k < certificates.count; ++k)
    {
        const Array<unsigned char, 16777215>& der = certificates.data[k];
        // The length field has three bytes, so a longer certificate cannot be expressed.
        if (der.count > 0xFFFFFF)
            return false;
        Put24(list, der.count);
        list.Append(der.data, der.count);
        if (tls13)
            Put16(list, 0); // no certificate extensions
    }
    // The total needs its own test: two certificates of 9,000,000 bytes each pass the one above,
    // but with their length bytes make 18,000,006, more than the 16,777,215 that three bytes hold.
    if (list.count > 0xFFFFFF)
        return false;
    body.count = 0;
    if (tls13)
        Put8(body, 0); // certificate_request_context
    Put24(body, list.count);
    body.Append(list, 0);
    return CHandshakeProtocol::Write(out);
}

// Parses the whole list first, then decodes the end entity, then (on a client) has the chain
// judged, and last fixes the legacy signature scheme. Entries are appended without clearing
// certificates, so the object is expected to start empty.
bool CSecureSocketMessages::CCertificate::Read(CStream& in)
{
    if (!cipherSpec)
        return Fail(CMessage::AlertInternalError);
    CCipherSpec& s = *cipherSpec;
    // Versions count up from SSL 3.0: 1 is SSL 3.0, 4 is TLS 1.2 and 5 is TLS 1.3.
    const int v = s.version.value;
    if (v == 5)
    {
        // This byte is the length of certificate_request_context. Only zero is accepted, so there
        // are no context bytes to skip before the list.
        unsigned char context = 0;
        if (!in.ReadByte(context))
            return Fail(CMessage::AlertDecodeError);
        if (context != 0)
        {
            logger.LogError(CString("Unsupported certificate type"));
            return Fail(CMessage::AlertIllegalParameter);
        }
    }
    CByteArray list;
    if (!Read24Vector(in, list) || !in.AtEnd())
        return Fail(CMessage::AlertDecodeError);
    CByteStream entries(list);
    while (!entries.AtEnd())
    {
        // Tested before the entry is parsed: sixteen certificates pass, and a seventeenth is
        // refused without being read.
        if (certificates.count == kMaxCertificates)
        {
            logger.LogError(CString("More than % certificates refused").Arg(kMaxCertificates));
            return Fail(CMessage::AlertBadCertificate);
        }
        CByteArray der;
        // A zero-length certificate is malformed, although a list without entries is not.
        if (!Read24Vector(entries, der) || der.count == 0)
            return Fail(CMessage::AlertDecodeError);
        certificates.Append(Array<unsigned char, 16777215>(der), 1);
        // Only TLS 1.3 entries carry extensions. Reading them in an older version would take the
        // next certificate's length bytes for an extension length.
        if (v != 5)
            continue;
        CByteArray extensionBytes;
        if (!Read16Vector(entries, extensionBytes))
        {
            logger.LogError(CString("Failed to read extensions"));
            return Fail(CMessage::AlertDecodeError);
        }
        if (extensionBytes.count != 0)
        {
            logger.Log(CString("Extensions:"));
            logger.LogHex(extensionBytes);
        }
        // Zero means acceptable; anything else is the alert to fail with.
        const int refusal = CExtensions::CheckEntries(extensionBytes, logger);
        if (refusal != 0)
            return Fail(refusal);
    }
    if (logger.At(1))
        LogGlobalLine(certificates.count ? CString("Received % certificate(s)").Arg(certificates.count)
                                         : CString("No certificates received"));
    // An empty list is well formed and leaves peerCertificate untouched; Read itself does not
    // demand a certificate. On the client, the key exchange messages refuse to go on while
    // peerCertificate is empty.
    if (certificates.count == 0)
        return true;

    // Stored before the socket is asked for the peer certificate, which stands for these bytes.
    // Both failure paths below empty the field again, so that later messages do not find a refused
    // certificate.
    certificates.data[0].ToByteArray(s.peerCertificate);
    const X509::CCertificate* certificate = socket ? socket->PeerCertificate() : nullptr;
    if (!certificate || !certificate->keyPair.IsValid())
    {
        s.peerCertificate.count = 0;
        logger.LogError(CString("Peer certificate could not be decoded"));
        return Fail(CMessage::AlertBadCertificate);
    }
    const bool client = IsClientSide(socket);
    // Only a client has the chain judged here. For a server, Read checks no more than that the
    // certificate decodes and holds a usable key.
    if (client)
    {
        // The server's key is used for nothing before its chain is trusted.
        CArray<CByteArray> chain;
        for (unsigned k = 0; k < certificates.count; ++k)
        {
            CByteArray der;
            certificates.data[k].ToByteArray(der);
            chain.Append(der, 1);
        }
        // Preset, and replaced again below when the socket leaves zero in it, so that Fail is
        // given a real alert in either case.
        int refusal = CMessage::AlertBadCertificate;
        if (!socket->ValidateServerCertificates(chain, refusal))
        {
            s.peerCertificate.count = 0;
            logger.LogError(CString("Server certificate refused"));
            return Fail(refusal ? refusal : int(CMessage::AlertBadCertificate));
        }
    }
    // Up to TLS 1.1 the peer's signature names no scheme, so it is fixed here from the peer's key.
    // CCertificateVerify::Read relies on this slot being set, as it reads a scheme from the wire
    // only from TLS 1.2 on.
    if (v >= 1 && v <= 3)
        (client ? s.serverSignatureScheme : s.clientSignatureScheme) =
            LegacyScheme(certificate->keyPair.GetKeyType());
    return true;
}

// ---- CertificateRequest ----

CSecureSocketMessages::CCertificateRequest::CCertificateRequest(CSecureSocket* socket)
    : CMessage(socket, KindCertificateRequest), CHandshakeProtocol(socket, TypeCertificateRequest)
{
    // Both types are offered by default up to TLS 1.2. The TLS 1.3 form does not write this list.
    certificateTypes.Append((unsigned char)1, 1);  // rsa_sign
    certificateTypes.Append((unsigned char)64, 1); // ecdsa_sign
}

// Gives the raw name bytes in message order, without the two length bytes each name has on the
// wire.
CArray<CByteArray> CSecureSocketMessages::CCertificateRequest::GetNames() const
{
    CArray<CByteArray> names;
    for (unsigned k = 0; k < certificateAuthorities.count; ++k)
    {
        CByteArray name;
        certificateAuthorities.data[k].ToByteArray(name);
        names.Append(name, 1);
    }
    return names;
}

// The names block is built once and serves both forms. Two names of 100 and 50 bytes make a block
// of 154 bytes, each name having two length bytes in front.
bool CSecureSocketMessages::CCertificateRequest::Write(CStream& out)
{
    if (!cipherSpec)
        return false;
    const int v = cipherSpec->version.value;
    CByteArray names;
    for (unsigned k = 0; k < certificateAuthorities.count; ++k)
    {
        const Array<unsigned char, 65535>& name = certificateAuthorities.data[k];
        Put16(names, name.count);
        names.Append(name.data, name.count);
    }
    // The block is preceded by a 16-bit length in both forms.
    if (names.count > 0xFFFF)
        return false;
    body.count = 0;
    CByteStream b(body);
    if (v == 5)
    {
        // RFC 8446 section 4.3.2: an empty context, then extensions.
        b.WriteByte(0);
        CExtensions requested(cipherSpec);
        CByteArray schemes;
        CByteStream schemeStream(schemes);
        if (!signatureSchemes.Write(schemeStream, false) ||
            !requested.Set(kExtSignatureAlgorithms, schemes, true))
            return false;
        // The extension is left out when there are no names, because TLS 1.3 does not allow an
        // empty authorities list. signature_algorithms, in contrast, must be in the request.
        if (certificateAuthorities.count != 0)
        {
            CByteArray authorities;
            // The extension's data has a list length of its own, so a 154-byte block makes 156
            // bytes of extension data. Read takes this inner length off again before it calls
            // ReadNames.
            Put16(authorities, names.count);
            authorities.Append(names, 0);
            if (!requested.Set(kExtCertificateAuthorities, authorities, false))
                return false;
        }
        if (!requested.Write(b))
            return false;
    }
    else
    {
        // The scheme list exists in this form only for TLS 1.2. Sent to an older peer, its length
        // would be taken for that of the authorities.
        if (!certificateTypes.Write(b) || (v == 4 && !signatureSchemes.Write(b, true)))
            return false;
        b.WriteWord16(names.count);
        b.WriteBytes(names, names.count);
    }
    return CHandshakeProtocol::Write(out);
}

// Replaces the list with the names in block. An empty block gives an empty list and succeeds; a
// name cut short fails, with the names before it already stored.
bool CSecureSocketMessages::CCertificateRequest::ReadNames(const CByteArray& block)
{
    certificateAuthorities.count = 0;
    CStream in(block, 0);
    in.SetThreadOwned(true);
    while (!in.AtEnd())
    {
        CByteArray name;
        if (!Read16Vector(in, name))
            return false;
        certificateAuthorities.Append(Array<unsigned char, 65535>(name), 1);
    }
    return true;
}

// Settles what CCertificateVerify::Write will sign with. It returns false only from TLS 1.2 on,
// when no listed scheme suits the key. Read must have checked cipherSpec and filled
// signatureSchemes before the call.
bool CSecureSocketMessages::CCertificateRequest::ChooseClientScheme()
{
    CSecureSocketCredentials* credentials = CredentialsOf(socket);
    if (!IsClientSide(socket) || !credentials || credentials->GetKeyType() == 0 ||
        credentials->GetCertificate().count == 0)
        return true; // no certificate of its own to answer with, nothing to sign
    CCipherSpec& s = *cipherSpec;
    const CKeyPair& key = socket->OwnKey();
    const int v = s.version.value;
    if (v <= 3)
    {
        s.clientSignatureScheme = LegacyScheme(key.GetKeyType());
        return true;
    }
    // The server's order decides: the first scheme that passes both tests wins. For an RSA key and
    // the list 0x0403, 0x0804, the ECDSA scheme does not fit the key, and 0x0804 is taken if this
    // side offers it.
    for (unsigned k = 0; k < signatureSchemes.schemes.count; ++k)
    {
        const int code = signatureSchemes.schemes.data[k].value;
        if (SchemeOffered(code, v) && SchemeFitsKey(code, key))
        {
            s.clientSignatureScheme = code;
            return true;
        }
    }
    logger.LogError(CString("No signature scheme of the certificate request fits the client key"));
    return false;
}

bool CSecureSocketMessages::CCertificateRequest::Read(CStream& in)
{
    if (!cipherSpec)
        return Fail(CMessage::AlertInternalError);
    const int v = cipherSpec->version.value;
    if (v == 5)
    {
        CByteArray context;
        // A context that is cut short is a decode error; one that is complete but not empty is an
        // illegal parameter.
        if (!Read8Vector(in, context))
            return Fail(CMessage::AlertDecodeError);
        if (context.count != 0)
        {
            logger.LogError(CString("Certificate request with a context refused"));
            return Fail(CMessage::AlertIllegalParameter);
        }
        CExtensions requested(cipherSpec);
        if (!requested.Read(in) || !in.AtEnd())
            return Fail(CMessage::AlertDecodeError);
        CByteArray schemes;
        if (!requested.Get(kExtSignatureAlgorithms, schemes, false))
        {
            logger.LogError(CString("Certificate request without signature_algorithms"));
            return Fail(CMessage::AlertMissingExtension);
        }
        CByteStream schemeStream(schemes);
        if (!signatureSchemes.Read(schemeStream) || !schemeStream.AtEnd())
            return Fail(CMessage::AlertDecodeError);
        CByteArray authorities;
        // Optional: without the extension the request is still good and the server names no
        // preferred authorities.
        if (requested.Get(kExtCertificateAuthorities, authorities, false))
        {
            CByteStream authorityStream(authorities);
            CByteArray block;
            if (!Read16Vector(authorityStream, block) || !authorityStream.AtEnd() || !ReadNames(block))
                return Fail(CMessage::AlertDecodeError);
        }
    }
    else
    {
        CByteArray block;
        // The operands run in wire order, each consuming its field from the stream, so they must
        // not be reordered. The scheme list is read for TLS 1.2 only.
        if (!certificateTypes.Read(in) || (v == 4 && !signatureSchemes.Read(in)) ||
            !Read16Vector(in, block) || !in.AtEnd() || !ReadNames(block))
            return Fail(CMessage::AlertDecodeError);
    }
    // Runs only after the message has parsed to its end, so a malformed request leaves the
    // client's scheme as it was.
    if (!ChooseClientScheme())
        return Fail(CMessage::AlertHandshakeFailure);
    return true;
}

// ---- ServerKeyExchange ----

CSecureSocketMessages::CServerKeyExchange::CServerKeyExchange(CSecureSocket* socket)
    : CMessage(socket, KindServerKeyExchange), CHandshakeProtocol(socket, TypeServerKeyExchange),
      curveType(3), namedGroup(0)
{
}

// Lists the ECDHE suites handled here. RSA key transport and TLS 1.3 suites give false. A new
// ECDHE suite needs a case in this list, or Write and Read both refuse the message for it.
bool CSecureSocketMessages::CServerKeyExchange::IsEcdheSuite(int suite)
{
    switch (suite)
    {
    case 0xC009:
    case 0xC00A:
    case 0xC013:
    case 0xC014:
    case 0xC023:
    case 0xC024:
    case 0xC027:
    case 0xC028:
    case 0xC02B:
    case 0xC02C:
    case 0xC02F:
    case 0xC030:
        return true;
    default:
        return false;
    }
}

bool CSecureSocketMessages::CServerKeyExchange::RequiresServerKeyExchange() const
{
    return cipherSpec && IsEcdheSuite(cipherSpec->cipherSuite);
}

// The server's order of preference decides, not the client's. If the client sends 23 and then 29,
// the answer is 29, as it comes earlier in preferred. A list with no group from preferred gives 0,
// which Write turns into handshake_failure.
int CSecureSocketMessages::CServerKeyExchange::ChooseGroup(const CArray<int>& clientGroups)
{
    // A client that names no group known here is taken to accept secp256r1.
    if (clientGroups.count == 0)
        return 23;
    const int preferred[] = {30, 29, 24, 23, 25, 19, 16};
    for (int group : preferred)
        for (unsigned k = 0; k < clientGroups.count; ++k)
            if (clientGroups.data[k] == group && CKeyShareParameters::NamedGroup::GroupToCurve(group) != 0)
                return group;
    return 0;
}

// Gives the bytes that are sent, signed and verified, so the layout must match the wire exactly.
// Group 29 with a 32-byte point gives 03 00 1D 20 and the point, 36 bytes in all.
CByteArray CSecureSocketMessages::CServerKeyExchange::Parameters() const
{
    CByteArray params;
    Put8(params, unsigned(curveType));
    Put16(params, unsigned(namedGroup));
    Put8(params, publicPoint.count);
    params.Append(publicPoint, 0);
    return params;
}

// Chooses a group, makes a new key on it, and signs the parameters with the credentials' key. The
// private half stays in serverKeyShare, where CClientKeyExchange later finds it to read the
// client's point and derive the premaster.
bool CSecureSocketMessages::CServerKeyExchange::Write(CStream& out)
{
    CSecureSocketCredentials* credentials = CredentialsOf(socket);
    if (!cipherSpec || cipherSpec->cipherSuite == 0 || !credentials)
        return false;
    CCipherSpec& s = *cipherSpec;
    const CKeyPair& key = socket->OwnKey();
    if (!key.IsValid() || !IsEcdheSuite(s.cipherSuite))
        return false;
    const int v = s.version.value;
    // TLS 1.3 has no such message; its key shares travel in the hello messages.
    if (v == 5)
        return false;
    namedGroup = ChooseGroup(s.supportedGroups);
    if (namedGroup == 0)
    {
        logger.LogError(CString("No group of the client's for the key exchange"));
        return Fail(CMessage::AlertHandshakeFailure);
    }
    curveType = 3;
    if (!s.serverKeyShare.GenerateECC(CKeyShareParameters::NamedGroup::GroupToCurve(namedGroup)))
        return false;
    publicPoint = PublicPoint(s.serverKeyShare);
    // The point's length is written as a single byte.
    if (publicPoint.count == 0 || publicPoint.count > 0xFF)
        return false;
    const CByteArray params = Parameters();

    // The scheme negotiated earlier is used under TLS 1.2. When there is none, the fallback is the
    // SHA-1 scheme of the key's type, the default TLS 1.2 defines for a client that sent no
    // signature_algorithms.
    if (v <= 3)
        signatureScheme = LegacyScheme(key.GetKeyType());
    else
        signatureScheme = s.serverSignatureScheme.value != 0 ? s.serverSignatureScheme.value
                                                             : (key.GetKeyType() == 1 ? 0x0201 : 0x0203);
    // The order is fixed by the protocol: client random, server random, parameters. With 32-byte
    // randoms and the 36-byte parameters of an x25519 point that is 100 bytes. The randoms tie the
    // signature to this handshake, so it cannot serve in another.
    CByteArray signedData = s.clientRandom;
    signedData.Append(s.serverRandom, 0);
    signedData.Append(params, 0);
    if (!key.Sign(signedData, signatureScheme.ToAlgorithmId(), signature) || signature.count > 0xFFFF)
    {
        logger.LogError(CString("Signing the key exchange parameters failed"));
        return false;
    }
    body = params;
    // Only TLS 1.2 puts the scheme between parameters and signature; an older peer derives it from
    // the certificate's key.
    if (v == 4)
        Put16(body, unsigned(signatureScheme.value));
    Put16(body, signature.count);
    body.Append(signature, 0);
    return CHandshakeProtocol::Write(out);
}

// Checks the parameters against the client's offer, imports the point, and then verifies the
// signature with the certificate's key. The imported share survives only if every step succeeds.
bool CSecureSocketMessages::CServerKeyExchange::Read(CStream& in)
{
    if (!cipherSpec)
        return Fail(CMessage::AlertInternalError);
    CCipherSpec& s = *cipherSpec;
    const int v = s.version.value;
    // The Certificate message must have come first, since its key checks the signature below.
    if (s.peerCertificate.count == 0 || !IsEcdheSuite(s.cipherSuite) || v == 5)
        return Fail(CMessage::AlertUnexpectedMessage);
    unsigned char type = 0;
    unsigned short group = 0;
    if (!in.ReadByte(type) || !in.ReadWord16(group) || !Read8Vector(in, publicPoint))
        return Fail(CMessage::AlertDecodeError);
    curveType = type;
    namedGroup = group;
    if (logger.At(5))
    {
        logger.Log(CString("KeyMaterial:"));
        logger.LogHex(publicPoint);
    }
    // Only named curves are taken. Other curve types would describe the curve itself and have a
    // different layout.
    if (curveType != 3)
    {
        logger.LogError(CString("Curve type % refused").Arg(curveType));
        return Fail(CMessage::AlertIllegalParameter);
    }
    // RFC 8422 section 5.1.1: only a curve the client offered.
    const int curve = CKeyShareParameters::NamedGroup::GroupToCurve(namedGroup);
    bool offered = false;
    const CArray<int> groups = CKeyShareParameters::NamedGroup::Offered();
    for (unsigned k = 0; k < groups.count; ++k)
        offered = offered || groups.data[k] == namedGroup;
    // An unknown curve or a group not offered stops the test before Import is reached. The share
    // is cleared on refusal because CClientKeyExchange takes a valid serverKeyShare as the key to
    // use.
    if (curve == 0 || !offered || !s.serverKeyShare.Import(curve, publicPoint) || !s.serverKeyShare.IsValid())
    {
        s.serverKeyShare.Clear();
        logger.LogError(CString("Key exchange group % refused").Arg(namedGroup));
        return Fail(CMessage::AlertIllegalParameter);
    }
    // The share stays only when the signature over it verifies.
    struct SDropUnlessKept
    {
        CKeyPair& share;
        // Dropping is the default, so an early return added below needs no cleanup of its own.
        bool keep = false;
        ~SDropUnlessKept()
        {
            if (!keep)
                share.Clear();
        }
    } pending{s.serverKeyShare};

    const X509::CCertificate* certificate = socket->PeerCertificate();
    if (!certificate)
        return Fail(CMessage::AlertUnexpectedMessage);
    const CKeyPair& key = certificate->keyPair;
    if (v <= 3)
    {
        if (key.GetKeyType() != 1 && key.GetKeyType() != 2)
        {
            if (logger.At(1))
                logger.Log(CString("Unsupported peer key type"));
            return Fail(CMessage::AlertUnsupportedCertificate);
        }
        signatureScheme = LegacyScheme(key.GetKeyType());
    }
    else
    {
        unsigned short code = 0;
        if (!in.ReadWord16(code))
            return Fail(CMessage::AlertDecodeError);
        signatureScheme = int(code);
        // The server may sign only with a scheme this side listed, whatever its key could do.
        if (!SchemeOffered(code, v))
        {
            logger.LogError(CString("Signature scheme % was not offered").Arg(CodeText(code)));
            return Fail(CMessage::AlertIllegalParameter);
        }
    }
    if (!Read16Vector(in, signature) || signature.count == 0 || !in.AtEnd())
        return Fail(CMessage::AlertDecodeError);

    // Rebuilt from the parsed fields, not kept from the stream. The result equals the received
    // bytes because the curve type, the group and the point are stored unchanged.
    const CByteArray params = Parameters();
    CByteArray seed = s.clientRandom;
    seed.Append(s.serverRandom, 0);
    seed.Append(params, 0);
    if (logger.At(5))
    {
        logger.Log(CString("serverECDHParams:"));
        logger.LogHex(params);
        logger.Log(CString("seed:"));
        logger.LogHex(seed);
        logger.Log(CString("signature:"));
        logger.LogHex(signature);
    }
    // The key is the certificate's, not the one just imported: this ties the new share to the
    // server's identity.
    if (!key.Verify(seed, signatureScheme.ToAlgorithmId(), signature))
    {
        logger.LogError(CString("Signature verification failed:"));
        logger.Log(CString("peerKey:"));
        logger.LogHex(key.GetPublicKey());
        logger.Log(CString("serverECDHParams:"));
        logger.LogHex(params);
        logger.Log(CString("seed:"));
        logger.LogHex(seed);
        logger.Log(CString("signature:"));
        logger.LogHex(signature);
        return Fail(CMessage::AlertDecryptError);
    }
    // The only place that keeps the share; it must stay after the verification.
    pending.keep = true;
    return true;
}

// ---- ClientKeyExchange ----

CSecureSocketMessages::CClientKeyExchange::CClientKeyExchange(CSecureSocket* socket)
    : CMessage(socket, KindClientKeyExchange), CHandshakeProtocol(socket, TypeClientKeyExchange), version(5)
{
}

// Makes the client's half of the exchange: exchangeKeys for the wire and preMasterSecret for the
// key derivation. In the RSA case premasterRandom must already hold its 46 bytes. keyType stays 0
// when it fails before a key is chosen.
bool CSecureSocketMessages::CClientKeyExchange::ComputeExchange(int& keyType)
{
    keyType = 0;
    CCipherSpec& s = *cipherSpec;
    if (s.peerCertificate.count == 0)
        return false;
    const X509::CCertificate* certificate = socket ? socket->PeerCertificate() : nullptr;
    if (!certificate)
        return false;
    // A share from ServerKeyExchange takes precedence over the certificate's key. Without one, the
    // certificate's own key is used for the exchange.
    const bool ephemeral = s.serverKeyShare.IsValid();
    const CKeyPair& key = ephemeral ? s.serverKeyShare : certificate->keyPair;
    if (ephemeral && logger.At(1))
        logger.Log(CString("Using serverExchangeKey (algID=%)").Arg(key.GetAlgorithmId()));
    keyType = key.GetKeyType();
    if (keyType == 1)
    {
        // RFC 5246 section 7.4.7.1: the version the ClientHello offered, not the negotiated one.
        unsigned char major = 0, minor = 0;
        // An offer of TLS 1.2 with TLS 1.0 negotiated still gives 3.3, not 3.1. The negotiated
        // version is used only when no offer was recorded. RecoverPreMasterSecret computes the
        // same two bytes, and the two must agree.
        PremasterVersion(s.helloOffer.version ? s.helloOffer.version : s.version.value, major, minor);
        CByteArray premaster;
        Put8(premaster, major);
        Put8(premaster, minor);
        premaster.Append(premasterRandom, 0);
        // The old secret is wiped before it is replaced, and the local value after use, so that
        // key bytes do not linger in released memory.
        SecureZero(s.preMasterSecret);
        s.preMasterSecret = premaster;
        SecureZero(premaster);
        // Emptying exchangeKeys lets the one test below cover a failed encryption as well as an
        // empty result.
        if (!key.Encrypt(s.preMasterSecret, exchangeKeys, 401))
            exchangeKeys.count = 0;
        return exchangeKeys.count != 0;
    }
    if (keyType == 2)
    {
        // The new key must lie on the curve of the server's key, or the two could not be combined;
        // hence the curve comes from that key.
        if (!s.clientKeyShare.GenerateECC(key.GetAlgorithmId()))
        {
            logger.LogError(CString("ECC key generation failed"));
            return false;
        }
        exchangeKeys = PublicPoint(s.clientKeyShare);
        const CByteArray peerPoint = key.GetPublicKey();
        if (logger.At(5))
        {
            logger.Log(CString("publicPoint:"));
            logger.LogHex(exchangeKeys);
            logger.Log(CString("peerPublicPoint"));
            logger.LogHex(peerPoint);
        }
        // On failure the secret is emptied, so no later step can derive keys from a leftover
        // value.
        if (exchangeKeys.count == 0 || !s.clientKeyShare.ComputeSharedSecret(peerPoint, s.preMasterSecret))
        {
            s.preMasterSecret.count = 0;
            logger.LogError(CString("KeyExchange failed"));
            logger.Log(CString("cipherSpec->serverExchangeKey:"));
            logger.LogHex(s.serverKeyShare.GetPublicKey());
            logger.Log(CString("Peer public point:"));
            logger.LogHex(peerPoint);
            logger.Log(CString("Our public point:"));
            logger.LogHex(exchangeKeys);
            // A bad point or an all-zero x25519/x448 secret (RFC 7748 section 6).
            return Fail(CMessage::AlertIllegalParameter);
        }
        return true;
    }
    return false;
}

// Encodes what ComputeExchange produced. The length prefix depends on the key type: a 256-byte RSA
// ciphertext gets two bytes (01 00), a 65-byte P-256 point gets one (41).
bool CSecureSocketMessages::CClientKeyExchange::Write(CStream& out)
{
    if (!cipherSpec)
        return false;
    version = cipherSpec->version;
    // Must come before ComputeExchange, which puts the two version bytes in front to make the
    // 48-byte premaster.
    premasterRandom.Random(46, false);
    int keyType = 0;
    if (!ComputeExchange(keyType))
        return false;
    body.count = 0;
    if (keyType == 1)
    {
        if (exchangeKeys.count > 0xFFFF)
            return false;
        if (version.value != 1)
            Put16(body, exchangeKeys.count); // SSL 3.0 has no length here
    }
    else
    {
        if (exchangeKeys.count > 0xFF)
            return false;
        Put8(body, exchangeKeys.count);
    }
    body.Append(exchangeKeys, 0);
    return CHandshakeProtocol::Write(out);
}

// The server's counterpart to the choice in ComputeExchange: the ephemeral share first, then the
// own key, and 0 when there are no credentials. Read has checked cipherSpec before the call.
int CSecureSocketMessages::CClientKeyExchange::KeyType() const
{
    if (cipherSpec->serverKeyShare.IsValid())
        return cipherSpec->serverKeyShare.GetKeyType();
    CSecureSocketCredentials* credentials = CredentialsOf(socket);
    return credentials ? credentials->GetKeyType() : 0;
}

// Only stores exchangeKeys. The secret is derived by RecoverPreMasterSecret, which must be called
// afterwards.
bool CSecureSocketMessages::CClientKeyExchange::Read(CStream& in)
{
    if (!cipherSpec)
        return Fail(CMessage::AlertInternalError);
    version = cipherSpec->version;
    const int keyType = KeyType();
    bool ok = false;
    // Without a length prefix the stream's end is the only limit. With an ephemeral share even SSL
    // 3.0 falls through to the one-byte length of a point.
    if (version.value == 1 && !cipherSpec->serverKeyShare.IsValid())
        ok = in.ReadBytes(exchangeKeys, 0); // SSL 3.0: the rest of the body, no length
    else if (keyType == 1 && version.value != 1)
        ok = Read16Vector(in, exchangeKeys);
    else if (keyType == 2)
        ok = Read8Vector(in, exchangeKeys);
    else
        return Fail(CMessage::AlertHandshakeFailure);
    if (!ok || !in.AtEnd())
        return Fail(CMessage::AlertDecodeError);
    return true;
}

// Needs exchangeKeys from Read and the version recorded from the ClientHello. The RSA path hides a
// bad ciphertext, while the ECC path reports a bad point with an alert.
bool CSecureSocketMessages::CClientKeyExchange::RecoverPreMasterSecret()
{
    if (!cipherSpec)
        return false;
    CCipherSpec& s = *cipherSpec;
    const bool ephemeral = s.serverKeyShare.IsValid();
    // Takes the place of the own key when there is no socket, so that key refers to an object in
    // every case.
    const CKeyPair none;
    const CKeyPair& key = ephemeral ? s.serverKeyShare : socket ? socket->OwnKey() : none;
    if (key.GetKeyType() == 1)
    {
        // RFC 5246 section 7.4.7.1: whatever is wrong, go on with a random premaster, chosen
        // without a branch on what failed, so that the Finished fails and nothing tells why.
        CByteArray fresh;
        // Drawn on every call, before the decryption result is known, so the work done does not
        // depend on that result.
        fresh.Random(48, false);
        CByteArray plain;
        const bool decrypted = key.Decrypt(exchangeKeys, plain, 401);
        // A fixed block lets the version test and the mixing loop read 48 bytes even when the
        // plaintext is short or empty. A longer plaintext is cut here, but its length already
        // makes good 0 below.
        unsigned char block[48] = {};
        if (plain.count != 0)
            std::memcpy(block, plain.data, plain.count < 48 ? plain.count : 48);
        unsigned char major = 0, minor = 0;
        PremasterVersion(s.helloOffer.version ? s.helloOffer.version : s.version.value, major, minor);
        // Joined with & and not &&, so that each test is evaluated and none is skipped after a
        // failure.
        unsigned good = unsigned(decrypted) & unsigned(plain.count == 48);
        good &= unsigned(block[0] == major) & unsigned(block[1] == minor);
        // Turns the flag into a byte mask: good 1 gives 0xFF, good 0 gives 0x00.
        const unsigned char mask = (unsigned char)(0u - good);
        CByteArray premaster;
        premaster.Fill(0, 48);
        // Each byte comes from one source. With 0x5A in block and 0xC3 in fresh, mask 0xFF gives
        // 0x5A and mask 0x00 gives 0xC3. All 48 bytes are computed the same way in both cases.
        for (unsigned k = 0; k < 48; ++k)
            premaster.data[k] = (unsigned char)((block[k] & mask) | (fresh.data[k] & ~mask));
        SecureZero(block, sizeof block);
        SecureZero(plain);
        SecureZero(fresh);
        SecureZero(s.preMasterSecret);
        s.preMasterSecret = premaster;
        // Skips the two version bytes, so the field means the same here as on the client.
        premasterRandom = CByteArray(premaster.data + 2, 46);
        SecureZero(premaster);
        return true;
    }
    if (key.GetKeyType() == 2)
    {
        // Combines the server's private half with the client's point; on the server, exchangeKeys
        // holds that point.
        if (!key.ComputeSharedSecret(exchangeKeys, s.preMasterSecret))
        {
            s.preMasterSecret.count = 0;
            logger.LogError(CString("KeyExchange failed"));
            logger.Log(CString("Peer public point:"));
            logger.LogHex(exchangeKeys);
            return Fail(CMessage::AlertIllegalParameter);
        }
        return true;
    }
    return Fail(CMessage::AlertHandshakeFailure);
}

// ---- CertificateVerify ----

CSecureSocketMessages::CCertificateVerify::CCertificateVerify(CSecureSocket* socket)
    : CMessage(socket, KindCertificateVerify), CHandshakeProtocol(socket, TypeCertificateVerify)
{
}

bool CSecureSocketMessages::CCertificateVerify::Write(CStream& out)
{
    CSecureSocketCredentials* credentials = CredentialsOf(socket);
    if (!cipherSpec || !credentials)
        return false;
    CCipherSpec& s = *cipherSpec;
    const bool client = IsClientSide(socket);
    // On a client this is the scheme chosen while reading the CertificateRequest, or derived there
    // from the key up to TLS 1.1, so that message must have been handled first.
    signatureScheme = client ? s.clientSignatureScheme : s.serverSignatureScheme;
    // The transcript digest is signed as it is: one hash per signature.
    if (!s.allHandshakeMessages(client ? 3 : 4, &signatureScheme, content))
        return false;
    const CKeyPair& key = socket->OwnKey();
    const int algorithm = signatureScheme.ToAlgorithmId();
    // SignDigest takes content as a finished hash. The Sign call of ServerKeyExchange is given the
    // unhashed data instead; swapping the two would produce signatures the peer cannot verify.
    if (!key.SignDigest(content, algorithm, signature) || signature.count > 0xFFFF)
        return false;
    if (logger.At(5))
    {
        CLogger scope("Write");
        logger.Log(CString("Scheme: % (SigAlgId=%)").Arg(signatureScheme.value).Arg(algorithm));
        logger.Log(CString("Signer's publicKey:"));
        logger.LogHex(key.GetPublicKey());
        logger.Log(CString("handshakeHash:"));
        logger.LogHex(content);
        logger.Log(CString("signature:"));
        logger.LogHex(signature);
    }
    body.count = 0;
    // The scheme is written from TLS 1.2 on. A 256-byte signature makes a body of 260 bytes there
    // and 258 before.
    if (s.version.value >= 4)
        Put16(body, unsigned(signatureScheme.value));
    Put16(body, signature.count);
    body.Append(signature, 0);
    return CHandshakeProtocol::Write(out);
}

// Parses the message and captures the digest, but does not check the signature. A true result says
// only that the message is well formed; VerifyMessage must follow before the peer counts as
// proven.
bool CSecureSocketMessages::CCertificateVerify::Read(CStream& in)
{
    if (!cipherSpec)
        return Fail(CMessage::AlertInternalError);
    CCipherSpec& s = *cipherSpec;
    const bool client = IsClientSide(socket);
    // A reference, so the scheme read below lands in the cipher spec, where VerifyMessage looks it
    // up. Up to TLS 1.1 it already holds what CCertificate::Read derived from the peer's key.
    CSignatureScheme& peerScheme = client ? s.serverSignatureScheme : s.clientSignatureScheme;
    const int v = s.version.value;
    if (v >= 4)
    {
        unsigned short code = 0;
        if (!in.ReadWord16(code))
            return Fail(CMessage::AlertDecodeError);
        // Tested before the assignment, so a scheme that was not offered never reaches the cipher
        // spec.
        if (!SchemeOffered(code, v))
        {
            logger.LogError(CString("Signature scheme % was not offered").Arg(CodeText(code)));
            return Fail(CMessage::AlertIllegalParameter);
        }
        peerScheme = int(code);
    }
    signatureScheme = peerScheme;
    if (!Read16Vector(in, signature) || signature.count == 0 || !in.AtEnd())
        return Fail(CMessage::AlertDecodeError);
    // The number follows the signing side: 4 when this side is the client and the server signed, 3
    // the other way round. Write passes the opposite for its own signature. The digest has to be
    // taken now, before this message itself becomes part of the transcript.
    if (!s.allHandshakeMessages(client ? 4 : 3, &signatureScheme, content))
        return Fail(CMessage::AlertInternalError);
    return true;
}

// Uses content and signature as Read left them, together with the scheme slot of the peer's side.
bool CSecureSocketMessages::CCertificateVerify::VerifyMessage()
{
    if (!cipherSpec)
        return false;
    CCipherSpec& s = *cipherSpec;
    const CSignatureScheme scheme = IsClientSide(socket) ? s.serverSignatureScheme : s.clientSignatureScheme;
    const X509::CCertificate* certificate = socket ? socket->PeerCertificate() : nullptr;
    // With no peer certificate the checks and the log below still have a key object to work on,
    // and its validity test makes the result false.
    const CKeyPair none;
    const CKeyPair& key = certificate ? certificate->keyPair : none;
    // Under TLS 1.2 a scheme such as 0x0403 fixes only the hash, so a P-384 key may use it. Under
    // TLS 1.3 it also means P-256, hence the extra test of scheme against key for version 5.
    const int algorithm = scheme.ToAlgorithmId();
    // Under TLS 1.3 an ECDSA scheme names its curve (RFC 8446 section 4.2.3).
    const bool ok = key.IsValid() && (s.version.value != 5 || SchemeFitsKey(scheme.value, key)) &&
                    key.VerifyDigest(content, algorithm, signature);
    if (!ok || logger.At(5))
    {
        CLogger scope("VerifyMessage");
        logger.Log(CString("algId: %").Arg(algorithm));
        logger.Log(CString("peerCert:"));
        logger.LogHex(s.peerCertificate);
        logger.Log(CString("Signer's publicKey:"));
        logger.LogHex(key.GetPublicKey());
        logger.Log(CString("handshakeHash:"));
        logger.LogHex(content);
        logger.Log(CString("signature:"));
        logger.LogHex(signature);
        if (!ok)
        {
            logger.LogError(CString("Signature validation failed"));
            scope.SetResult(false);
        }
    }
    // The alert is set only when a check failed; the early return for a missing cipherSpec leaves
    // it as it was.
    if (!ok)
        alert = CMessage::AlertDecryptError;
    return ok;
}
