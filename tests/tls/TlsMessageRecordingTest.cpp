// The message framework over real handshakes: openssl's messages, split and typed by
// ReadMessage exactly as tshark dissects them, their extension blocks read and written back
// byte for byte, and the transcript ReadMessage keeps giving openssl's Finished values.

#include "common/crypto/CHashBase.h"
#include "common/crypto/HashFactory.h"
#include "common/tls/CMessage.h"
#include "common/tls/CSecureSocket.h"
#include "tests/tls/HandshakeReplay.h"
#include "tests/tls/MessageTestKit.h"
#include "tests/tls/OpensslRecording.h"
#include "tests/tls/TlsTestKit.h"
#include "tests/tls/TsharkCapture.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

typedef CSecureSocketMessages M;

namespace
{
// One handshake to record with openssl: the test name, the options for RunOpenssl, and what the
// test must know to replay the result.
struct SRecording
{
    const char* name;
    const char* options;
    const char* serverOptions;
    const char* clientOptions;
    // The protocol number as CCipherSpec::version holds it: 2 for TLS 1.0, 3 for 1.1, 4 for 1.2
    // and 5 for 1.3.
    int version;
    // Picks the server's key: RSA 2048 when true, EC on P-256 when false. It must suit the cipher
    // in options, as ECDHE-RSA needs an RSA key.
    bool rsa;
};

// Each message in a record of its own, or each run of messages of one direction in one record.
std::vector<SRecord> Records(const SHandshake& h, bool perFlight)
{
    std::vector<SRecord> records;
    for (const SMessage& m : h.messages)
    {
        // 16384 bytes is the most plaintext one TLS record may carry. A message that would pass it
        // starts a new record: 16000 bytes followed by 500 become two records, though both go the
        // same way.
        if (perFlight && !records.empty() && records.back().fromClient == m.sent &&
            records.back().bytes.count + m.bytes.count <= 16384)
            records.back().bytes.Append(m.bytes, 0);
        else
            records.push_back({m.sent, m.bytes});
    }
    return records;
}

// An empty string gives no values rather than one empty value, so a missing tshark column adds
// nothing to a list.
std::vector<std::string> Split(const std::string& list)
{
    std::vector<std::string> values;
    std::istringstream items(list);
    std::string item;
    while (std::getline(items, item, ','))
        values.push_back(item);
    return values;
}

std::string Join(const std::vector<std::string>& values)
{
    std::string text;
    for (const std::string& v : values)
        text += (text.empty() ? "" : ",") + v;
    return text;
}

// Decimal types in list order, joined by commas like tshark's column, so the two compare as
// strings and a changed order fails too.
std::string TypesOf(const M::CExtensions& list)
{
    std::vector<std::string> types;
    for (unsigned k = 0; k < list.entries.count; ++k)
        types.push_back(std::to_string(list.entries.data[k].type));
    return Join(types);
}

// With "-groups P-256" the server refuses a key share for another group and asks for a new hello.
// TLS 1.0 and 1.1 need SECLEVEL=0, since newer openssl versions refuse them at higher security
// levels.
const SRecording kRecordings[] = {
    {"Tls13", "-tls1_3", "", "-servername localhost", 5, false},
    {"Tls13HelloRetry", "-tls1_3", "-groups P-256", "-servername localhost", 5, false},
    {"Tls13ClientAuth", "-tls1_3 -ciphersuites TLS_AES_256_GCM_SHA384", "-Verify 1", "-cert c.pem -key k.pem",
     5, false},
    {"Tls12Ecdsa", "-tls1_2 -cipher ECDHE-ECDSA-AES128-GCM-SHA256", "", "-servername localhost", 4, false},
    {"Tls12ClientAuth", "-tls1_2 -cipher ECDHE-ECDSA-AES256-GCM-SHA384", "-Verify 1",
     "-cert c.pem -key k.pem", 4, false},
    {"Tls12Rsa", "-tls1_2 -cipher AES256-SHA256", "", "", 4, true},
    {"Tls11", "-tls1_1 -cipher 'ECDHE-ECDSA-AES128-SHA:@SECLEVEL=0'", "", "-servername localhost", 3, false},
    {"Tls10", "-tls1 -cipher 'ECDHE-RSA-AES256-SHA:@SECLEVEL=0'", "", "", 2, true},
};
} // namespace

class TlsMessageRecordingTest : public testing::TestWithParam<SRecording>
{
};

