// The hello messages and the client's offer of TLS 1.3 tickets.

#include "common/tls/HelloMessages.h"

#include "common/crypto/CHashBase.h"
#include "common/crypto/CSecureSocketCredentials.h"
#include "common/crypto/HashFactory.h"
#include "common/crypto/SecureMemory.h"
#include "common/tls/CSecureSocket.h"
#include "common/tls/MessageKit.h"
#include "common/tls/SessionCaches.h"

#include <cstring>
#include <memory>

using namespace TlsMessageKit;

namespace
{
typedef CSecureSocketMessages M;

// Type numbers as they appear on the wire.
const unsigned kExtServerName = 0;
const unsigned kExtSupportedGroups = 10;
const unsigned kExtPointFormats = 11;
const unsigned kExtSignatureAlgorithms = 13;
const unsigned kExtPreSharedKey = 41;
const unsigned kExtSupportedVersions = 43;
const unsigned kExtCookie = 44;
const unsigned kExtPskModes = 45;
const unsigned kExtPostHandshakeAuth = 49;
const unsigned kExtKeyShare = 51;
const unsigned kExtRenegotiationInfo = 0xFF01;

// Travels in the suite list of a client hello but is no suite: CheckSuite refuses a server that
// selects it.
const unsigned short kRenegotiationScsv = 0x00FF;

// CheckSuite uses this in both directions, so a TLS 1.3 suite missing here would be refused under
// TLS 1.3 and accepted below it.
bool IsTls13Suite(unsigned code)
{
    return code == 0x1301 || code == 0x1302;
}

// The group a key pair is on; 0 without a key.
int GroupOf(const CKeyPair& key)
{
    return key.IsValid() ? M::CKeyShareParameters::NamedGroup::CurveToGroup(key.GetAlgorithmId()) : 0;
}

bool Lists(const CArray<unsigned short>& suites, unsigned code)
{
    for (unsigned k = 0; k < suites.count; ++k)
        if (suites.data[k] == code)
            return true;
    return false;
}

bool Offers(const CArray<int>& groups, int group)
{
    for (unsigned k = 0; k < groups.count; ++k)
        if (groups.data[k] == group)
            return true;
    return false;
}

// The length of a key_exchange on the group (RFC 8446 section 4.2.8.2): the u-coordinate on
// x25519 and x448, the uncompressed point (0x04, x, y) on the other curves; 0 for none.
unsigned ShareLength(int group)
{
    switch (group)
    {
    case 16:
        return 1 + 2 * 20;
    case 19:
        return 1 + 2 * 24;
    case 23:
        return 1 + 2 * 32;
    case 24:
        return 1 + 2 * 48;
    case 25:
        // 521 bits need 66 bytes for each coordinate, so a share on this group has 133 bytes.
        return 1 + 2 * 66;
    case 29:
        return 32;
    case 30:
        return 56;
    default:
        return 0;
    }
}

// 0 for a peer's share of a group with a curve that this side can use, else the alert that
// refuses it (RFC 8446 section 4.2.8): decode_error for a length the group's shares do not
// have; illegal_parameter for a point that is not on the curve or not uncompressed, and on
// x25519 and x448 for a u of small order, with which every shared secret is zero (RFC 7748
// section 6), found with a key of no use beyond that.
int ShareRefusal(const M::CKeyShareParameters& entry, CSecureSocketLogger& logger)
{
    const int group = entry.group.value;
    const int curve = entry.group.GetCurve();
    // Callers sort out groups without a curve first. For the groups listed in ShareLength a
    // passing length is at least 32, so the first byte read below exists.
    if (entry.keyExchange.count != ShareLength(group))
    {
        logger.LogError(
            CString("Key share of % bytes for group % refused").Arg(entry.keyExchange.count).Arg(group));
        return M::CMessage::AlertDecodeError;
    }
    CKeyPair peer;
    // Curves 1215 and 1216 are x25519 and x448, whose shares are a bare coordinate that may start
    // with any byte. On the other curves the first byte must be 4, the mark of an uncompressed
    // point.
    bool usable = (curve == 1215 || curve == 1216 || entry.keyExchange.data[0] == 4) &&
                  peer.Import(curve, entry.keyExchange) && peer.IsValid();
    if (usable && (curve == 1215 || curve == 1216))
    {
        CKeyPair probe;
        CByteArray secret;
        // What counts is whether the agreement succeeds. The secret is not used and is zeroed at
        // once.
        usable = probe.GenerateECC(curve) && probe.ComputeSharedSecret(entry.keyExchange, secret);
        SecureZero(secret);
    }
    if (!usable)
    {
        logger.LogError(CString("Key share for group % is no usable point of its curve").Arg(group));
        return M::CMessage::AlertIllegalParameter;
    }
    return 0;
}

// One KeyShareEntry of the key: its group, the point's 16-bit length and the point.
bool KeyShareEntry(const CKeyPair& key, CByteArray& out)
{
    // An x25519 key gives 36 bytes: group 29 in two, the length 32 in two, and the coordinate. A
    // key that is not valid has group 0 and fails here before out is changed.
    const int group = GroupOf(key);
    const CByteArray point = PublicPoint(key);
    if (group == 0 || point.count == 0 || point.count > 0xFFFF)
        return false;
    out.count = 0;
    Put16(out, unsigned(group));
    Put16(out, point.count);
    out.Append(point, 0);
    return true;
}
} // namespace

// ---- Compression methods and pre_shared_key ----

bool CSecureSocketMessages::CCompressionMethods::Write(CStream& out) const
{
    // The list may not be empty on the wire, so an empty one is written as a single method, 0,
    // which means no compression.
    if (count == 0)
        return out.WriteByte(1) && out.WriteByte(0);
    return Array<unsigned char, 255>::Write(out);
}

bool CSecureSocketMessages::SPreSharedKey::Write(CStream& out) const
{
    // The identity list adds 6 bytes to the identity, 2 for its length and 4 for the age; the
    // binder list adds 1. An identity of 100 bytes with a binder of 32 is written with the lengths
    // 106, 100, 33 and 32. The limits keep these sums within their 16-bit and 8-bit fields.
    if (identity.count > 0xFFFF - 6 || binder.count > 0xFF)
        return false;
    return out.WriteWord16(identity.count + 6) && out.WriteWord16(identity.count) &&
           (identity.count == 0 || out.WriteBytes(identity, identity.count)) &&
           out.WriteWord32(obfuscatedTicketAge) && out.WriteWord16(binder.count + 1) &&
           out.WriteByte((unsigned char)binder.count) &&
           (binder.count == 0 || out.WriteBytes(binder, binder.count));
}

