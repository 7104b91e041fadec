#include "common/tls/CMessage.h"

#include "common/base/CDateTime.h"
#include "common/tls/CSecureSocket.h"

namespace
{
const char* const kKindNames[] = {
    "none",
    "alert",
    "helloRequest",
    "clientHello",
    "serverHello",
    "helloRetryRequest",
    "certificate",
    "certRequest",
    "certVerify",
    "serverHelloDone",
    "serverKeyExchange",
    "clientKeyExchange",
    "sessionTicket",
    "finished",
    "changeCipherSpec",
    "applicationData",
    "encryptedExtensions",
    "keyUpdate",
};
static_assert(sizeof kKindNames / sizeof kKindNames[0] == CSecureSocketMessages::CMessage::KindCount,
              "one name per kind");

struct SAlertName
{
    int code;
    const char* name;
};

const SAlertName kAlertNames[] = {
    {0, "close_notify"},
    {10, "unexpected_message"},
    {20, "bad_record_mac"},
    {21, "decryption_failed_RESERVED"},
    {22, "record_overflow"},
    {30, "decompression_failure"},
    {40, "handshake_failure"},
    {41, "no_certificate_RESERVED"},
    {42, "bad_certificate"},
    {43, "unsupported_certificate"},
    {44, "certificate_revoked"},
    {45, "certificate_expired"},
    {46, "certificate_unknown"},
    {47, "illegal_parameter"},
    {48, "unknown_ca"},
    {49, "access_denied"},
    {50, "decode_error"},
    {51, "decrypt_error"},
    {60, "export_restriction_RESERVED"},
    {70, "protocol_version"},
    {71, "insufficient_security"},
    {80, "internal_error"},
    {86, "inappropriate_fallback"},
    {90, "user_canceled"},
    {100, "no_renegotiation"},
    {109, "missing_extension"},
    {110, "unsupported_extension"},
    {112, "unrecognized_name"},
    {113, "bad_certificate_status_response"},
    {115, "unknown_psk_identity"},
    {116, "certificate_required"},
    {120, "no_application_protocol"},
};

// The 121 descriptions 0..120, built once: a name or null.
struct SAlertTable
{
    SAlertTable()
    {
        for (const SAlertName& a : kAlertNames)
            names[a.code] = a.name;
    }
    const char* names[121] = {};
};
} // namespace

const char* CSecureSocketMessages::GetAlertName(int description)
{
    static const SAlertTable table;
    if (description < 0 || description > 120 || !table.names[description])
        return "UNKNOWN REASON?";
    return table.names[description];
}

// ---- CMessage ----

CSecureSocketMessages::CMessage::CMessage(CSecureSocket* socket, int messageKind)
    : logger(socket ? &socket->cipherSpec : nullptr), kind(messageKind)
{
    if (socket)
        logger.logLevel = socket->cipherSpec.GetLogLevel();
}

CSecureSocketMessages::CMessage::~CMessage()
{
    logger.cipherState = nullptr;
}

bool CSecureSocketMessages::CMessage::Serialize(CByteArray& out)
{
    out.count = 0;
    CStream stream(&out, 0);
    stream.SetThreadOwned(true);
    return Write(stream);
}

const char* CSecureSocketMessages::CMessage::GetKindName(int messageKind)
{
    if (messageKind < 0 || messageKind >= KindCount)
        return "unknown";
    return kKindNames[messageKind];
}

// ---- CHandshakeProtocol ----

CSecureSocketMessages::CHandshakeProtocol::CHandshakeProtocol(CSecureSocket* owner, unsigned handshakeType)
    : socket(owner), cipherSpec(owner ? &owner->cipherSpec : nullptr), type(handshakeType), alert(0)
{
}

CSecureSocketMessages::CHandshakeProtocol::~CHandshakeProtocol()
{
    socket = nullptr;
    cipherSpec = nullptr;
}

bool CSecureSocketMessages::CHandshakeProtocol::EntersTranscript(unsigned messageType) const
{
    switch (messageType)
    {
    case TypeHelloRequest:
    case TypeKeyUpdate:
        return false;
    case TypeNewSessionTicket:
        return cipherSpec && cipherSpec->version.value < 5;
    default:
        return true;
    }
}

bool CSecureSocketMessages::CHandshakeProtocol::AddToTranscript(unsigned messageType,
                                                                const CByteArray& messageBody)
{
    if (!cipherSpec || messageBody.count > 0xFFFFFF)
        return false;
    CStream& transcript = cipherSpec->handshakeMessages;
    transcript.WriteByte((unsigned char)messageType);
    transcript.WriteWord24(messageBody.count);
    if (messageBody.count)
        transcript.WriteBytes(messageBody, messageBody.count);
    return true;
}

bool CSecureSocketMessages::CHandshakeProtocol::Write(CStream& out)
{
    if (type >= TypeNone || body.count > 0xFFFFFF)
        return false;
    out.WriteByte((unsigned char)type);
    out.WriteWord24(body.count);
    if (body.count)
        out.WriteBytes(body, body.count);
    if (EntersTranscript(type))
        AddToTranscript(type, body);
    return true;
}

// ---- SHelloRandom ----

void CSecureSocketMessages::SHelloRandom::Generate()
{
    gmtUnixTime = std::uint32_t(CurrentDateTimeUtc().ToEpochSeconds());
    randomBytes.Random(28, false);
}

bool CSecureSocketMessages::SHelloRandom::Read(CStream& in)
{
    unsigned char bytes[32];
    if (!in.ReadBytes(bytes, 32))
        return false;
    return FromBytes(CByteArray(bytes, 32));
}

bool CSecureSocketMessages::SHelloRandom::Write(CStream& out) const
{
    if (randomBytes.count != 28)
        return false;
    out.WriteWord32(gmtUnixTime);
    return out.WriteBytes(randomBytes, 28);
}

void CSecureSocketMessages::SHelloRandom::ToBytes(CByteArray& out) const
{
    out.count = 0;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.Append((unsigned char)(gmtUnixTime >> shift), 1);
    out.Append(randomBytes, 0);
}

bool CSecureSocketMessages::SHelloRandom::FromBytes(const CByteArray& bytes)
{
    if (bytes.count != 32)
        return false;
    gmtUnixTime = std::uint32_t(bytes.data[0]) << 24 | std::uint32_t(bytes.data[1]) << 16 |
                  std::uint32_t(bytes.data[2]) << 8 | bytes.data[3];
    randomBytes = CByteArray(bytes.data + 4, 28);
    return true;
}

// ---- KeyUpdate ----

CSecureSocketMessages::CKeyUpdate::CKeyUpdate(CSecureSocket* socket, unsigned char request)
    : CMessage(socket, KindKeyUpdate), CHandshakeProtocol(socket, TypeKeyUpdate), requestUpdate(request)
{
}

bool CSecureSocketMessages::CKeyUpdate::Write(CStream& out)
{
    body = CByteArray(&requestUpdate, 1);
    return CHandshakeProtocol::Write(out);
}

bool CSecureSocketMessages::CKeyUpdate::Read(CStream& in)
{
    if (in.Count() != 1)
        return Fail(AlertDecodeError);
    const unsigned char value = in.ReadByte();
    if (value != UpdateNotRequested && value != UpdateRequested)
        return Fail(AlertIllegalParameter);
    requestUpdate = value;
    return true;
}
