#include "common/base/CDateTime.h"
#include "common/tls/CMessage.h"
#include "common/tls/CSecureSocket.h"
#include "common/tls/HandshakeMessages.h"
#include "tests/base/LogCapture.h"
#include "tests/tls/TlsTestKit.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

typedef CSecureSocketMessages M;

namespace
{
CByteArray Written(const std::function<bool(CStream&)>& write, bool* ok = nullptr)
{
    CByteArray bytes;
    CStream out(&bytes, 0);
    const bool result = write(out);
    if (ok)
        *ok = result;
    return bytes;
}

std::string Transcript(const CSecureSocket& socket)
{
    return ToHex(socket.cipherSpec.handshakeMessages.toByteArray());
}

// One message read from the bytes by a reader on the socket.
std::unique_ptr<M::CMessage> ReadOne(CSecureSocket& socket, const CByteArray& bytes, int* alert = nullptr)
{
    M::CHandshakeProtocol reader(&socket, M::CHandshakeProtocol::TypeNone);
    CStream in(bytes, 0);
    std::unique_ptr<M::CMessage> message(reader.ReadMessage(in));
    if (alert)
        *alert = reader.GetAlert();
    return message;
}
} // namespace

TEST(TlsMessageTest, KindAndAlertNames)
{
    const char* kinds[] = {"none",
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
                           "keyUpdate"};
    for (int k = 0; k < M::CMessage::KindCount; ++k)
        EXPECT_STREQ(M::CMessage::GetKindName(k), kinds[k]);
    EXPECT_STREQ(M::CMessage::GetKindName(18), "unknown");
    EXPECT_STREQ(M::CMessage::GetKindName(-1), "unknown");

    const std::pair<int, const char*> named[] = {{0, "close_notify"},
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
                                                 {120, "no_application_protocol"}};
    int namedCount = 0;
    for (int code = -1; code <= 256; ++code)
    {
        const char* expected = "UNKNOWN REASON?";
        for (const auto& n : named)
            if (n.first == code)
                expected = n.second;
        EXPECT_STREQ(M::GetAlertName(code), expected) << code;
        namedCount += std::string(expected) != "UNKNOWN REASON?";
    }
    EXPECT_EQ(namedCount, 32);
}

TEST(TlsMessageTest, VectorsWriteTheirPrefixAndRefuseWhatItCannotState)
{
    EXPECT_EQ(ToHex(Written([](CStream& out) { return M::Array<unsigned char, 255>().Write(out); })), "00");
    EXPECT_EQ(ToHex(Written([](CStream& out) { return M::Array<unsigned char, 65535>().Write(out); })),
              "0000");
    M::Array<unsigned short, 65535> suites;
    suites.Append(0x1301, 1).Append(0xC02F, 1);
    EXPECT_EQ(ToHex(Written([&](CStream& out) { return suites.Write(out); })), "00041301c02f");
    M::Array<unsigned char, 16777215> certificate(Hex("0a0b0c"));
    EXPECT_EQ(ToHex(Written([&](CStream& out) { return certificate.Write(out); })), "0000030a0b0c");

    // A count the prefix cannot state is refused and nothing is written.
    M::Array<unsigned char, 255> tooLong(Bytes(256, 1));
    bool ok = true;
    EXPECT_EQ(Written([&](CStream& out) { return tooLong.Write(out); }, &ok).count, 0u);
    EXPECT_FALSE(ok);
    M::Array<unsigned char, 255> full(Bytes(255, 1));
    EXPECT_EQ(Written([&](CStream& out) { return full.Write(out); }, &ok).count, 256u);
    EXPECT_TRUE(ok);
    M::Array<unsigned short, 65535> manySuites;
    manySuites.Append(1, 32768);
    EXPECT_EQ(Written([&](CStream& out) { return manySuites.Write(out); }, &ok).count, 0u);
    EXPECT_FALSE(ok);

    // Conversions.
    CByteArray back;
    EXPECT_TRUE(certificate.ToByteArray(back));
    EXPECT_EQ(ToHex(back), "0a0b0c");
    M::Array<unsigned char, 65535> wider(full);
    EXPECT_EQ(wider.count, 255u);
    wider = Hex("01");
    EXPECT_EQ(wider.count, 1u);
    wider.Clear();
    EXPECT_TRUE(wider.IsEmpty());
}