bool CSecureSocketMessages::SPreSharedKey::Read(const CByteArray& value)
{
    CStream in(value, 0);
    in.SetThreadOwned(true);
    unsigned short identitiesLength = 0, bindersLength = 0;
    unsigned age = 0;
    // The list's length is read first but only used further down, to find where the binders begin.
    if (!in.ReadWord16(identitiesLength) || !Read16Vector(in, identity) || !in.ReadWord32(age))
        return false;
    obfuscatedTicketAge = age;
    // Further identities are skipped: only the first is offered for resumption.
    if (identitiesLength > identity.count + 6 && !in.Skip(identitiesLength - identity.count - 6))
        return false;
    // Only the first binder is read, the one that belongs to the first identity; binders after it
    // stay unread and are no error.
    return in.ReadWord16(bindersLength) && Read8Vector(in, binder);
}

// ---- ClientHello ----

CSecureSocketMessages::CClientHello::CClientHello(CSecureSocket* socket, CHandshakeProtocol* source,
                                                  bool newHandshake)
    : CMessage(socket, KindClientHello), CHandshakeProtocol(socket, TypeClientHello),
      extensions(socket ? &socket->cipherSpec : nullptr), m_newHandshake(newHandshake), m_schemeTaken(false)
{
    if (cipherSpec)
    {
        extensions.logger.logLevel = cipherSpec->GetLogLevel();
        // Starting values only: Write takes both from the state again, and Read replaces them with
        // what the peer sent.
        version = cipherSpec->version;
        sessionId = cipherSpec->sessionId;
        if (newHandshake)
        {
            // A hello that follows a retry request must skip this block. Its transcript already
            // starts with the message_hash, its key was generated on the group the server asked
            // for, and helloOffer holds the ticket to offer again.
            cipherSpec->ClearHandshakeHash();
            // Each handshake has keys of its own.
            cipherSpec->clientKeyShare.Clear();
            cipherSpec->keyShares.RemoveAll();
            cipherSpec->supportedGroups.count = 0;
            cipherSpec->helloOffer.Clear();
        }
    }
    // CheckPreSharedKey needs the received body byte for byte, since it recomputes the binder over
    // it.
    if (source)
        body = source->body;
}

// Supplies the ticket to offer and, for a first hello, turns the connection's state into the
// ticket's session. False means a full handshake. The caller must have checked cipherSpec.
bool CSecureSocketMessages::CClientHello::TakeTicket(SSessionTicket& ticket)
{
    CCipherSpec& s = *cipherSpec;
    if (!m_newHandshake)
    {
        // The second hello after a HelloRetryRequest offers the first one's ticket again, when
        // its hash is the one of the suite the server chose.
        if (s.helloOffer.ticket.count == 0 || !s.sessionResumption ||
            CCipherSuites::GetSuiteHashId(unsigned(s.helloOffer.retrySuite)) != s.GetSuiteHashId())
            return false;
        // The ticket's state is not assigned again: the first hello did that, and the store no
        // longer has the ticket.
        ticket.ticketAgeAdd = s.helloOffer.ticketAgeAdd;
        ticket.ticket = s.helloOffer.ticket;
        ticket.nonce = s.helloOffer.ticketNonce;
        return true;
    }
    // Tickets are filed by server name, so a connection without server_name has nothing to look
    // up.
    CByteArray serverName;
    if (!s.extensions.Get(kExtServerName, serverName, true))
        return false;
    // Each ticket is offered once: it leaves the store whether or not the server takes it.
    if (!::TakeTicket(ClientTicketStore(), serverName, ticket) || ticket.ticket.count == 0)
        return false;
    if (logger.At(1))
    {
        logger.Log(CString("Using sessionTicket:"));
        logger.LogHex(ticket.ticket);
    }
    // The ticket's session, with this handshake's own transcript, random, key share, session
    // id and offered suites.
    const CByteArray transcript = s.handshakeMessages.toByteArray();
    // These copies are needed because the assignment below resets the state, which empties the
    // transcript, the random, the session id and the verify data, and replaces the suites.
    const CByteArray clientRandom = s.clientRandom;
    const CByteArray ownSessionId = s.sessionId;
    const CArray<unsigned short> offered(s.cipherSuites.suites);
    // The renegotiation state is this connection's: the ticket's session was another one.
    const CByteArray clientVerify = s.clientVerifyData;
    const CByteArray serverVerify = s.serverVerifyData;
    const bool renegotiation = s.secureRenegotiation;
    // Brings in the version, suite and secrets of the ticket's session, from which the binder is
    // computed. The key share and the extensions survive because the assignment does not touch
    // them.
    s = ticket.cipherState;
    s.clientVerifyData = clientVerify;
    s.serverVerifyData = serverVerify;
    s.secureRenegotiation = renegotiation;
    s.handshakeMessages.Clear();
    s.handshakeMessages.WriteBytes(transcript);
    s.clientRandom = clientRandom;
    s.sessionId = ownSessionId;
    s.cipherSuites.suites = offered;
    // Kept for a possible second hello, which reads the ticket from here.
    s.helloOffer.ticketAgeAdd = ticket.ticketAgeAdd;
    s.helloOffer.ticket = ticket.ticket;
    s.helloOffer.ticketNonce = ticket.nonce;
    return true;
}

