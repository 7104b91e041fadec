// The record layer and the secure socket's byte operations over a local socket pair: framing,
// joining and sharing of handshake messages, the bounds, refused input with its alert, and the
// application data each way.

#include "common/base/CSocketClient.h"
#include "tests/base/LogCapture.h"
#include "tests/tls/SocketPairKit.h"
#include "tests/tls/TlsTestKit.h"

#include <gtest/gtest.h>

typedef CSecureSocketMessages M;

namespace
{
const CByteArray kHelloRequest = Hex("00000000");

// The kind of the next message; 0 when none came.
int NextKind(CSecureSocket& socket)
{
    std::unique_ptr<M::CMessage> message(socket.READ_MSG());
    return message ? message->GetKind() : 0;
}

// What a read that gives no message answers with: an alert, kReadClosed, or 0.
int ReadAlert(CSecureSocket& socket)
{
    std::unique_ptr<M::CMessage> message(socket.READ_MSG());
    return message ? 1000 + message->GetKind() : socket.GetReadAlert();
}

std::string Received(CSocket& socket, int n)
{
    std::string out(size_t(n), '\0');
    const int r = socket.ReceiveBytes(&out[0], n);
    return r < 0 ? std::string("-1") : out.substr(0, size_t(r));
}
} // namespace

TEST(TlsRecordLayerTest, TwoMessagesInOneRecordAreReadOneAfterTheOther)
{
    SSocketPair pair;
    pair.socket->cipherSpec.version = 4;
    ASSERT_TRUE(pair.Send(pair.Record(22, kHelloRequest + Hex("0e000000"), false)));
    EXPECT_EQ(M::CMessage::KindHelloRequest, NextKind(*pair.socket));
    // The second comes from what the first record left, with nothing more on the connection.
    EXPECT_EQ(M::CMessage::KindServerHelloDone, NextKind(*pair.socket));
    EXPECT_EQ(0, NextKind(*pair.socket));
}

TEST(TlsRecordLayerTest, MessageSpanningRecordsIsJoined)
{
    SSocketPair pair;
    pair.socket->cipherSpec.version = 4;
    ASSERT_TRUE(pair.Send(pair.Record(22, Hex("0e00"), false)));
    ASSERT_TRUE(pair.Send(pair.Record(22, Hex("00"), false)));
    ASSERT_TRUE(pair.Send(pair.Record(22, Hex("00"), false)));
    EXPECT_EQ(M::CMessage::KindServerHelloDone, NextKind(*pair.socket));
}

TEST(TlsRecordLayerTest, ProtectedFragmentsAreJoinedUnderTls13)
{
    SSocketPair pair;
    ASSERT_TRUE(pair.Keyed(5));
    ASSERT_TRUE(pair.Send(pair.Record(22, Hex("1800"), true)));
    ASSERT_TRUE(pair.Send(pair.Record(22, Hex("000100"), true)));
    EXPECT_EQ(M::CMessage::KindKeyUpdate, NextKind(*pair.socket));
}

namespace
{
// Refused input and the alert it is answered with.
struct SRecordRefusal
{
    const char* name;
    int version;         // 5 keyed as TLS 1.3, 4 plain
    const char* records; // hex; with version 5 each "|"-separated part is one protected record
    int alert;
};

class TlsRecordRefusalTest : public testing::TestWithParam<SRecordRefusal>
{
};
} // namespace

TEST_P(TlsRecordRefusalTest, AnsweredWithItsAlert)
{
    const SRecordRefusal& c = GetParam();
    CLogCapture capture;
    SSocketPair pair;
    if (c.version == 5)
    {
        ASSERT_TRUE(pair.Keyed(5));
        std::string all = c.records;
        for (size_t start = 0; start <= all.size();)
        {
            size_t end = all.find('|', start);
            if (end == std::string::npos)
                end = all.size();
            const std::string part = all.substr(start, end - start);
            // "t:hex" a protected record of inner type t; "raw:hex" bytes as they are.
            if (part.rfind("raw:", 0) == 0)
                pair.Send(Hex(part.substr(4)));
            else
                pair.Send(pair.Record(std::stoi(part.substr(0, 2)), Hex(part.substr(3)), true));
            start = end + 1;
        }
    }
    else
    {
        pair.socket->cipherSpec.version = 4;
        pair.Send(Hex(c.records));
    }
    EXPECT_EQ(c.alert, ReadAlert(*pair.socket));
}

