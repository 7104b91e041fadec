// Finished and the messages without fields of their own.

#include "tests/tls/TlsMessageTestKit.h"

#include <string>

namespace
{
std::string TranscriptOf(const CSecureSocket& socket)
{
    return ToHex(socket.cipherSpec.handshakeMessages.toByteArray());
}
} // namespace

TEST(TlsFinishedTest, VerifyDataOfEachSideWrittenAndChecked)
{
    // A TLS 1.2 handshake state both sides share: the same master secret and transcript.
    CSecureSocket client(nullptr, true), server(nullptr, false);
    // No handshake runs here, so both sides get the same made-up secret and transcript; with a
    // difference between them the verify data would not match.
    for (CSecureSocket* s : {&client, &server})
    {
        s->cipherSpec.version = 4;
        s->cipherSpec.cipherSuite = 0xC02F;
        s->cipherSpec.masterSecret = Bytes(48, 1);
        s->cipherSpec.handshakeMessages.WriteBytes(Bytes(200, 2));
    }
    // The server's Finished first (kind 1), as the client expects it.
    M::CFinished serverSends(&server, false);
    const CByteArray bytes = Serialized(serverSends);
    // 4 header bytes and 12 of verify data: hex 14 is the message type 20, and 00000c is the
    // length.
    ASSERT_EQ(bytes.count, 16u);
    EXPECT_EQ(ToHex(bytes).substr(0, 8), "1400000c");
    EXPECT_EQ(ToHex(server.cipherSpec.serverVerifyData), ToHex(serverSends.verifyData));
    // The client has to work out its expected value over the transcript as it stood before this
    // message, as the server did. The message joins the transcript as well, which the comparison
    // of the two below relies on.
    std::unique_ptr<M::CMessage> read = ReadOn(client, bytes);
    ASSERT_TRUE(read);
    auto* received = static_cast<M::CFinished*>(read.get());
    EXPECT_TRUE(received->received);
    EXPECT_TRUE(received->IsValid());
    EXPECT_EQ(ToHex(client.cipherSpec.serverVerifyData), ToHex(serverSends.verifyData));
    // Both transcripts now end with the same Finished.
    EXPECT_EQ(TranscriptOf(client), TranscriptOf(server));

    // The client's Finished (kind 2) over the transcript that now holds the server's.
    M::CFinished clientSends(&client, false);
    read = ReadOn(server, Serialized(clientSends));
    ASSERT_TRUE(read);
    EXPECT_TRUE(static_cast<M::CFinished*>(read.get())->IsValid());
    EXPECT_EQ(ToHex(server.cipherSpec.clientVerifyData), ToHex(client.cipherSpec.clientVerifyData));

    // One bit off: read, and refused by the check.
    M::CFinished again(&server, false);
    CByteArray damaged = Serialized(again);
    // The last byte is verify data, so the header and the length stay right and reading succeeds;
    // just the comparison can fail.
    damaged.data[damaged.count - 1] ^= 1;
    read = ReadOn(client, damaged);
    ASSERT_TRUE(read);
    EXPECT_FALSE(static_cast<M::CFinished*>(read.get())->IsValid());

    // A Finished built to be received is never written.
    M::CFinished expected(&client, true);
    bool ok = true;
    Serialized(expected, &ok);
    EXPECT_FALSE(ok);
    CStream in(Hex("00"), 0);
    M::CFinished sending(&client, false);
    EXPECT_FALSE(sending.ReadIfReceiving(in));
}

struct SFinishedLength
{
    int version;
    unsigned length;
    bool read;
};

class TlsFinishedLengthTest : public testing::TestWithParam<SFinishedLength>
{
};