bool CSecureSocketMessages::CClientHello::Write(CStream& out)
{
    if (!cipherSpec)
        return false;
    CCipherSpec& s = *cipherSpec;
    version = s.version;
    const int offeredVersion = version.value;
    const bool tls13 = offeredVersion == 5;
    body.count = 0;
    CByteStream b(body);

    random.Generate();
    random.ToBytes(s.clientRandom);
    // TLS 1.3 has no use for the session id except that the server must echo it. It is kept in the
    // state, so a second hello repeats it and CheckSuite can compare the echo.
    if (tls13 && s.sessionId.count == 0)
        s.sessionId.Random(32, false);
    sessionId = s.sessionId;
    // Starts from an empty list, so that the suites do not pile up when the same object is written
    // twice.
    cipherSuites = Array<unsigned short, 65535>();
    cipherSuites.Append(s.cipherSuites.suites, 0);
    extensions.KeepSupported(s.extensions);
    CByteArray cookie;
    // A cookie gets into the state through ReadRetryRequest, and the second hello has to return
    // it.
    if (s.extensions.Get(kExtCookie, cookie, false))
        extensions.Set(kExtCookie, cookie, false);
    // Verify data from an earlier handshake makes this a renegotiation, which proves its link to
    // that handshake through the extension. A first handshake has nothing to prove and only
    // signals support with the pseudo suite, added unless the list already has it.
    if (s.clientVerifyData.count != 0)
        extensions.Set(kExtRenegotiationInfo, s.clientVerifyData, true);
    else if (s.cipherSuites.IndexOf(kRenegotiationScsv) < 0)
        cipherSuites.Append(kRenegotiationScsv, 1);

    // The version field of the hello stops at TLS 1.2, written as 4 here. TLS 1.3 is announced in
    // supported_versions below.
    const CProtocolVersion wire(tls13 ? 4 : offeredVersion);
    if (!wire.Write(b) || !random.Write(b) || !sessionId.Write(b) || !cipherSuites.Write(b) ||
        !compressionMethods.Write(b))
        return false;

    CByteArray value;
    const CArray<int> groups = CKeyShareParameters::NamedGroup::Offered();
    for (unsigned k = 0; k < groups.count; ++k)
        Put16(value, unsigned(groups.data[k]));
    extensions.Set(kExtSupportedGroups, value, true);
    extensions.Set(kExtPointFormats, "00", true);
    // signature_algorithms exists only from TLS 1.2 on.
    if (offeredVersion >= 4)
    {
        CSignatureSchemes schemes;
        value.count = 0;
        CByteStream schemeStream(value);
        schemes.Write(schemeStream, false);
        extensions.Set(kExtSignatureAlgorithms, value, true);
    }

    SSessionTicket ticket;
    bool resuming = false;
    // Stays 0 unless SetSessionResumption reports a binder length, which makes it the sign that a
    // ticket is really being offered.
    unsigned short binderLength = 0;
    if (tls13)
    {
        // Version codes in order of preference, from 0304 for TLS 1.3 downwards. The legacy
        // setting adds 0302 and 0301, which are TLS 1.1 and 1.0.
        extensions.Set(kExtSupportedVersions, IsLegacy() ? "0304030303020301" : "03040303", true);
        // After a retry request the key on the requested group is already there and is used.
        // Otherwise an x25519 key is made.
        if (!s.clientKeyShare.IsValid() && !s.clientKeyShare.GenerateECC(1215))
        {
            logger.LogError(CString("Client key share generation failed"));
            return false;
        }
        CByteArray entry;
        if (!KeyShareEntry(s.clientKeyShare, entry))
            return false;
        value.count = 0;
        // The client sends a list of shares, so the entry gets a length before it: 36 bytes of an
        // x25519 entry become 38, starting with 0x0024.
        Put16(value, entry.count);
        value.Append(entry, 0);
        extensions.Set(kExtKeyShare, value, false);
        // No post_handshake_auth: a CertificateRequest after the handshake closes the
        // connection, so offering it would be a promise this side does not keep.
        extensions.Set(kExtPskModes, "01", true);
        if (TakeTicket(ticket))
            s.SetSessionResumption(true, binderLength);
        resuming = binderLength != 0;
        // With the flag off, CServerHello::CheckPreSharedKey refuses a server that selects a
        // pre-shared key which was never offered.
        if (!resuming)
            s.sessionResumption = false;
    }
    // The offer outlives the ticket's session assignment above.
    s.helloOffer.version = offeredVersion;

    if (logger.At(4))
        extensions.debugExtensions();
    if (resuming)
    {
        SPreSharedKey psk;
        psk.obfuscatedTicketAge = ticket.ticketAgeAdd; // an age of 0
        psk.identity = ticket.ticket;
        // Zeros of the final length hold the binder's place, so that the length fields before it
        // are already right when the hash over them is made.
        psk.binder.Fill(0, binderLength);
        value.count = 0;
        CByteStream pskStream(value);
        if (!psk.Write(pskStream) || !extensions.Set(kExtPreSharedKey, value, false))
            return false;
        // pre_shared_key ends the body; its binder covers everything before it.
        if (!extensions.Write(b))
            return false;
        extensions.Clear();
        // Must come after the last write to the body: the binder is computed over the bytes before
        // it, and a later change to them would make the server's check fail.
        if (!s.ComputeClientHelloBinder(ticket, body))
        {
            logger.LogError(CString("Failed to compute binder"));
            return false;
        }
    }
    else if (extensions.entries.count != 0 && !extensions.Write(b))
        return false;
    return CHandshakeProtocol::Write(out);
}

// Picks the signature scheme for the server from the client's list, in the client's order: the
// first entry that the own key can serve wins. Needs the negotiated version, because the rules
// differ between TLS 1.3 and earlier. False when the extension is missing, nothing fits, or the
// server has no scheme of its own.
bool CSecureSocketMessages::CClientHello::ChooseScheme(bool tls13)
{
    CCipherSpec& s = *cipherSpec;
    CByteArray list;
    if (!extensions.Get(kExtSignatureAlgorithms, list, true))
        return false;
    const CSignatureScheme own = s.serverSignatureScheme;
    // Two bytes make one code, 04 03 giving 0x0403. A single byte left at the end is ignored.
    for (unsigned k = 0; k + 1 < list.count; k += 2)
    {
        const int code = int(list.data[k]) << 8 | list.data[k + 1];
        const CSignatureScheme scheme(code);
        if (!scheme.IsValid())
            logger.Log(CString("Unsupported scheme %").Arg(CodeText(unsigned(code))));
        // Up to TLS 1.2 an ECDSA scheme names the hash only, for a key on any curve.
        else if (own.value != 0 &&
                 (tls13 ? scheme.IsCompatible(own)
                        : scheme.GetKeyType() == own.GetKeyType() &&
                              scheme.GetRsaKeyKind() == own.GetRsaKeyKind()) &&
                 SchemeAllowed(code, tls13 ? 5 : 4))
        {
            logger.Log(CString("Using scheme %").Arg(CodeText(unsigned(code))));
            // Replaces the scheme that InitCiphers derived from the credentials, which served as
            // the measure for the entries above.
            s.serverSignatureScheme = scheme;
            return true;
        }
        else
            logger.Log(CString("Ignoring scheme %").Arg(CodeText(unsigned(code))));
    }
    return false;
}