// Replays one recorded handshake through the project's reader and compares types, lengths,
// Finished values, transcript and extension blocks with what openssl sent and tshark dissected.
TEST_P(TlsMessageRecordingTest, MessagesSplitAndTypedAsTsharkDissectsThem)
{
    const SRecording& r = GetParam();
    const SHandshake h =
        RunOpenssl(r.options, r.rsa ? "-newkey rsa:2048" : "-newkey ec -pkeyopt ec_paramgen_curve:P-256",
                   r.serverOptions, r.clientOptions);
    ASSERT_GE(h.messages.size(), 6u) << "no handshake recorded";

    // tshark, one message per frame.
    const std::vector<SRecord> single = Records(h, false);
    const std::vector<std::vector<std::string>> frames =
        Tshark(single, "-e tls.handshake.type -e tls.handshake.length -e tls.handshake.extension.type");
    // Frame k must belong to message k, because the extension check further down looks up
    // frames[k] by the message's index.
    ASSERT_EQ(frames.size(), h.messages.size()) << "tshark did not dissect the capture";
    std::vector<std::string> tsharkTypes, tsharkLengths;
    for (const std::vector<std::string>& f : frames)
    {
        // Type and length are required in each frame; the extension column may be missing, as many
        // messages have no extensions.
        ASSERT_GE(f.size(), 2u);
        tsharkTypes.push_back(f[0]);
        tsharkLengths.push_back(f[1]);
    }

    // Ours: every record's bytes split by ReadMessage, each message on the side that receives it
    // in the state the handshake left there (the server's key as its credentials, and for a
    // client certificate the same identity, as s_client took the server's files).
    std::unique_ptr<CLegacyOn> legacy(r.version < 4 || r.rsa ? new CLegacyOn : nullptr);
    CKeyPair serverKey;
    ASSERT_TRUE(serverKey.Import(h.key));
    CSecureSocketCredentials credentials(serverKey, h.certificate);
    const bool clientAuth = std::string(r.clientOptions).find("-cert") != std::string::npos;
    // The client gets credentials only when its options name a certificate, and they are then the
    // server's own.
    CHandshakeReplay replay(&credentials, clientAuth ? &credentials : nullptr, h.secrets);
    std::unique_ptr<M::CHKDF> hkdf;
    std::vector<std::string> ourTypes, ourLengths;
    CByteArray expectedTranscript;
    // finishedChecked limits the Finished comparison to one per side. clientHellos makes only the
    // first hello reset the expected transcript; the second hello after a retry must be appended
    // to it.
    int finishedChecked = 0, clientHellos = 0;
    for (const SRecord& record : Records(h, true))
    {
        CStream in(record.bytes, 0);
        while (!in.AtEnd())
        {
            const unsigned start = in.GetPosition();
            const unsigned char type = record.bytes.data[start];
            // The length is three bytes, high byte first: 00 01 02 means 258, so the whole message
            // takes 262 bytes with its four-byte header. It is worked out here apart from
            // ReadMessage, to have something to compare that with.
            const unsigned bodyLength = unsigned(record.bytes.data[start + 1]) << 16 |
                                        unsigned(record.bytes.data[start + 2]) << 8 |
                                        record.bytes.data[start + 3];
            const CByteArray whole(record.bytes.data + start, 4 + bodyLength);
            // Finished against the transcript kept so far.
            M::CCipherSpec& cipherSpec = replay.Receiver(record.fromClient).cipherSpec;
            // Type 20 is a Finished. Versions below 4 skip this comparison, and their Finished
            // messages are only read and written back.
            if (type == 20 && finishedChecked < 2 && r.version >= 4)
            {
                // This must run before ReadFrom takes in the Finished, because its verify data
                // covers only the messages before it.
                cipherSpec.handshakeMessages.Clear();
                cipherSpec.handshakeMessages.WriteBytes(replay.transcript);
                if (r.version == 5)
                {
                    // This side's Finished keys, from the logged traffic secrets.
                    hkdf.reset(new M::CHKDF("tls13"));
                    const unsigned hashId =
                        unsigned(M::CCipherSuites::GetSuiteHashId(unsigned(cipherSpec.cipherSuite)));
                    // A Finished key is as long as the digest of the suite's hash. Tls13ClientAuth
                    // forces a SHA384 suite and so needs 48 bytes; a SHA256 suite needs 32.
                    const unsigned digest = hashId == 103 ? 48 : 32;
                    hkdf->SetHash(CreateHashFunction(hashId));
                    // RFC 8446 derives this key with the label "finished" and an empty context.
                    // Both sides' keys are set, so the call below works for either sender. A
                    // secret missing from the log makes at() throw and the test fail.
                    ASSERT_TRUE(hkdf->ExpandLabel(h.secrets.at("SERVER_HANDSHAKE_TRAFFIC_SECRET"),
                                                  CByteArray(), false, "finished", digest,
                                                  cipherSpec.serverFinishedKey));
                    ASSERT_TRUE(hkdf->ExpandLabel(h.secrets.at("CLIENT_HANDSHAKE_TRAFFIC_SECRET"),
                                                  CByteArray(), false, "finished", digest,
                                                  cipherSpec.clientFinishedKey));
                }
                // In TLS 1.2 the key log's CLIENT_RANDOM entry carries the master secret, so no
                // key exchange has to be repeated.
                if (r.version == 4)
                    cipherSpec.masterSecret = h.secrets.at("CLIENT_RANDOM");
                CByteArray verify;
                // The first argument names the sender of the Finished: 2 for the client, 1 for the
                // server.
                ASSERT_TRUE(cipherSpec.allHandshakeMessages(record.fromClient ? 2 : 1, nullptr, verify));
                EXPECT_EQ(ToHex(verify), ToHex(CByteArray(whole.data + 4, bodyLength)))
                    << (record.fromClient ? "client" : "server") << " Finished";
                ++finishedChecked;
            }
            // It starts at -1 so that the check for 0 below passes only if ReadFrom really sets
            // it.
            int alert = -1;
            std::unique_ptr<M::CMessage> message(replay.ReadFrom(record.fromClient, in, &alert));
            ASSERT_TRUE(message) << "message " << ourTypes.size() << " alert " << alert;
            EXPECT_EQ(alert, 0);
            // A record may hold several messages, so the read must stop exactly at the end of this
            // one or the next would be misread.
            EXPECT_EQ(in.GetPosition(), start + 4 + bodyLength);
            M::CHandshakeProtocol* handshake = dynamic_cast<M::CHandshakeProtocol*>(message.get());
            ASSERT_TRUE(handshake);
            EXPECT_EQ(handshake->type, type);
            // A HelloRetryRequest has the same wire type as a ServerHello, 2, so the type alone
            // cannot give its name.
            EXPECT_STREQ(message->GetKindName(), message->GetKind() == M::CMessage::KindHelloRetryRequest
                                                     ? "helloRetryRequest"
                                                     : KindNameOf(type));
            EXPECT_EQ(message->GetContentType(), 22);
            ourTypes.push_back(std::to_string(type));
            ourLengths.push_back(std::to_string(bodyLength));
            // The messages whose fields give back what came, written back (outside the
            // transcript); the Finished through the sender's own message.
            CSecureSocket scratch(nullptr, record.fromClient);
            scratch.cipherSpec.version = cipherSpec.version.value;
            if (type == 0 || type == 4 || type == 8 || type == 11 || type == 14)
            {
                CByteArray again;
                // Writing goes through the scratch spec, so the receiver's own state, needed for
                // the messages still to come, is left alone.
                handshake->cipherSpec = &scratch.cipherSpec;
                ASSERT_TRUE(message->Serialize(again));
                EXPECT_EQ(ToHex(again), ToHex(whole)) << KindNameOf(type);
            }
            if (type == 20)
            {
                M::CFinished sent(&scratch, false);
                // The fresh message has no verify data of its own, so it takes the received bytes
                // and must then produce the same message.
                sent.receivedVerifyData = static_cast<M::CFinished*>(message.get())->receivedVerifyData;
                CByteArray again;
                ASSERT_TRUE(sent.Serialize(again));
                EXPECT_EQ(ToHex(again), ToHex(whole));
            }
            // RFC 8446 section 4.4.1: a HelloRetryRequest replaces the first hello by its hash.
            if (type == 1 && clientHellos++ == 0)
                expectedTranscript.count = 0;
            if (message->GetKind() == M::CMessage::KindHelloRetryRequest)
            {
                // The suite chosen in the retry decides the hash. This runs before the retry
                // itself is appended, so the digest covers the first hello alone.
                const unsigned hashId = unsigned(M::CCipherSuites::GetSuiteHashId(
                    unsigned(static_cast<M::CServerHello*>(message.get())->cipherSuite)));
                std::unique_ptr<CHashBase> hash(CreateHashFunction(hashId));
                const CByteArray digest = hash->Compute(expectedTranscript);
                // The hash stands in as a message of type 254: a 32-byte digest gives 36 bytes
                // with the header.
                expectedTranscript = Handshake(254, digest);
            }
            // In TLS 1.3 a NewSessionTicket (type 4) comes after the handshake and stays out of
            // the transcript; in TLS 1.2 it precedes the server's Finished and counts.
            if (type != 4 || r.version < 5)
                expectedTranscript.Append(whole, 0);
        }
    }
    EXPECT_EQ(Join(ourTypes), Join(tsharkTypes));
    EXPECT_EQ(Join(ourLengths), Join(tsharkLengths));
    if (r.version >= 4)
    {
        // Without this count, a recording that lacked a Finished would pass with nothing compared.
        EXPECT_EQ(finishedChecked, 2);
    }
    EXPECT_EQ(ToHex(replay.transcript), ToHex(expectedTranscript));

    // The same bytes in records of one message each, and as tshark saw them in flights.
    const std::vector<std::vector<std::string>> flights = Tshark(Records(h, true), "-e tls.handshake.type");
    std::vector<std::string> flightTypes;
    // A frame now lists the types of a whole flight, such as "8,11,15,20", which adds four
    // entries.
    for (const std::vector<std::string>& f : flights)
        for (const std::string& t : Split(f.empty() ? std::string() : f[0]))
            flightTypes.push_back(t);
    EXPECT_EQ(Join(flightTypes), Join(ourTypes));

    // The hellos' extension blocks: read as tshark lists them and written back byte for byte;
    // the ClientHello filtered and intersected.
    int hellos = 0;
    for (size_t k = 0; k < h.messages.size(); ++k)
    {
        const CByteArray& bytes = h.messages[k].bytes;
        const unsigned type = bytes.data[0];
        // Only ClientHello, ServerHello (with HelloRetryRequest) and EncryptedExtensions are
        // examined here.
        if (type != 1 && type != 2 && type != 8)
            continue;
        const CByteArray body(bytes.data + 4, bytes.count - 4);
        const unsigned at = ExtensionOffset(type, body);
        // An offset at the end of the body means no extension block, and there would be nothing to
        // read from it.
        ASSERT_LT(at, body.count) << "a hello without extensions";
        const CByteArray block(body.data + at, body.count - at);
        M::CExtensions list(nullptr);
        CStream in(block, 0);
        ASSERT_TRUE(list.Read(in));
        EXPECT_TRUE(in.AtEnd());
        CByteArray written;
        CStream out(&written, 0);
        ASSERT_TRUE(list.Write(out));
        // Equal bytes show that Read and Write keep the order of the entries and the values of
        // extensions they do not interpret.
        EXPECT_EQ(ToHex(written), ToHex(block));
        const std::string tsharkExtensions = frames[k].size() > 2 ? frames[k][2] : std::string();
        EXPECT_EQ(TypesOf(list), tsharkExtensions) << KindNameOf(type);
        ++hellos;
        if (type != 1)
            continue;

        std::vector<std::string> keep, common;
        // Both expected lists are built in the ClientHello's order. keep holds the types
        // KeepSupported retains, and common those that the own list below shares with this hello.
        for (const std::string& t : Split(tsharkExtensions))
        {
            const int code = std::stoi(t);
            if (code == 0 || code == 10 || code == 11 || code == 13 || code == 35)
                keep.push_back(t);
            if (code == 35 || code == 13 || code == 0 || code == 10 || code == 51)
                common.push_back(t);
        }
        M::CExtensions kept(nullptr);
        kept.KeepSupported(list);
        EXPECT_EQ(TypesOf(kept), Join(keep));
        for (unsigned e = 0; e < kept.entries.count; ++e)
        {
            CByteArray value;
            ASSERT_TRUE(list.Get(kept.entries.data[e].type, value, false));
            EXPECT_EQ(ToHex(kept.entries.data[e].data), ToHex(value));
        }
        M::CExtensions own(nullptr);
        // These are set in an order unlike the expected one, so the comparison after Intersect
        // also checks that the result follows the other list's order.
        own.Set(51, "001d0000", false);
        // With true, Set puts the length prefix in front of the value: "001d" is stored as
        // 0002001d.
        own.Set(10, "001d", true);
        own.Set(0, "000003616263", true);
        own.Set(13, "0403", true);
        own.Set(35, "", false);
        own.Intersect(list);
        EXPECT_EQ(TypesOf(own), Join(common));
        CByteArray value;
        // A ClientHello without extension 10 removes it from the own list as well, so there may be
        // no value to compare.
        if (own.Get(10, value, false))
        {
            EXPECT_EQ(ToHex(value), "0002001d") << "this list's values";
        }
    }
    // A complete handshake has at least a ClientHello and a ServerHello, so a lower count means
    // the loop skipped one.
    EXPECT_GE(hellos, 2);
}

// The name field becomes the last part of each test's name, so it must be unique and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Openssl, TlsMessageRecordingTest, testing::ValuesIn(kRecordings),
                         [](const testing::TestParamInfo<SRecording>& info)
                         { return std::string(info.param.name); });