INSTANTIATE_TEST_SUITE_P(
    Records, TlsRecordRefusalTest,
    testing::Values(
        // Another record type between the fragments of a handshake message.
        SRecordRefusal{"AlertBetweenFragments", 4,
                       "16030300020e00"
                       "15030300020100",
                       10},
        SRecordRefusal{"DataBetweenProtectedFragments", 5, "22:0e00|23:41", 10},
        // Over 2^14 bytes of plaintext, and over the protected bound.
        SRecordRefusal{"PlainOverflow", 4, "1603034001", 22},
        SRecordRefusal{"ProtectedOverflow", 5, "raw:1703034101", 22},
        // A plain server's greeting is no TLS record: the connection ends at once.
        SRecordRefusal{"SmtpGreeting", 4, "3232302073657276657220726561647920534d54500d0a",
                       CSecureSocket::kReadClosed},
        // Keys change after KeyUpdate: it must end its record.
        SRecordRefusal{"KeyUpdateOffBoundary", 5, "22:1800000100000000", 10},
        // change_cipher_spec is never protected under TLS 1.3 and comes only during the handshake.
        SRecordRefusal{"CcsAfterHandshake", 5, "raw:140303000101", 10},
        SRecordRefusal{"PlainRecordUnderKeys", 5, "raw:160303000400000000", 10},
        SRecordRefusal{"BadMac", 5, "raw:1703030015000102030405060708090a0b0c0d0e0f1011121314", 20},
        SRecordRefusal{"OnlyPadding", 5, "00:", 10},
        SRecordRefusal{"ShortAlert", 4,
                       "1503030001"
                       "02",
                       50},
        SRecordRefusal{"BadCcsByte", 4, "140303000102", 10},
        // A handshake fragment is never empty, alone or between the fragments of a message.
        SRecordRefusal{"EmptyHandshake", 4, "1603030000", 50},
        SRecordRefusal{"EmptyHandshakeBetweenFragments", 4,
                       "16030300020e00"
                       "1603030000",
                       50},
        SRecordRefusal{"EmptyProtectedHandshake", 5, "22:", 10},
        SRecordRefusal{"EmptyProtectedHandshakeBetweenFragments", 5, "22:0e00|22:", 10},
        SRecordRefusal{"UnknownHandshakeType", 4,
                       "1603030004"
                       "63000000",
                       10}),
    [](const testing::TestParamInfo<SRecordRefusal>& info) { return std::string(info.param.name); });

TEST(TlsRecordLayerTest, ProtectedPlaintextOverTheBoundIsRefused)
{
    SSocketPair pair;
    ASSERT_TRUE(pair.Keyed(5));
    CByteArray big;
    big.Fill('x', 16385);
    ASSERT_TRUE(pair.Send(pair.Record(23, big, true)));
    EXPECT_EQ(22, ReadAlert(*pair.socket));
}

TEST(TlsRecordLayerTest, Tls13PaddingAndInnerTypeAreStripped)
{
    SSocketPair pair;
    ASSERT_TRUE(pair.Keyed(5));
    CByteArray plain = Text("hello");
    plain.Append((unsigned char)23, 1);
    plain.Append((unsigned char)0, 100);
    CByteArray body;
    ASSERT_TRUE(pair.peerSpec.EncryptRecord(23, plain, body));
    CByteArray record = Hex("170303");
    record.Append((unsigned char)(body.count >> 8), 1);
    record.Append((unsigned char)body.count, 1);
    record.Append(body, 0);
    ASSERT_TRUE(pair.Send(record));
    ASSERT_TRUE(pair.Send(pair.Record(23, Text("abcd"), true)));
    EXPECT_EQ("hello", Received(*pair.socket, 5));
    EXPECT_EQ("abcd", Received(*pair.socket, 4));
}

TEST(TlsRecordLayerTest, HeaderInTwoPartsIsReadOnceWhole)
{
    SSocketPair pair;
    pair.socket->cipherSpec.version = 4;
    const CByteArray record = pair.Record(22, kHelloRequest, false);
    ASSERT_TRUE(pair.Send(CByteArray(record.data, 3)));
    EXPECT_EQ(0, ReadAlert(*pair.socket));
    ASSERT_TRUE(pair.Send(CByteArray(record.data + 3, record.count - 3)));
    EXPECT_EQ(M::CMessage::KindHelloRequest, NextKind(*pair.socket));
}