// Takes the first share this side supports into clientKeyShare. A hello without the extension is
// no error here: the key stays empty, and CServerHello::Write refuses to go on without a group.
bool CSecureSocketMessages::CClientHello::ReadKeyShares()
{
    CCipherSpec& s = *cipherSpec;
    CByteArray value;
    if (!extensions.Get(kExtKeyShare, value, false))
        return true;
    logger.Log(CString("key_share"));
    // The list's own length must match exactly: a value of 38 bytes has to begin with 0x0024.
    // Testing for two bytes first keeps the subtraction from wrapping around.
    if (value.count < 2 || (unsigned(value.data[0]) << 8 | value.data[1]) != value.count - 2)
    {
        logger.LogError(CString("Invalid length of 'key_share'"));
        return Fail(CMessage::AlertDecodeError);
    }
    CStream in(CByteArray(value.data + 2, value.count - 2), 0);
    in.SetThreadOwned(true);
    while (!in.AtEnd())
    {
        CKeyShareParameters entry;
        if (!entry.Read(in))
            return Fail(CMessage::AlertDecodeError);
        // Once a share is held, the remaining entries are still parsed, so a malformed one further
        // back ends the handshake with decode_error all the same.
        if (!entry.IsSupported() || s.clientKeyShare.IsValid())
            continue;
        logger.Log(CString("Adding key share algorithm: %").Arg(CodeText(unsigned(entry.group.value))));
        // The share taken is checked before the ServerHello, which would answer it.
        const int refusal = ShareRefusal(entry, logger);
        if (refusal != 0)
            return Fail(refusal);
        s.keyShares.AddTail(entry);
        // This makes clientKeyShare valid, which stops the loop from taking another share.
        // ShareRefusal has already imported the same point, so the result is not asked for.
        s.SetPeerKeyShare(entry);
    }
    return true;
}

// Tries to resume from the client's ticket. It returns nothing because a failure is not fatal:
// each refusal leaves the state ready for a full handshake.
void CSecureSocketMessages::CClientHello::CheckPreSharedKey()
{
    CCipherSpec& s = *cipherSpec;
    CByteArray value;
    if (!extensions.Get(kExtPreSharedKey, value, false))
        return;
    SPreSharedKey psk;
    if (!psk.Read(value))
    {
        logger.LogError(CString("pre_shared_key reading failed"));
        return;
    }
    if (logger.At(1))
    {
        logger.Log(CString("preSharedKeyExtension.timestamp = %").Arg(unsigned(psk.obfuscatedTicketAge)));
        logger.Log(CString("preSharedKeyExtension.ticket = %").Arg(HexText(psk.identity)));
        logger.Log(CString("preSharedKeyExtension.binder = %").Arg(HexText(psk.binder)));
    }
    unsigned short suite = 0;
    SSessionTicket ticket;
    CByteArray secret;
    // The ticket itself yields the suite, the nonce and the resumption secret; the hello adds only
    // the age and the binder.
    if (!socket || !socket->DecryptTicket(psk.identity, suite, ticket.nonce, secret))
    {
        logger.LogError(CString("Session ticket decryption failed"));
        return;
    }
    ticket.ticketAgeAdd = psk.obfuscatedTicketAge;
    ticket.ticket = psk.identity;
    // Secret and suite must be in the state before the binder is computed, which works from them.
    s.SetResumptionMasterSecret(secret);
    SecureZero(secret);
    // The binder is made with the hash of the ticket's suite.
    s.cipherSuite = suite;
    // The binder is recomputed in a copy of the body. Both copies agree in the bytes before it, so
    // the comparison of the whole bodies comes down to the binder, and it takes constant time.
    CByteArray recomputed = body;
    bool accepted = false;
    if (!s.ComputeClientHelloBinder(ticket, recomputed))
        logger.LogError(CString("Failed to compute binder"));
    else if (!ConstantTimeEquals(recomputed, body) || s.cipherSuites.IndexOf(suite) < 0)
        logger.LogError(CString("Binder validation failed"));
    else
        accepted = true;
    if (!accepted)
    {
        // Takes back the suite and the secret set for the trial, so that a full handshake does not
        // start from the refused ticket's values.
        s.cipherSuite = 0;
        CByteArray none;
        s.SetResumptionMasterSecret(none);
        return;
    }
    unsigned short binderLength = 0;
    s.SetSessionResumption(true, binderLength);
    // The resumed session keeps its suite.
    s.cipherSuites.Clear();
    // With a single suite left in the list, the selection in CServerHello::Write has no other
    // candidate than the ticket's.
    s.cipherSuites.AddCipher(suite);
}