struct SVectorRead
{
    const char* input;
    int kind; // 1: one-byte prefix, 2: two-byte, 3: three-byte, 16: two-byte of 16-bit values
    bool ok;
    const char* content;
    unsigned left;
};

class TlsVectorReadTest : public testing::TestWithParam<SVectorRead>
{
};

TEST_P(TlsVectorReadTest, ReadsExactlyItsDataOrFails)
{
    const SVectorRead& c = GetParam();
    CStream in(Hex(c.input), 0);
    std::string content;
    bool ok = false;
    switch (c.kind)
    {
    case 1:
    {
        M::Array<unsigned char, 255> v;
        ok = v.Read(in);
        content = ToHex(CByteArray(v.data, v.count));
        break;
    }
    case 2:
    {
        M::Array<unsigned char, 65535> v;
        ok = v.Read(in);
        content = ToHex(CByteArray(v.data, v.count));
        break;
    }
    case 3:
    {
        M::Array<unsigned char, 16777215> v;
        ok = v.Read(in);
        content = ToHex(CByteArray(v.data, v.count));
        break;
    }
    default:
    {
        M::Array<unsigned short, 65535> v;
        ok = v.Read(in);
        for (unsigned k = 0; k < v.count; ++k)
        {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%04x", unsigned(v.data[k]));
            content += hex;
        }
        break;
    }
    }
    EXPECT_EQ(ok, c.ok);
    if (c.ok)
    {
        EXPECT_EQ(content, c.content);
        EXPECT_EQ(in.Count(), c.left);
    }
    else
        EXPECT_EQ(content, "");
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, TlsVectorReadTest,
    testing::Values(SVectorRead{"03aabbcc", 1, true, "aabbcc", 0},
                    SVectorRead{"02aabbcc", 1, true, "aabb", 1}, SVectorRead{"00", 1, true, "", 0},
                    // Five announced, three there: the read fails instead of inventing zeros.
                    SVectorRead{"05aabbcc", 1, false, "", 0}, SVectorRead{"", 1, false, "", 0},
                    SVectorRead{"0003aabbcc", 2, true, "aabbcc", 0},
                    SVectorRead{"0004aabbcc", 2, false, "", 0}, SVectorRead{"00", 2, false, "", 0},
                    SVectorRead{"000002aabb", 3, true, "aabb", 0}, SVectorRead{"0000", 3, false, "", 0},
                    SVectorRead{"000003aabb", 3, false, "", 0},
                    SVectorRead{"00041301c02f", 16, true, "1301c02f", 0},
                    SVectorRead{"00031301c0", 16, false, "", 0},
                    SVectorRead{"0004130100", 16, false, "", 0}));

TEST(TlsMessageTest, HeaderWriteAndTheTranscriptRule)
{
    CSecureSocket socket;
    socket.cipherSpec.version = 4;
    struct SCase
    {
        unsigned type;
        int version;
        bool entersTranscript;
    } cases[] = {{0, 4, false}, {1, 4, true},  {2, 5, true},  {4, 4, true},  {4, 3, true},  {4, 5, false},
                 {8, 5, true},  {11, 5, true}, {14, 4, true}, {20, 5, true}, {24, 5, false}};
    for (const SCase& c : cases)
    {
        socket.cipherSpec.version = c.version;
        socket.cipherSpec.handshakeMessages.Clear();
        M::CHandshakeProtocol message(&socket, c.type);
        message.body = Hex("0102");
        bool ok = false;
        const CByteArray bytes = Written([&](CStream& out) { return message.Write(out); }, &ok);
        EXPECT_TRUE(ok);
        CByteArray expected;
        expected.Append((unsigned char)c.type, 1);
        expected.Append(Hex("0000020102"), 0);
        EXPECT_EQ(ToHex(bytes), ToHex(expected));
        EXPECT_EQ(Transcript(socket), c.entersTranscript ? ToHex(expected) : "")
            << c.type << " " << c.version;
    }

    // No type: nothing written.
    M::CHandshakeProtocol none(&socket, M::CHandshakeProtocol::TypeNone);
    bool ok = true;
    EXPECT_EQ(Written([&](CStream& out) { return none.Write(out); }, &ok).count, 0u);
    EXPECT_FALSE(ok);
    // No socket: written, but there is no transcript to add to.
    M::CHandshakeProtocol bare(nullptr, 14);
    EXPECT_EQ(ToHex(Written([&](CStream& out) { return bare.Write(out); }, &ok)), "0e000000");
    EXPECT_TRUE(ok);
    EXPECT_FALSE(bare.AddToTranscript(14, CByteArray()));
}