TEST(TlsRecordLayerTest, PushedBackBytesComeFirst)
{
    SSocketPair pair;
    ASSERT_TRUE(pair.socket->PushRaw(Bytes(20, 1)));
    M::CRecordProtocol record(pair.socket.get());
    record.PushBack(Bytes(10, 2));
    CByteArray out;
    ASSERT_TRUE(record.Receive(out, 30));
    EXPECT_EQ(ToHex(Bytes(10, 2) + Bytes(20, 1)), ToHex(out));
}

// A record body may be 65535 bytes long: what is pushed back is never lost, beyond the ring's
// first size too.
TEST(TlsRecordLayerTest, PushBackOfALongPartialRecordLosesNothing)
{
    SSocketPair pair;
    ASSERT_TRUE(pair.socket->PushRaw(Bytes(16000, 3)));
    M::CRecordProtocol record(pair.socket.get());
    record.PushBack(Bytes(40000, 4));
    CByteArray out;
    ASSERT_TRUE(record.Receive(out, 56000));
    EXPECT_EQ(ToHex(Bytes(40000, 4) + Bytes(16000, 3)), ToHex(out));
}

TEST(TlsRecordLayerTest, SendBytesCutsAt16384)
{
    SSocketPair pair;
    pair.socket->cipherSpec.version = 4;
    const CByteArray data = Bytes(40000, 5);
    ASSERT_EQ(40000, pair.socket->SendBytes(reinterpret_cast<const char*>(data.data), 40000));
    CByteArray all;
    for (unsigned expected : {16384u, 16384u, 7232u})
    {
        int type = 0;
        CByteArray content;
        ASSERT_TRUE(pair.TakeRecord(type, content, false));
        EXPECT_EQ(23, type);
        EXPECT_EQ(expected, content.count);
        all.Append(content, 0);
    }
    EXPECT_EQ(ToHex(data), ToHex(all));
    EXPECT_EQ(0, pair.socket->SendBytes("", 0));
    EXPECT_EQ(0u, pair.Take(1, 100).count);
}

TEST(TlsRecordLayerTest, RecordVersionFollowsTheProtocol)
{
    for (int version : {1, 2, 3, 4, 5})
    {
        SSocketPair pair;
        pair.socket->cipherSpec.version = version;
        ASSERT_EQ(1, pair.socket->SendBytes("x", 1));
        const CByteArray header = pair.Take(5);
        ASSERT_EQ(5u, header.count);
        EXPECT_EQ(3, header.data[1]);
        EXPECT_EQ(version >= 4 ? 3 : version - 1, header.data[2]) << version;
    }
}

TEST(TlsRecordLayerTest, ReceiveGivesWhatIsAskedAndKeepsTheRest)
{
    SSocketPair pair;
    ASSERT_TRUE(pair.Keyed(5));
    ASSERT_TRUE(pair.Send(pair.Record(23, Text("abcdef"), true)));
    ASSERT_TRUE(pair.Send(pair.Record(23, Text("ghijkl"), true)));
    EXPECT_EQ("abcdefghij", Received(*pair.socket, 10));
    EXPECT_EQ("kl", Received(*pair.socket, 10));
}

// Warnings are passed over; close_notify ends the connection after the bytes before it.
TEST(TlsRecordLayerTest, WarningsSkippedAndCloseNotifyKeepsTheBytes)
{
    SSocketPair pair;
    ASSERT_TRUE(pair.Keyed(5));
    ASSERT_TRUE(pair.Send(pair.Record(23, Text("abc"), true)));
    ASSERT_TRUE(pair.Send(pair.Record(21, Hex("0164"), true)));
    ASSERT_TRUE(pair.Send(pair.Record(23, Text("def"), true)));
    ASSERT_TRUE(pair.Send(pair.Record(21, Hex("0100"), true)));
    EXPECT_EQ("abcdef", Received(*pair.socket, 100));
    EXPECT_EQ("-1", Received(*pair.socket, 100));
    EXPECT_FALSE(pair.socket->GetStatus());
}

TEST(TlsRecordLayerTest, TcpCloseMidRecordGivesTheDecodedBytesThenMinusOne)
{
    SSocketPair pair;
    ASSERT_TRUE(pair.Keyed(5));
    ASSERT_TRUE(pair.Send(pair.Record(23, Text("hello"), true)));
    const CByteArray second = pair.Record(23, Text("lost"), true);
    ASSERT_TRUE(pair.Send(CByteArray(second.data, 8)));
    pair.ClosePeer();
    EXPECT_EQ("hello", Received(*pair.socket, 100));
    EXPECT_EQ("-1", Received(*pair.socket, 100));
}