bool CSecureSocketMessages::CClientHello::Read(CStream& in)
{
    if (!cipherSpec)
        return Fail(CMessage::AlertInternalError);
    CCipherSpec& s = *cipherSpec;
    // Tested on its own so that a message too short for a version gets decode_error, while an
    // unknown version gets protocol_version.
    if (in.Count() < 2)
        return Fail(CMessage::AlertDecodeError);
    if (!version.Read(in))
        return Fail(CMessage::AlertProtocolVersion);
    if (!random.Read(in) || !sessionId.Read(in) || !cipherSuites.Read(in) || !compressionMethods.Read(in))
        return Fail(CMessage::AlertDecodeError);
    // The bounds of the vectors (RFC 8446 section 4.1.2, RFC 5246 section 7.4.1.2).
    if (sessionId.count > 32)
    {
        logger.LogError(CString("Session id of % bytes refused").Arg(sessionId.count));
        return Fail(CMessage::AlertDecodeError);
    }
    if (cipherSuites.count == 0 || compressionMethods.count == 0)
    {
        logger.LogError(
            CString(cipherSuites.count == 0 ? "No cipher suite offered" : "No compression method offered"));
        return Fail(CMessage::AlertDecodeError);
    }
    // The extensions are optional and a hello may end after the compression methods; bytes left
    // over after the extensions are refused.
    if (!in.AtEnd() && !extensions.Read(in))
        return Fail(CMessage::AlertDecodeError);
    if (!in.AtEnd())
        return Fail(CMessage::AlertDecodeError);
    if (!extensions.OneOfEachType())
        return Fail(CMessage::AlertIllegalParameter);
    // The binders cover everything before pre_shared_key (RFC 8446 section 4.2.11).
    for (unsigned k = 0; k + 1 < extensions.entries.count; ++k)
        if (extensions.entries.data[k].type == int(kExtPreSharedKey))
        {
            logger.LogError(CString("pre_shared_key is not the last extension"));
            return Fail(CMessage::AlertIllegalParameter);
        }
    if (logger.At(4))
    {
        CByteArray randomBytes;
        random.ToBytes(randomBytes);
        CByteArray sessionBytes, suiteBytes, methodBytes;
        sessionId.ToByteArray(sessionBytes);
        CByteStream suiteStream(suiteBytes);
        cipherSuites.Write(suiteStream);
        compressionMethods.ToByteArray(methodBytes);
        logger.Log(CString("Version            : %").Arg(version.value));
        logger.Log(CString("random             : %").Arg(HexText(randomBytes)));
        logger.Log(CString("sessionId          : %").Arg(HexText(sessionBytes)));
        logger.Log(CString("cipherSuites       : %").Arg(HexText(suiteBytes)));
        logger.Log(CString("compressionMethods : %").Arg(HexText(methodBytes)));
        logger.Log(CString("Extensions:"));
        extensions.debugExtensions();
    }

    // From here on the shared state is filled from the hello. The structural checks above come
    // first, so a malformed message does not get its values into it.
    random.ToBytes(s.clientRandom);
    // For now the version of the hello's own field; it is raised to 5 below when the client lists
    // TLS 1.3.
    s.version = version.value;
    s.serverRandom.count = 0;
    CCipherSuites offered;
    offered.suites.Append(cipherSuites, 0);
    // The state's list now holds the client's suites, and CServerHello::Write selects from them.
    s.cipherSuites = offered;

    // The version first, so that the scheme is chosen by the rules of the version it serves.
    bool tls13 = false;
    CByteArray versions;
    // The list is consulted only when the version field says TLS 1.2, as a TLS 1.3 client must
    // write it. Only 0x0304 has an effect; without it the field's version stands.
    if (version.value == 4 && extensions.Get(kExtSupportedVersions, versions, true))
    {
        for (unsigned k = 0; k + 1 < versions.count; k += 2)
        {
            const unsigned code = unsigned(versions.data[k]) << 8 | versions.data[k + 1];
            if (code == 0x0304)
            {
                if (logger.At(4))
                    logger.Log(CString("Client supports TLS 1.3"));
                version = 5;
                s.version = 5;
                tls13 = true;
                break;
            }
            if (logger.At(4))
                logger.Log(CString("Skip version: %").Arg(CodeText(code)));
        }
    }
    s.helloOffer.version = version.value;
    // A miss does not end the handshake here: up to TLS 1.2 the scheme from InitCiphers stays in
    // force, and TLS 1.3 refuses further down.
    m_schemeTaken = ChooseScheme(tls13);

    CByteArray groups;
    if (extensions.Get(kExtSupportedGroups, groups, true))
        for (unsigned k = 0; k + 1 < groups.count; k += 2)
        {
            const int group = int(groups.data[k]) << 8 | groups.data[k + 1];
            // Groups without a known curve are dropped, so what is kept has a curve on this side.
            if (CKeyShareParameters::NamedGroup::GroupToCurve(group) != 0)
                s.supportedGroups.Append(group, 1);
        }

    if (!tls13)
    {
        CByteArray renegotiation;
        const bool signalled = extensions.Get(kExtRenegotiationInfo, renegotiation, true);
        // On the first handshake either signal is enough to note support. Once support is noted, a
        // further hello must carry the client's verify data of the previous handshake in the
        // extension; the pseudo suite no longer suffices.
        if (!s.secureRenegotiation)
        {
            if (signalled || Lists(cipherSuites, kRenegotiationScsv))
                s.secureRenegotiation = true;
        }
        else if (!signalled || !ConstantTimeEquals(renegotiation, s.clientVerifyData))
        {
            logger.LogError(CString("Invalid client_verify_info"));
            return Fail(CMessage::AlertHandshakeFailure);
        }
        if (logger.At(1))
            logger.Log(CString("Secure renegotiation IS %supported")
                           .Arg(CString(s.secureRenegotiation ? "" : "NOT ")));
        s.extensions.Intersect(extensions);
        if (logger.At(4))
        {
            logger.Log(CString("Extensions from client:"));
            extensions.debugExtensions();
            if (s.extensions.entries.count != 0)
            {
                logger.Log(CString("Acceptec extensions:"));
                s.extensions.debugExtensions();
            }
        }
        return true;
    }

    if (!m_schemeTaken)
    {
        logger.LogError(CString("signature_algorithm not set"));
        CByteArray present;
        // The alert tells the two causes apart: handshake_failure when the list is there but
        // nothing in it fits, missing_extension when the client sent no list.
        return Fail(extensions.Get(kExtSignatureAlgorithms, present, false)
                        ? CMessage::AlertHandshakeFailure
                        : CMessage::AlertMissingExtension);
    }
    s.sessionId.count = 0;
    // Stored because CServerHello::Write sends the state's session id, and a TLS 1.3 client
    // expects its own back.
    sessionId.ToByteArray(s.sessionId);
    // TLS 1.3 has no renegotiation, and with the flag left on CServerHello::Write would add
    // renegotiation_info.
    s.secureRenegotiation = false;
    if (!ReadKeyShares())
        return false;
    CByteArray present;
    if (extensions.Get(kExtPostHandshakeAuth, present, false))
    {
        if (logger.At(4))
            logger.Log(CString("Client supports 'post-client authentication'"));
        s.postHandshakeAuth = true;
    }
    // Comes last because it may cut the suite list down to the ticket's suite and needs the suites
    // and the random of this hello in place.
    CheckPreSharedKey();
    return true;
}