TEST(TlsMessageTest, ReadMessageSplitsTypesAndKeepsTheTranscriptOfWhatParsed)
{
    CSecureSocket socket(nullptr, false);
    socket.cipherSpec.version = 4;
    socket.cipherSpec.handshakeMessages.WriteBytes(Hex("ff00000100"));
    // A ClientHello starts a new transcript; every message that parses follows it, a
    // HelloRequest never enters.
    const CByteArray clientHello = Hex("01000029" // a TLS 1.2 ClientHello: one suite, no extensions
                                       "0303"
                                       "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
                                       "00"
                                       "0002c02f"
                                       "0100");
    CByteArray flight = clientHello;
    flight.Append(Hex("00000002aabb"             // HelloRequest with a body, ignored
                      "0b000003000000"           // Certificate without certificates
                      "0e00000101"               // ServerHelloDone with a body, ignored
                      "04000008000003840002cafe" // NewSessionTicket: enters before TLS 1.3
                      "1400000c000102030405060708090a0b"),
                  0);
    CStream in(flight, 0);
    M::CHandshakeProtocol reader(&socket, M::CHandshakeProtocol::TypeNone);
    const int kinds[] = {M::CMessage::KindClientHello,   M::CMessage::KindHelloRequest,
                         M::CMessage::KindCertificate,   M::CMessage::KindServerHelloDone,
                         M::CMessage::KindSessionTicket, M::CMessage::KindFinished};
    const unsigned types[] = {1, 0, 11, 14, 4, 20};
    for (int k = 0; k < 6; ++k)
    {
        std::unique_ptr<M::CMessage> message(reader.ReadMessage(in));
        ASSERT_TRUE(message) << k;
        EXPECT_EQ(message->GetKind(), kinds[k]);
        EXPECT_EQ(message->GetContentType(), 22);
        auto* handshake = dynamic_cast<M::CHandshakeProtocol*>(message.get());
        ASSERT_TRUE(handshake);
        EXPECT_EQ(handshake->type, types[k]);
        EXPECT_EQ(reader.type, types[k]);
        EXPECT_EQ(reader.GetAlert(), 0);
    }
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(Transcript(socket), ToHex(clientHello) +
                                      "0b000003000000"
                                      "0e00000101"
                                      "04000008000003840002cafe"
                                      "1400000c000102030405060708090a0b");

    // Under TLS 1.3 a NewSessionTicket stays out.
    socket.cipherSpec.version = 5;
    socket.cipherSpec.handshakeMessages.Clear();
    ASSERT_TRUE(ReadOne(socket, Hex("0400000f00000e1000000000000002cafe0000")));
    EXPECT_EQ(Transcript(socket), "");
}