TEST(TlsRecordLayerTest, BadRecordMacClosesWithItsAlert)
{
    SSocketPair pair;
    ASSERT_TRUE(pair.Keyed(5));
    CByteArray record = pair.Record(23, Text("hello"), true);
    record.data[7] ^= 1;
    ASSERT_TRUE(pair.Send(record));
    EXPECT_EQ("-1", Received(*pair.socket, 5));
    int type = 0;
    CByteArray content;
    ASSERT_TRUE(pair.TakeRecord(type, content, true));
    EXPECT_EQ(21, type);
    EXPECT_EQ("0214", ToHex(content));
}

TEST(TlsRecordLayerTest, HelloRequestGetsAWarningNoRenegotiation)
{
    SSocketPair pair;
    ASSERT_TRUE(pair.Keyed(4));
    ASSERT_TRUE(pair.Send(pair.Record(22, kHelloRequest, true)));
    ASSERT_TRUE(pair.Send(pair.Record(23, Text("on"), true)));
    EXPECT_EQ("on", Received(*pair.socket, 2));
    int type = 0;
    CByteArray content;
    ASSERT_TRUE(pair.TakeRecord(type, content, true));
    EXPECT_EQ(21, type);
    EXPECT_EQ("0164", ToHex(content));
    EXPECT_TRUE(pair.socket->GetStatus());
}

namespace
{
struct SAfterHandshake
{
    const char* name;
    int version;
    const char* message;
    bool kept; // the connection stays
};

class TlsAfterHandshakeTest : public testing::TestWithParam<SAfterHandshake>
{
};
} // namespace