// ---- ServerHello ----

const unsigned char CSecureSocketMessages::CServerHello::kRetryRandom[32] = {
    0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C, 0x02, 0x1E, 0x65, 0xB8, 0x91,
    0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB, 0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};
// Write puts one of the two marks over the last 8 bytes of the random when it answers below TLS
// 1.3, and Read looks for them at the same place.
const unsigned char CSecureSocketMessages::CServerHello::kDowngradeTls12[8] = {0x44, 0x4F, 0x57, 0x4E,
                                                                               0x47, 0x52, 0x44, 0x01};
const unsigned char CSecureSocketMessages::CServerHello::kDowngradeTls11[8] = {0x44, 0x4F, 0x57, 0x4E,
                                                                               0x47, 0x52, 0x44, 0x00};

CSecureSocketMessages::CServerHello::CServerHello(CSecureSocket* socket)
    : CMessage(socket, KindServerHello), CHandshakeProtocol(socket, TypeServerHello), cipherSuite(0),
      compressionMethod(0), extensions(socket ? &socket->cipherSpec : nullptr)
{
    if (cipherSpec)
        extensions.logger.logLevel = cipherSpec->GetLogLevel();
}

bool CSecureSocketMessages::CServerHello::Write(CStream& out)
{
    if (!cipherSpec)
        return false;
    CCipherSpec& s = *cipherSpec;
    version = s.version;
    const bool tls13 = version.value == 5;
    random.Generate();
    // This server's highest version is TLS 1.3: a lower one is marked (RFC 8446 section 4.1.3).
    if (!tls13 && random.randomBytes.count == 28)
        std::memcpy(random.randomBytes.data + 20, version.value == 4 ? kDowngradeTls12 : kDowngradeTls11, 8);
    // Copied after the mark is set, so the state holds the random exactly as it is sent. Offset 20
    // of the 28-byte part is offset 24 of the whole 32 bytes, where the client's Read compares.
    random.ToBytes(s.serverRandom);
    sessionId = s.sessionId;

    // Has to precede SetCipherSuite, which empties the list. 0 means that no suite in it suits the
    // version.
    cipherSuite = s.cipherSuites.Select(version.value);
    if (cipherSuite == 0)
    {
        logger.LogError(CString("Can't agree ciphersuite"));
        return Fail(CMessage::AlertHandshakeFailure);
    }
    s.SetCipherSuite(cipherSuite);
    if (logger.At(1))
        logger.Log(CString("Selected cipherSuite = %").Arg(s.GetCipherSuiteName()));

    extensions.KeepSupported(s.extensions);
    if (tls13)
    {
        extensions.Set(kExtSupportedVersions, "0304", false);
        // The group of the client's share that was taken, which need not be its first entry.
        const int group = GroupOf(s.clientKeyShare);
        if (group == 0)
        {
            logger.LogError(CString("Unsupported keyShare algorithm?"));
            return Fail(CMessage::AlertHandshakeFailure);
        }
        CByteArray entry;
        // The server's key goes on the same curve as the client's share, since two keys on
        // different curves have no shared secret.
        if (!s.serverKeyShare.GenerateECC(CKeyShareParameters::NamedGroup::GroupToCurve(group)) ||
            !KeyShareEntry(s.serverKeyShare, entry))
        {
            logger.LogError(CString("Server exchange key generation failed?"));
            return Fail(CMessage::AlertInternalError);
        }
        // The server answers with one bare entry, without the list length that the client's
        // extension has.
        extensions.Set(kExtKeyShare, entry, false);
        // The value is the index of the accepted identity, 0, as only the first one is ever
        // examined. The flag was set when the hello's binder matched.
        if (s.sessionResumption)
            extensions.Set(kExtPreSharedKey, "0000", false);
    }

    body.count = 0;
    CByteStream b(body);
    // As in the client hello, the field says TLS 1.2 and the 0304 in supported_versions gives the
    // real version.
    const CProtocolVersion wire(tls13 ? 4 : version.value);
    if (!wire.Write(b) || !random.Write(b) || !sessionId.Write(b) || !b.WriteWord16(cipherSuite) ||
        !b.WriteByte(0))
        return false;
    if (s.secureRenegotiation)
    {
        CByteArray value;
        // A first handshake sends the extension empty. A renegotiation sends both sides' verify
        // data, client first: 12 and 12 bytes make 24 from TLS 1.0 to 1.2.
        if (s.serverVerifyData.count != 0)
        {
            value = s.clientVerifyData;
            value.Append(s.serverVerifyData, 0);
        }
        extensions.Set(kExtRenegotiationInfo, value, true);
    }
    if (extensions.entries.count != 0)
    {
        if (!extensions.Write(b))
            return false;
        if (logger.At(4))
            extensions.debugExtensions();
    }
    return CHandshakeProtocol::Write(out);
}

// Prepares the state for a second client hello: a key on the group asked for, the cookie to
// return, and the transcript restarted. The suite is only noted and SetCipherSuite not called, so
// the offered list is still there for that hello and for the check of its answer.
bool CSecureSocketMessages::CServerHello::ReadRetryRequest()
{
    CCipherSpec& s = *cipherSpec;
    logger.Log(CString("ServerHello -> HelloRetryRequest"));
    kind = KindHelloRetryRequest;
    if (!CheckSuite())
        return false;
    CByteArray value, cookie;
    const bool hasCookie = extensions.Get(kExtCookie, cookie, false);
    // key_share may be missing only when there is a cookie; a request with neither gives group 0
    // and is refused.
    if (extensions.Get(kExtKeyShare, value, false) || !hasCookie)
    {
        // A group this side offered, and not the one of the share it already sent.
        const int group = value.count == 2 ? int(value.data[0]) << 8 | value.data[1] : 0;
        const int curve = CKeyShareParameters::NamedGroup::GroupToCurve(group);
        // Asking for the group already sent would change nothing, so it is refused. GenerateECC
        // replaces the old key, and the second hello finds the new one valid and sends it.
        if (curve == 0 || !Offers(CKeyShareParameters::NamedGroup::Offered(), group) ||
            group == GroupOf(s.clientKeyShare) || !s.clientKeyShare.GenerateECC(curve))
        {
            s.clientKeyShare.Clear();
            logger.LogError(CString("Failed to negotiate key share parameters"));
            return Fail(CMessage::AlertIllegalParameter);
        }
    }
    // A retry request with only a cookie keeps the share (RFC 8446 section 4.1.4).
    if (hasCookie)
        s.extensions.Set(kExtCookie, cookie, true);
    // The first hello becomes its message_hash (RFC 8446 section 4.4.1); the retry request
    // itself follows once it has been read.
    std::unique_ptr<CHashBase> hash(CreateHashFunction(unsigned(CCipherSuites::GetSuiteHashId(cipherSuite))));
    if (!hash)
        return Fail(CMessage::AlertIllegalParameter);
    // Must be taken before the transcript is cleared, since it stands in for the first hello from
    // now on.
    const CByteArray digest = hash->Compute(s.handshakeMessages.toByteArray());
    s.ClearHandshakeHash();
    AddToTranscript(TypeMessageHash, digest);
    // Binds the server to this suite: CheckSuite refuses a ServerHello that names another, and the
    // second hello offers the ticket again only if the hashes agree.
    s.helloOffer.retrySuite = cipherSuite;
    return true;
}