// 36 bytes in SSL 3.0, 12 in TLS 1.0-1.2, the whole body (compared afterwards) in TLS 1.3.
TEST_P(TlsFinishedLengthTest, VerifyDataLengthOfTheVersion)
{
    const SFinishedLength& c = GetParam();
    CLegacyOn legacy;
    CSecureSocket client;
    client.cipherSpec.version = c.version;
    // TLS 1.3 has suites of its own, so the suite has to follow the version of the row.
    client.cipherSpec.cipherSuite = c.version == 5 ? 0x1301 : 0xC02F;
    // Takes the alert when a body is refused. A wrong length must give 50, decode_error.
    int alert = 0;
    std::unique_ptr<M::CMessage> read = ReadOn(client, Handshake(20, Bytes(c.length, 3)), &alert);
    EXPECT_EQ(bool(read), c.read) << c.version << " " << c.length;
    if (read)
    {
        EXPECT_EQ(ToHex(static_cast<M::CFinished*>(read.get())->receivedVerifyData),
                  ToHex(Bytes(c.length, 3)));
        // The body is filler, so one of an accepted length is read and still fails the comparison.
        EXPECT_FALSE(static_cast<M::CFinished*>(read.get())->IsValid());
    }
    else
        EXPECT_EQ(alert, 50);
}

// Seven bytes pass under TLS 1.3 because reading leaves the length to the comparison; an empty
// body is refused even there.
INSTANTIATE_TEST_SUITE_P(Lengths, TlsFinishedLengthTest,
                         testing::Values(SFinishedLength{1, 36, true}, SFinishedLength{1, 12, false},
                                         SFinishedLength{2, 12, true}, SFinishedLength{4, 12, true},
                                         SFinishedLength{4, 11, false}, SFinishedLength{4, 13, false},
                                         SFinishedLength{5, 32, true}, SFinishedLength{5, 7, true},
                                         SFinishedLength{5, 0, false}));

TEST(TlsSmallMessagesTest, EmptyBodiesAndTheTranscript)
{
    CSecureSocket server(nullptr, false);
    server.cipherSpec.version = 4;
    M::CServerHelloDone done(&server);
    EXPECT_EQ(ToHex(Serialized(done)), "0e000000");
    EXPECT_EQ(TranscriptOf(server), "0e000000");
    // The TLS standard leaves HelloRequest out of the handshake hash, so the transcript must still
    // be the four bytes of the ServerHelloDone.
    M::CHelloRequest request(&server);
    EXPECT_EQ(ToHex(Serialized(request)), "00000000");
    EXPECT_EQ(TranscriptOf(server), "0e000000") << "a HelloRequest never enters";
    EXPECT_STREQ(done.GetKindName(), "serverHelloDone");
    EXPECT_STREQ(request.GetKindName(), "helloRequest");

    // 20 is a record content type here, not the handshake type of Finished. The message has no
    // four-byte handshake header, and a body other than the single byte 01 is refused.
    M::CChangeCipherSpec change(&server);
    EXPECT_EQ(change.GetContentType(), 20);
    CByteArray record;
    ASSERT_TRUE(change.Serialize(record));
    EXPECT_EQ(ToHex(record), "01");
    for (const char* body : {"01", "02", "", "0101"})
    {
        CStream in(Hex(body), 0);
        EXPECT_EQ(change.Read(in), std::string(body) == "01") << body;
    }
}

TEST(TlsSmallMessagesTest, ApplicationDataCarriesItsInnerTypeUnderTls13)
{
    CSecureSocket socket;
    socket.cipherSpec.version = 5;
    // TLS 1.3 hides the real type inside the encrypted record: outside it reads 23, and the real
    // 22, hex 16, is put after the content.
    M::CApplicationData wrapped(&socket, Hex("0b000000"), 22);
    EXPECT_EQ(wrapped.GetContentType(), 23);
    EXPECT_EQ(wrapped.version, 5);
    CByteArray bytes;
    ASSERT_TRUE(wrapped.Serialize(bytes));
    EXPECT_EQ(ToHex(bytes), "0b00000016");
    // With no content the type byte is all there is: 21, hex 15. Serialize also starts bytes
    // afresh, which still held the five from before.
    M::CApplicationData empty(&socket, 21);
    ASSERT_TRUE(empty.Serialize(bytes));
    EXPECT_EQ(ToHex(bytes), "15");
    socket.cipherSpec.version = 4;
    M::CApplicationData plain(&socket, Hex("68656c6c6f"), 23);
    ASSERT_TRUE(plain.Serialize(bytes));
    EXPECT_EQ(ToHex(bytes), "68656c6c6f");
}