// Handshake messages after the handshake: a TLS 1.3 ticket is taken, the others refused with
// unexpected_message and the connection closed.
TEST_P(TlsAfterHandshakeTest, TakenOrRefused)
{
    const SAfterHandshake& c = GetParam();
    SSocketPair pair;
    ASSERT_TRUE(pair.Keyed(c.version));
    ASSERT_TRUE(pair.Send(pair.Record(22, Hex(c.message), true)));
    EXPECT_EQ(c.kept, pair.socket->ProcessRecord());
    EXPECT_EQ(c.kept, pair.socket->GetStatus());
    if (!c.kept)
    {
        int type = 0;
        CByteArray content;
        ASSERT_TRUE(pair.TakeRecord(type, content, true));
        EXPECT_EQ(21, type);
        EXPECT_EQ("020a", ToHex(content));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, TlsAfterHandshakeTest,
    testing::Values(SAfterHandshake{"Tls12Ticket", 4, "0400000a00000384000401020304", false},
                    SAfterHandshake{"Tls13Ticket", 5, "040000110000038400000001000004010203040000", true},
                    SAfterHandshake{"Tls13CertificateRequest", 5, "0d00000b000008000d000400020403", false},
                    SAfterHandshake{"Tls13ServerHelloDone", 5, "0e000000", false},
                    SAfterHandshake{"Tls13HelloRequest", 5, "00000000", false}),
    [](const testing::TestParamInfo<SAfterHandshake>& info) { return std::string(info.param.name); });

// KeyUpdate: the reader moves on; asked to, the writer answers once and moves on too.
TEST(TlsRecordLayerTest, KeyUpdateMovesBothDirections)
{
    SSocketPair pair;
    ASSERT_TRUE(pair.Keyed(5));
    ASSERT_TRUE(pair.Send(pair.Record(22, Hex("1800000101"), true)));
    ASSERT_TRUE(pair.peerSpec.UpdateApplicationTrafficSecret(false));
    ASSERT_TRUE(pair.peerSpec.WriterCipherSet(false));
    ASSERT_TRUE(pair.Send(pair.Record(23, Text("new keys"), true)));
    EXPECT_EQ("new keys", Received(*pair.socket, 8));
    int type = 0;
    CByteArray content;
    ASSERT_TRUE(pair.TakeRecord(type, content, true));
    EXPECT_EQ(22, type);
    EXPECT_EQ("1800000100", ToHex(content));
    ASSERT_TRUE(pair.peerSpec.UpdateApplicationTrafficSecret(true));
    ASSERT_TRUE(pair.peerSpec.ReaderCipherSet(false));
    ASSERT_EQ(5, pair.socket->SendBytes("after", 5));
    ASSERT_TRUE(pair.TakeRecord(type, content, true));
    EXPECT_EQ(23, type);
    EXPECT_EQ("after", std::string(reinterpret_cast<const char*>(content.data), content.count));
}

TEST(TlsRecordLayerTest, DeletingSendsNothingAndCloseSessionOneAlert)
{
    {
        SSocketPair pair;
        ASSERT_TRUE(pair.Keyed(5));
        pair.socket.reset();
        EXPECT_EQ(0u, pair.Take(1, 200).count);
    }
    SSocketPair pair;
    ASSERT_TRUE(pair.Keyed(5));
    pair.socket->CloseSession();
    int type = 0;
    CByteArray content;
    ASSERT_TRUE(pair.TakeRecord(type, content, true));
    EXPECT_EQ(21, type);
    EXPECT_EQ("0100", ToHex(content));
}

// Under TLS 1.3 an alert before the keys is a plain alert record; once they exist it travels
// protected as application data.
TEST(TlsRecordLayerTest, AlertPlainBeforeKeysProtectedAfter)
{
    SSocketPair plain;
    plain.socket->cipherSpec.version = 5;
    ASSERT_TRUE(plain.socket->SendAlert(40));
    EXPECT_EQ("15030300020228", ToHex(plain.Take(7)));
    SSocketPair keyed;
    ASSERT_TRUE(keyed.Keyed(5));
    ASSERT_TRUE(keyed.socket->SendAlert(40));
    const CByteArray header = keyed.Take(5);
    EXPECT_EQ("170303", ToHex(CByteArray(header.data, 3)));
}

// Record and data dumps (levels 3 and 2) only with the hex dumps switched on.
TEST(TlsRecordLayerTest, DumpsOnlyWithHexDumpsOn)
{
    CLogCapture capture;
    CSecureSocket::SetTlsLogLevel(3);
    for (bool dumps : {false, true})
    {
        CSocketClient::SetHexDumps(dumps);
        CLogCapture::ClearTexts();
        SSocketPair pair;
        pair.socket->cipherSpec.SetLogLevel(3);
        pair.socket->logger.logLevel = 3;
        pair.socket->cipherSpec.version = 4;
        ASSERT_TRUE(pair.Send(pair.Record(23, Text("secretdata"), false)));
        EXPECT_EQ("secretdata", Received(*pair.socket, 10));
        EXPECT_EQ(dumps, CLogCapture::Count("Receive:") > 0) << dumps;
        EXPECT_EQ(dumps, CLogCapture::Count("READ:") > 0) << dumps;
    }
    CSocketClient::SetHexDumps(false);
    CSecureSocket::SetTlsLogLevel(0);
}

namespace
{
class CPairedClient : public CPairedSocket
{
public:
    using CPairedSocket::CPairedSocket;
    bool ValidateServerCertificates(const CArray<CByteArray>&, int& alert) override
    {
        alert = 0;
        return true;
    }
};
} // namespace

// A TLS 1.2 answer to our TLS 1.3 hello that carries the downgrade mark: refused with
// illegal_parameter, and the client goes on to a retry at TLS 1.2 (which offers the fallback
// signal; here the pair has no host to connect to again).
TEST(TlsRecordLayerTest, DowngradeMarkIsRefusedThenFallenBackFrom)
{
    CLogCapture capture;
    CSecureSocket::SetTlsLogLevel(1);
    SSocketPair pair;
    pair.socket.reset();
    int fds[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
    pair.ClosePeer();
    pair.peer = fds[1];
    pair.socket.reset(new CPairedClient(fds[0]));
    const CByteArray hello =
        Hex("020000 2d 0303") + Bytes(24, 9) + Hex("444f574e47524401 00 c02f 00 0005 ff01000100");
    ASSERT_TRUE(pair.Send(Hex("16030300") + Hex("31") + hello));
    EXPECT_FALSE(pair.socket->ConnectWithFallback(5, 0));
    int type = 0;
    CByteArray content;
    ASSERT_TRUE(pair.TakeRecord(type, content, false)); // our ClientHello
    ASSERT_TRUE(pair.TakeRecord(type, content, false));
    EXPECT_EQ(21, type);
    EXPECT_EQ("022f", ToHex(content));
    EXPECT_GT(CLogCapture::Count("Downgrade marker"), 0);
    EXPECT_GT(CLogCapture::Count("Fall back to protocol version 4"), 0);
    CSecureSocket::SetTlsLogLevel(0);
}