bool CSecureSocketMessages::CServerHello::CheckSuite()
{
    CCipherSpec& s = *cipherSpec;
    const bool tls13 = version.value == 5;
    // The suite must have been offered and must belong to the version: 0x1301 under TLS 1.2 is
    // refused just as an older suite is under TLS 1.3. After a retry request it must also be the
    // suite named there.
    const bool fits = cipherSuite != kRenegotiationScsv && s.cipherSuites.IndexOf(cipherSuite) >= 0 &&
                      IsTls13Suite(cipherSuite) == tls13 &&
                      (version.value >= 4 || !CCipherSuites::NeedsTls12(cipherSuite)) &&
                      (s.helloOffer.retrySuite == 0 || s.helloOffer.retrySuite == cipherSuite);
    if (!fits)
    {
        if (logger.At(1))
            logger.LogError(CString("Non-supported cipherSpec introduced: %").Arg(unsigned(cipherSuite)));
        return Fail(CMessage::AlertIllegalParameter);
    }
    CByteArray echoed;
    sessionId.ToByteArray(echoed);
    // Below TLS 1.3 a different id is normal, because the server may assign one for a new session.
    if (tls13 && echoed != s.sessionId)
    {
        logger.LogError(CString("Session id not echoed"));
        return Fail(CMessage::AlertIllegalParameter);
    }
    return true;
}

bool CSecureSocketMessages::CServerHello::ReadServerKeyShare()
{
    CCipherSpec& s = *cipherSpec;
    CByteArray value;
    // A missing share is not refused at this point.
    if (!extensions.Get(kExtKeyShare, value, false))
        return true;
    CStream in(value, 0);
    in.SetThreadOwned(true);
    CKeyShareParameters entry;
    if (!entry.Read(in) || !in.AtEnd())
        return Fail(CMessage::AlertDecodeError);
    const int curve = entry.group.GetCurve();
    if (curve == 0)
    {
        logger.LogError(CString("Unsupported curve type: %").Arg(entry.group.value));
        return Fail(CMessage::AlertIllegalParameter);
    }
    // The share must be on the group of the key this side holds now, which after a retry request
    // is the second one; otherwise no shared secret can be computed.
    if (entry.group.value != GroupOf(s.clientKeyShare))
    {
        logger.LogError(CString("Key share group % was not offered").Arg(entry.group.value));
        return Fail(CMessage::AlertIllegalParameter);
    }
    const int refusal = ShareRefusal(entry, logger);
    // A wrong length keeps its own alert; every other refusal ends in illegal_parameter below.
    if (refusal == AlertDecodeError)
        return Fail(refusal);
    if (refusal != 0 || !s.serverKeyShare.Import(curve, entry.keyExchange) || !s.serverKeyShare.IsValid())
    {
        logger.LogError(CString("Failed to set server key exchange key: %").Arg(curve));
        // Clearing makes the validity test that follows fail, even if an earlier key was held.
        s.serverKeyShare.Clear();
    }
    if (!s.serverKeyShare.IsValid())
    {
        logger.LogError(CString("Error while reading server key_share"));
        return Fail(CMessage::AlertIllegalParameter);
    }
    return true;
}

bool CSecureSocketMessages::CServerHello::CheckPreSharedKey()
{
    CCipherSpec& s = *cipherSpec;
    CByteArray value;
    // Without the extension the server has declined the ticket, which is allowed.
    if (!extensions.Get(kExtPreSharedKey, value, false))
        return true;
    // Identity 0 of the one offered, under a suite of the ticket's hash.
    const bool fits = s.sessionResumption && value.count == 2 && value.data[0] == 0 && value.data[1] == 0 &&
                      CCipherSuites::GetSuiteHashId(cipherSuite) == s.GetSuiteHashId();
    if (!fits)
    {
        logger.LogError(CString("pre_shared_key does not answer the offer"));
        return Fail(CMessage::AlertIllegalParameter);
    }
    return true;
}

// On a first handshake the extension merely notes that the server supports secure renegotiation.
// On a later one it must be present and hold exactly the verify data of both sides from the
// previous handshake, in the order in which CServerHello::Write puts them.
bool CSecureSocketMessages::CServerHello::CheckRenegotiation()
{
    CCipherSpec& s = *cipherSpec;
    CByteArray value;
    const bool present = extensions.Get(kExtRenegotiationInfo, value, true);
    if (s.clientVerifyData.count == 0)
    {
        if (present)
            s.secureRenegotiation = true;
    }
    else
    {
        if (!present)
        {
            logger.LogError(CString("Missing renegotiation_info"));
            return Fail(CMessage::AlertHandshakeFailure);
        }
        CByteArray expected = s.clientVerifyData;
        expected.Append(s.serverVerifyData, 0);
        if (!ConstantTimeEquals(value, expected))
        {
            logger.LogError(CString("Invalid renegotiaiton data"));
            return Fail(CMessage::AlertHandshakeFailure);
        }
    }
    if (logger.At(1))
        logger.Log(
            CString("Secure renegotiation IS %supported").Arg(CString(s.secureRenegotiation ? "" : "NOT ")));
    return true;
}