TEST(TlsMessageTest, ReadMessageRefusesShortLongAndUnknownInput)
{
    CLogCapture capture;
    CSecureSocket socket;
    socket.cipherSpec.version = 4;
    struct SCase
    {
        const char* input;
        int alert;
        bool cutShort;
    } cases[] = {
        {"", 50, true},
        {"0b0000", 50, true},
        // Ten bytes announced, six there.
        {"0b00000a010203040506", 50, true},
        // Over the bound, whatever follows.
        {"0b040001", 50, false},
        {"0bffffff00", 50, false},
        // KeyUpdate exists only from TLS 1.3 on.
        {"1800000101", 10, false},
        {"0300000100", 10, false},
        {"fe00000100", 10, false},
    };
    for (const SCase& c : cases)
    {
        M::CHandshakeProtocol reader(&socket, M::CHandshakeProtocol::TypeNone);
        CStream in(Hex(c.input), 0);
        EXPECT_FALSE(reader.ReadMessage(in)) << c.input;
        EXPECT_EQ(reader.GetAlert(), c.alert) << c.input;
        if (c.cutShort)
        {
            EXPECT_EQ(in.GetPosition(), 0u) << "a short message is left for more data";
        }
    }
    EXPECT_EQ(Transcript(socket), "");
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Unknown handshake message received: 24"));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Unknown handshake message received: 3"));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Unknown handshake message received: 254"));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Handshake message of 262145 bytes refused"));

    // The largest body taken (a HelloRequest, whose body is not looked at).
    CByteArray largest = Hex("00040000");
    largest.Append((unsigned char)0, M::CHandshakeProtocol::kMaxBodyLength);
    EXPECT_TRUE(ReadOne(socket, largest));
}

TEST(TlsMessageTest, KeyUpdateUnderTls13)
{
    CSecureSocket socket;
    socket.cipherSpec.version = 5;
    struct SCase
    {
        const char* input;
        int alert;
        int request;
    } cases[] = {{"1800000100", 0, 0},
                 {"1800000101", 0, 1},
                 {"1800000102", 47, 0},
                 {"18000000", 50, 0},
                 {"180000020100", 50, 0}};
    for (const SCase& c : cases)
    {
        int alert = -1;
        std::unique_ptr<M::CMessage> message = ReadOne(socket, Hex(c.input), &alert);
        EXPECT_EQ(alert, c.alert) << c.input;
        EXPECT_EQ(bool(message), c.alert == 0) << c.input;
        if (!message)
            continue;
        EXPECT_EQ(message->GetKind(), M::CMessage::KindKeyUpdate);
        EXPECT_STREQ(message->GetKindName(), "keyUpdate");
        EXPECT_EQ(static_cast<M::CKeyUpdate*>(message.get())->requestUpdate, c.request);
    }
    M::CKeyUpdate answer(&socket, M::CKeyUpdate::UpdateRequested);
    CByteArray bytes;
    ASSERT_TRUE(answer.Serialize(bytes));
    EXPECT_EQ(ToHex(bytes), "1800000101");
    EXPECT_EQ(Transcript(socket), "");
}

TEST(TlsMessageTest, HelloRandomHasTheClockAndFreshBytes)
{
    M::SHelloRandom a, b;
    const long long before = CurrentDateTimeUtc().ToEpochSeconds();
    a.Generate();
    b.Generate();
    const long long after = CurrentDateTimeUtc().ToEpochSeconds();
    EXPECT_GE((long long)a.gmtUnixTime, before);
    EXPECT_LE((long long)a.gmtUnixTime, after);
    EXPECT_EQ(a.randomBytes.count, 28u);
    EXPECT_NE(ToHex(a.randomBytes), ToHex(b.randomBytes));

    CByteArray wire;
    {
        CStream out(&wire, 0);
        ASSERT_TRUE(a.Write(out));
    }
    CByteArray form;
    a.ToBytes(form);
    EXPECT_EQ(ToHex(wire), ToHex(form));
    ASSERT_EQ(form.count, 32u);

    M::SHelloRandom read;
    CStream in(wire, 0);
    ASSERT_TRUE(read.Read(in));
    EXPECT_EQ(read.gmtUnixTime, a.gmtUnixTime);
    EXPECT_EQ(ToHex(read.randomBytes), ToHex(a.randomBytes));
    M::SHelloRandom copy(read), assigned;
    assigned = copy;
    CByteArray again;
    assigned.ToBytes(again);
    EXPECT_EQ(ToHex(again), ToHex(form));

    M::SHelloRandom shortRandom;
    CStream cut(CByteArray(wire.data, 31), 0);
    EXPECT_FALSE(shortRandom.Read(cut));
    EXPECT_FALSE(shortRandom.FromBytes(CByteArray(wire.data, 31)));
    CByteArray nothing;
    CStream out(&nothing, 0);
    EXPECT_FALSE(shortRandom.Write(out));
    EXPECT_EQ(nothing.count, 0u);
}