bool CSecureSocketMessages::CServerHello::Read(CStream& in)
{
    if (!cipherSpec)
        return Fail(CMessage::AlertInternalError);
    CCipherSpec& s = *cipherSpec;
    if (in.Count() < 2)
        return Fail(CMessage::AlertDecodeError);
    if (!version.Read(in))
        return Fail(CMessage::AlertProtocolVersion);
    unsigned short suite = 0;
    if (!random.Read(in) || !sessionId.Read(in) || !in.ReadWord16(suite) || !in.ReadByte(compressionMethod))
        return Fail(CMessage::AlertDecodeError);
    cipherSuite = suite;
    s.version = version.value;
    if (!in.AtEnd() && !extensions.Read(in))
        return Fail(CMessage::AlertDecodeError);
    if (!in.AtEnd())
        return Fail(CMessage::AlertDecodeError);
    if (!extensions.OneOfEachType())
        return Fail(CMessage::AlertIllegalParameter);
    if (logger.At(4))
    {
        logger.Log(CString("Version: %").Arg(version.value));
        logger.Log(CString("Extensions:"));
        extensions.debugExtensions();
    }
    // The client offers only method 0, so any other choice is refused.
    if (compressionMethod != 0)
    {
        logger.LogError(CString("Compression method % refused").Arg(unsigned(compressionMethod)));
        return Fail(CMessage::AlertIllegalParameter);
    }

    CByteArray supported;
    // The version field cannot say TLS 1.3; it takes exactly the two bytes 3 and 4 here. Other
    // contents leave the field's version in place.
    if (extensions.Get(kExtSupportedVersions, supported, false) && supported.count == 2 &&
        supported.data[0] == 3 && supported.data[1] == 4)
    {
        logger.Log(CString("Server supports TLS 1.3"));
        version = 5;
        s.version = 5;
    }
    // The version the client hello noted is the upper limit: after an offer of TLS 1.2, an answer
    // that selects TLS 1.3 gives 5 against 4 and ends with protocol_version.
    const int offered = s.helloOffer.version;
    if (!CProtocolVersion::IsEnabled(version.value) || version.value > offered)
    {
        logger.LogError(CString("Server version % outside the versions offered").Arg(version.value));
        return Fail(CMessage::AlertProtocolVersion);
    }
    CByteArray randomBytes;
    random.ToBytes(randomBytes);
    // A retry request has the form of a ServerHello and is known by this fixed random alone. It
    // leaves here, before the random and the suite are stored.
    if (version.value == 5 && std::memcmp(randomBytes.data, kRetryRandom, 32) == 0)
        return ReadRetryRequest();

    if (version.value < 5)
    {
        // A server that also speaks a higher version marks a lower answer (RFC 8446 section
        // 4.1.3); a client that offered TLS 1.2 at most knows only the mark below TLS 1.2.
        const unsigned char* tail = randomBytes.data + 24;
        const bool mark12 = std::memcmp(tail, kDowngradeTls12, 8) == 0;
        const bool mark11 = std::memcmp(tail, kDowngradeTls11, 8) == 0;
        // An offer of TLS 1.3 answered with TLS 1.2 and either mark is refused. An offer of TLS
        // 1.2 answered with TLS 1.2 passes even with the lower mark, because nothing was lowered.
        if ((offered == 5 && (mark12 || mark11)) || (offered == 4 && version.value <= 3 && mark11))
        {
            logger.LogError(CString("Downgrade marker in the server random"));
            return Fail(CMessage::AlertIllegalParameter);
        }
        if (!CheckRenegotiation())
            return false;
    }
    if (!CheckSuite())
        return false;
    // Must run before SetCipherSuite: CheckPreSharedKey compares the chosen suite's hash with that
    // of the state's suite, which until then is still the ticket's.
    if (version.value == 5 && (!ReadServerKeyShare() || !CheckPreSharedKey()))
        return false;
    s.SetCipherSuite(cipherSuite);
    if (logger.At(1))
        logger.Log(CString("Selected cipherSuite = %").Arg(s.GetCipherSuiteName()));
    s.serverRandom = randomBytes;
    s.sessionId.count = 0;
    // Below TLS 1.3 this is the id the server assigned, and CStoredSession takes it from the
    // state. Under TLS 1.3 CheckSuite has shown it to be the one already there.
    sessionId.ToByteArray(s.sessionId);
    if (logger.At(4))
    {
        logger.Log(CString("Version            : %").Arg(version.value));
        logger.Log(CString("random             : %").Arg(HexText(randomBytes)));
        logger.Log(CString("sessionId          : %").Arg(HexText(s.sessionId)));
        logger.Log(CString("cipherSuite        : %").Arg(CodeText(cipherSuite)));
        logger.Log(CString("compressionMethod  : %").Arg(unsigned(compressionMethod)));
        logger.Log(CString("Extensions:"));
        extensions.debugExtensions();
    }
    return true;
}

// ---- EncryptedExtensions ----

CSecureSocketMessages::CEncryptedExtensions::CEncryptedExtensions(CSecureSocket* socket)
    : CMessage(socket, KindEncryptedExtensions), CHandshakeProtocol(socket, TypeEncryptedExtensions)
{
}

bool CSecureSocketMessages::CEncryptedExtensions::Write(CStream& out)
{
    // The length goes into 16 bits, so a longer list could not be written correctly.
    if (extensionBytes.count > 0xFFFF)
        return false;
    body.count = 0;
    Put16(body, extensionBytes.count);
    body.Append(extensionBytes, 0);
    return CHandshakeProtocol::Write(out);
}

bool CSecureSocketMessages::CEncryptedExtensions::Read(CStream& in)
{
    // The length must cover the body exactly: two zero bytes are a valid empty list, and one byte
    // after them is a decode_error.
    if (!Read16Vector(in, extensionBytes) || !in.AtEnd())
        return Fail(CMessage::AlertDecodeError);
    // The entries are checked but kept as raw bytes. The result is the alert to send, or 0 when
    // nothing is wrong.
    const int refusal = CExtensions::CheckEntries(extensionBytes, logger);
    return refusal == 0 || Fail(refusal);
}
