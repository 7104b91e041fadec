// TLS 1.3 tickets: filed by the client from NewSessionTicket, offered once each with a binder
// that an independent computation (Python's hashlib and hmac) agrees with, and checked by the
// server, whose failures only withhold resumption.

#include "common/tls/SessionCaches.h"
#include "common/tls/SessionTickets.h"
#include "tests/base/LogCapture.h"
#include "tests/tls/TlsMessageTestKit.h"

#include <string>

namespace
{
// Everything in the ticket is computed from the seed, so a test can call this again with the same
// seed and compare the result with what went over the wire. The ticket length also grows with the
// seed: seed 1 gives 41 bytes.
M::SSessionTicket MakeTicket(unsigned seed, int suite = 0x1301)
{
    M::SSessionTicket ticket;
    ticket.ticketAgeAdd = 0x01020304u + seed;
    ticket.ticket = Bytes(40 + seed, seed);
    ticket.nonce = Bytes(8, seed + 100);
    ticket.cipherState.version = 5;
    ticket.cipherState.cipherSuite = suite;
    // The secret is as long as the output of the suite's hash: 48 bytes for 0x1302 (SHA-384), 32
    // for 0x1301 (SHA-256).
    ticket.cipherState.resumption_master_secret = Bytes(suite == 0x1302 ? 48 : 32, seed + 200);
    return ticket;
}

// Writing is not free of side effects: it takes a ticket out of the client's store and adds the
// hello to the socket's transcript. Pass false for newHandshake to write the second hello after a
// retry request. A failed write is reported with EXPECT because ASSERT cannot be used in a
// function that returns a value.
CByteArray WriteHello(CSecureSocket& socket, bool newHandshake = true)
{
    M::CClientHello hello(&socket, nullptr, newHandshake);
    bool ok = false;
    const CByteArray bytes = Serialized(hello, &ok);
    EXPECT_TRUE(ok);
    return bytes;
}

// The extensions block of a written ClientHello body.
struct SExtensionsOf
{
    explicit SExtensionsOf(const CByteArray& hello) : list(nullptr)
    {
        CStream in(BodyOf(hello), 0);
        // Steps over the 2 bytes of version and 32 of random. The session id, the cipher suites
        // and the compression methods follow, each behind its own length, of 1, 2 and 1 bytes.
        in.Skip(34);
        const unsigned sessionId = in.ReadByte();
        in.Skip(sessionId);
        in.Skip(in.ReadWord16());
        in.Skip(in.ReadByte());
        EXPECT_TRUE(list.Read(in));
        // The extensions must be the last thing in the body, so a wrong length in any earlier
        // field shows up here.
        EXPECT_TRUE(in.AtEnd());
    }
    bool Get(int type, CByteArray& value) const { return list.Get(type, value, false); }
    M::CExtensions list;
};

// TLS 1.3 requires pre_shared_key (41) to be the last extension of a ClientHello, so "41" means
// that a ticket was offered in the right place. In these tests a hello without a ticket ends with
// psk_key_exchange_modes (45).
std::string LastType(const SExtensionsOf& of)
{
    const M::CExtensions& list = of.list;
    return list.entries.count ? std::to_string(list.entries.data[list.entries.count - 1].type) : "none";
}

// The binder by Python over what precedes the hello in the transcript and the hello.
std::string ReferenceBinder(const M::SSessionTicket& ticket, const CByteArray& transcript,
                            const CByteArray& hello)
{
    const std::string script = std::string(LW_TEST_DATA_DIR) + "/binder_reference.py";
    const std::string hash = ticket.cipherState.cipherSuite == 0x1302 ? "sha384" : "sha256";
    // The transcript stands in quotes because it is empty for a first hello. Unquoted, the
    // argument would vanish and the script would get the hello in its place.
    std::string out = CommandOutput("/usr/bin/python3 " + script + " " + hash + " " +
                                    ToHex(ticket.cipherState.resumption_master_secret) + " " +
                                    ToHex(ticket.nonce) + " '" + ToHex(transcript) + "' " + ToHex(hello));
    // The line end of the script's output has to go, as callers compare the result with bare hex
    // digits.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// A server whose tickets are handed to it by the test instead of being sealed by it. A ticket that
// was not given to Knows counts as one it cannot open.
struct SServer
{
    SServer() : credentials(Credentials(Identity("ec:P-256"))), socket(credentials.get(), false)
    {
        socket.cipherSpec.InitCiphers(0, credentials.get());
        socket.cipherSpec.SetLogLevel(1);
    }
    // Stores what opening the ticket would yield (suite, nonce and secret) under the hex of the
    // ticket's bytes, so the ticket in the hello must match exactly.
    void Knows(const M::SSessionTicket& ticket)
    {
        socket.tickets[ToHex(ticket.ticket)] =
            CTestSocket::STicket{(unsigned short)ticket.cipherState.cipherSuite, ticket.nonce,
                                 ticket.cipherState.resumption_master_secret};
    }
    // Must stay declared before the socket: members are built in this order, and the socket's
    // constructor takes the pointer to the credentials.
    std::unique_ptr<CSecureSocketCredentials> credentials;
    CTestSocket socket;
};
} // namespace

TEST(TlsTicketOfferTest, HelloOffersTheOldestTicketWithItsBinderLast)
{
    CLogCapture capture;
    // The ticket store is shared by all clients in the process and keyed by server name, so each
    // test uses a host of its own to keep its tickets apart from the others'.
    const std::string host = "offer.ticket.test";
    const M::SSessionTicket ticket = MakeTicket(1);
    AddTicket(ClientTicketStore(), NameList(host), ticket);
    CSecureSocket client;
    PrepareClient(client, 5, host);
    client.cipherSpec.SetLogLevel(1);
    const CByteArray hello = WriteHello(client);

    const SExtensionsOf list(hello);
    EXPECT_EQ(LastType(list), "41");
    CByteArray value;
    ASSERT_TRUE(list.Get(41, value));
    M::SPreSharedKey psk;
    ASSERT_TRUE(psk.Read(value));
    EXPECT_EQ(ToHex(psk.identity), ToHex(ticket.ticket));
    // The age sent is the real age plus ticketAgeAdd, which for seed 1 is 0x01020305.
    EXPECT_EQ(psk.obfuscatedTicketAge, ticket.ticketAgeAdd) << "an age of 0";
    ASSERT_EQ(psk.binder.count, 32u);
    // identities (ticket + 6), identity, age, binders (33), binder.
    EXPECT_EQ(ToHex(value).substr(0, 8), "002f0029");
    // With a ticket of 41 bytes the identities take 2 + 41 + 4 = 47 (0x2f). After those 8 digits
    // and the ticket's 82 come the age 01020305, the binders' length 0021 (33) and the binder's
    // own length 20 (32).
    EXPECT_EQ(ToHex(value).substr(8 + 82, 14), "01020305002120");
    // Nothing precedes a first hello, hence the empty transcript.
    EXPECT_EQ(ToHex(psk.binder), ReferenceBinder(ticket, CByteArray(), hello));

    M::CCipherSpec& cipherSpec = client.cipherSpec;
    EXPECT_TRUE(cipherSpec.sessionResumption);
    EXPECT_EQ(ToHex(cipherSpec.handshakeMessages.toByteArray()), ToHex(hello)) << "its own transcript";
    // The random starts after the 2 bytes of version, so 4 hex digits are skipped and 64 taken.
    EXPECT_EQ(ToHex(cipherSpec.clientRandom), ToHex(BodyOf(hello)).substr(4, 64));
    EXPECT_EQ(cipherSpec.sessionId.count, 32u);
    // The client still offers its full list. Only the server narrows its suites to the ticket's,
    // once it has accepted it.
    EXPECT_EQ(cipherSpec.cipherSuites.Count(), 6u) << "its own offer";
    EXPECT_EQ(ToHex(cipherSpec.GetResumptionMasterSecret()), ToHex(ticket.cipherState.resumption_master_secret));
    EXPECT_TRUE(CLogCapture::Contains("Using sessionTicket:"));
    // Offered once: it left the store.
    M::SSessionTicket left;
    EXPECT_FALSE(TakeTicket(ClientTicketStore(), NameList(host), left));
}

TEST(TlsTicketOfferTest, TicketsGoOutInArrivalOrderOncePerHelloAndTheStoreKeepsEight)
{
    const std::string host = "order.ticket.test";
    // Ten tickets with seeds 10 to 19 go into a store that holds eight, so seeds 10 and 11 are
    // lost and the loop below starts at seed 12.
    for (unsigned k = 0; k < 10; ++k)
        AddTicket(ClientTicketStore(), NameList(host), MakeTicket(10 + k));
    // The two oldest were pushed out by the bound.
    for (unsigned k = 2; k < 10; ++k)
    {
        CSecureSocket client;
        PrepareClient(client, 5, host);
        CByteArray value;
        ASSERT_TRUE(SExtensionsOf(WriteHello(client)).Get(41, value)) << k;
        M::SPreSharedKey psk;
        ASSERT_TRUE(psk.Read(value));
        EXPECT_EQ(ToHex(psk.identity), ToHex(MakeTicket(10 + k).ticket)) << k;
    }
    CSecureSocket client;
    PrepareClient(client, 5, host);
    // Eight hellos have emptied the store, so the ninth connection asks for a full handshake.
    EXPECT_EQ(LastType(SExtensionsOf(WriteHello(client))), "45");
    EXPECT_FALSE(client.cipherSpec.sessionResumption);
    // A connection without server_name offers none.
    AddTicket(ClientTicketStore(), NameList(host), MakeTicket(30));
    CSecureSocket anonymous;
    PrepareClient(anonymous, 5, "");
    EXPECT_EQ(LastType(SExtensionsOf(WriteHello(anonymous))), "45");
    M::SSessionTicket left;
    // The hello without a name left the ticket alone. Taking it here also shows that it was filed
    // at all.
    EXPECT_TRUE(TakeTicket(ClientTicketStore(), NameList(host), left));
}

TEST(TlsTicketOfferTest, SecondHelloAfterARetryOffersTheSameTicketOverTheNewTranscript)
{
    const std::string host = "retry.ticket.test";
    const M::SSessionTicket first = MakeTicket(40), second = MakeTicket(41);
    AddTicket(ClientTicketStore(), NameList(host), first);
    AddTicket(ClientTicketStore(), NameList(host), second);
    CSecureSocket client;
    PrepareClient(client, 5, host);
    const CByteArray hello1 = WriteHello(client);
    const std::string retryRandom = "cf21ad74e59a6111be1d8c021e65b891c2a211167abb8c5e079e09e2c8a8339c";
    // A retry request is a ServerHello (type 2) with a fixed random. It echoes the client's
    // session id, selects suite 1301 with compression 00, and its key_share names only a group,
    // 0017 (P-256), without a key.
    const CByteArray retry = Handshake(2, Hex("0303" + retryRandom + "20" + ToHex(client.cipherSpec.sessionId) +
                                              "130100" + ExtBlock(Ext(43, "0304") + Ext(51, "0017"))));
    ASSERT_TRUE(ReadOn(client, retry));
    // Read before the second hello is written, because writing appends that hello to the
    // transcript. The binder covers only what came before it: the message_hash of the first hello
    // and the retry request.
    const CByteArray transcript = client.cipherSpec.handshakeMessages.toByteArray();
    const CByteArray hello2 = WriteHello(client, false);
    CByteArray value;
    ASSERT_TRUE(SExtensionsOf(hello2).Get(41, value));
    M::SPreSharedKey psk;
    ASSERT_TRUE(psk.Read(value));
    // The first ticket has already left the store, so the client must have kept it from its first
    // hello. Going to the store again would have used up the second one.
    EXPECT_EQ(ToHex(psk.identity), ToHex(first.ticket));
    EXPECT_EQ(ToHex(psk.binder), ReferenceBinder(first, transcript, hello2));
    EXPECT_NE(ToHex(psk.binder), ReferenceBinder(first, CByteArray(), hello2)) << "not the hello alone";
    EXPECT_TRUE(client.cipherSpec.sessionResumption);
    // The second ticket is still there for the next connection.
    M::SSessionTicket left;
    ASSERT_TRUE(TakeTicket(ClientTicketStore(), NameList(host), left));
    EXPECT_EQ(ToHex(left.ticket), ToHex(second.ticket));
    (void)hello1;
}

// The ticket is of 0x1301 (SHA-256) and the retry selects 0x1302 (SHA-384). A secret made for one
// hash cannot key a binder of the other, so the second hello must go out without the ticket and
// with resumption switched off.
TEST(TlsTicketOfferTest, RetryToASuiteOfAnotherHashDropsTheTicket)
{
    const std::string host = "rehash.ticket.test";
    AddTicket(ClientTicketStore(), NameList(host), MakeTicket(50));
    CSecureSocket client;
    PrepareClient(client, 5, host);
    WriteHello(client);
    EXPECT_TRUE(client.cipherSpec.sessionResumption);
    const std::string retryRandom = "cf21ad74e59a6111be1d8c021e65b891c2a211167abb8c5e079e09e2c8a8339c";
    ASSERT_TRUE(ReadOn(client, Handshake(2, Hex("0303" + retryRandom + "20" + ToHex(client.cipherSpec.sessionId) +
                                                "130200" + ExtBlock(Ext(43, "0304") + Ext(51, "0017"))))));
    EXPECT_EQ(LastType(SExtensionsOf(WriteHello(client, false))), "45");
    EXPECT_FALSE(client.cipherSpec.sessionResumption);
}

TEST(TlsTicketCheckTest, ServerAcceptsAGoodBinderAndKeepsTheTicketsSuite)
{
    CLogCapture capture;
    const std::string host = "accept.ticket.test";
    const M::SSessionTicket ticket = MakeTicket(60);
    AddTicket(ClientTicketStore(), NameList(host), ticket);
    CSecureSocket client;
    PrepareClient(client, 5, host);
    const CByteArray hello = WriteHello(client);

    SServer server;
    server.Knows(ticket);
    ASSERT_TRUE(ReadOn(server.socket, hello));
    M::CCipherSpec& cipherSpec = server.socket.cipherSpec;
    EXPECT_TRUE(cipherSpec.sessionResumption);
    // Accepting the ticket leaves its suite as the only choice, so the ServerHello cannot select
    // one with another hash.
    EXPECT_EQ(cipherSpec.cipherSuites.Count(), 1u);
    EXPECT_EQ(cipherSpec.cipherSuites.suites.data[0], 0x1301);
    EXPECT_EQ(ToHex(cipherSpec.GetResumptionMasterSecret()), ToHex(ticket.cipherState.resumption_master_secret));
    EXPECT_TRUE(
        CLogCapture::Contains("preSharedKeyExtension.ticket = " + ToHex(ticket.ticket).substr(0, 40)));
    // What is logged as the timestamp is the age as sent, in decimal. It equals ticketAgeAdd
    // because the ticket's age is 0.
    EXPECT_TRUE(
        CLogCapture::Contains("preSharedKeyExtension.timestamp = " + std::to_string(ticket.ticketAgeAdd)));
    EXPECT_FALSE(CLogCapture::Contains("ERROR: Binder validation failed"));

    // The server's answer selects identity 0, which the client takes.
    M::CServerHello answer(&server.socket);
    const CByteArray bytes = Serialized(answer);
    ASSERT_NE(bytes.count, 0u);
    // The last 6 bytes are the type 0029, the length 0002 and the selected identity 0000. This
    // holds only while the server writes pre_shared_key as its last extension.
    EXPECT_EQ(ToHex(bytes).substr(ToHex(bytes).size() - 12), "002900020000");
    ASSERT_TRUE(ReadOn(client, bytes));
    EXPECT_EQ(client.cipherSpec.GetCipherSuite(), 0x1301);
}

struct SBadPsk
{
    const char* name;
    bool known;        // the server opens the ticket
    // With 0 the hello is left intact, and the refusal comes from the ticket being unknown to the
    // server.
    int damage;        // 1: binder byte flipped, 2: pre_shared_key cut short, 3: suite not offered
    const char* error; // the line that says why
};

class TlsTicketRefusedTest : public testing::TestWithParam<SBadPsk>
{
};

// Every failure of the check leaves a full handshake: the hello reads, resumption stays off.
TEST_P(TlsTicketRefusedTest, OnlyWithholdsResumption)
{
    const SBadPsk& c = GetParam();
    CLogCapture capture;
    const std::string host = std::string(c.name) + ".refused.test";
    const M::SSessionTicket ticket = MakeTicket(70, c.damage == 3 ? 0x1302 : 0x1301);
    CByteArray hello;
    // The hello is built by hand here, since the client would not write such an extension: 0030
    // announces 48 bytes of identities and nothing follows. The key share is a real one, so that
    // only pre_shared_key fails to read.
    if (c.damage == 2)
    {
        CKeyPair share;
        ASSERT_TRUE(share.GenerateECC(1215));
        hello = ClientHelloMessage("0303", "1301",
                                   Tls13Extensions("00020403", "001d0020" + ToHex(share.GetPublicKey())) +
                                       Ext(41, "0030"));
    }
    else
    {
        AddTicket(ClientTicketStore(), NameList(host), ticket);
        CSecureSocket client;
        PrepareClient(client, 5, host);
        if (c.damage == 3)
        {
            // The hello offers only TLS_AES_128_GCM_SHA256, the ticket is of the other suite.
            client.cipherSpec.cipherSuites.Clear();
            client.cipherSpec.cipherSuites.AddCipher(0x1301);
        }
        hello = WriteHello(client);
        // The binder ends pre_shared_key, which ends the hello, so the last byte belongs to the
        // binder and everything it covers stays unchanged.
        if (c.damage == 1)
            hello.data[hello.count - 1] ^= 1;
    }
    SServer server;
    if (c.known)
        server.Knows(ticket);
    ASSERT_TRUE(ReadOn(server.socket, hello)) << c.name;
    EXPECT_FALSE(server.socket.cipherSpec.sessionResumption) << c.name;
    EXPECT_TRUE(CLogCapture::Contains(std::string("ERROR: ") + c.error)) << c.name;
    // Nothing of the ticket may remain after a failed check. A suite or secret left behind would
    // leak into the full handshake that follows.
    EXPECT_EQ(server.socket.cipherSpec.GetCipherSuite(), 0) << c.name;
    EXPECT_EQ(server.socket.cipherSpec.GetResumptionMasterSecret().count, 0u) << c.name;
    // The full handshake goes on: the server answers without pre_shared_key.
    M::CServerHello answer(&server.socket);
    const CByteArray bytes = Serialized(answer);
    ASSERT_NE(bytes.count, 0u) << c.name;
    EXPECT_EQ(ToHex(bytes).find("0029000200"), std::string::npos) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Faults, TlsTicketRefusedTest,
                         testing::Values(SBadPsk{"unopened", false, 0, "Session ticket decryption failed"},
                                         SBadPsk{"binder", true, 1, "Binder validation failed"},
                                         SBadPsk{"short", true, 2, "pre_shared_key reading failed"},
                                         SBadPsk{"suite", true, 3, "Binder validation failed"}),
                         [](const testing::TestParamInfo<SBadPsk>& info)
                         { return std::string(info.param.name); });

TEST(TlsTicketCheckTest, TicketTheServerDidNotSealDoesNotResume)
{
    // Gives the server a key to open tickets with. The ticket is only a byte pattern that was
    // never sealed, so opening it must fail. A plain CSecureSocket is used below so that its own
    // decryption runs instead of the test's table.
    MakeTicketKey();
    CLogCapture capture;
    const std::string host = "opener.ticket.test";
    AddTicket(ClientTicketStore(), NameList(host), MakeTicket(80));
    CSecureSocket client;
    PrepareClient(client, 5, host);
    const CByteArray hello = WriteHello(client);
    std::unique_ptr<CSecureSocketCredentials> credentials = Credentials(Identity("ec:P-256"));
    CSecureSocket server(credentials.get(), false);
    server.cipherSpec.InitCiphers(0, credentials.get());
    ASSERT_TRUE(ReadOn(server, hello));
    EXPECT_FALSE(server.cipherSpec.sessionResumption);
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Session ticket decryption failed"));
}

TEST(TlsTicketCheckTest, ClientRefusesAServerHelloThatDoesNotAnswerItsPsk)
{
    const std::string host = "answer.ticket.test";
    // An alert of 0 means the hello is accepted. Only identity 0 was offered, so 0001 is illegal
    // (47), and so is suite 1302 with a ticket of 1301, as the hashes differ. With no selection at
    // all the server has declined the ticket, and a full handshake goes on.
    struct SCase
    {
        const char* suite;
        const char* selected;
        int alert;
    } cases[] = {{"1301", "0000", 0}, {"1301", "0001", 47}, {"1302", "0000", 47}, {"1301", "", 0}};
    for (const SCase& c : cases)
    {
        // Every hello uses up a ticket, so each case files a new one.
        AddTicket(ClientTicketStore(), NameList(host), MakeTicket(90));
        CSecureSocket client;
        PrepareClient(client, 5, host);
        WriteHello(client);
        ASSERT_TRUE(client.cipherSpec.sessionResumption);
        CKeyPair server;
        ASSERT_TRUE(server.GenerateECC(1215));
        std::string extensions = Ext(43, "0304") + Ext(51, "001d0020" + ToHex(server.GetPublicKey()));
        if (*c.selected)
            extensions += Ext(41, c.selected);
        int alert = 0;
        // The random is 32 bytes of 0x55, which is not the retry request's, so this reads as an
        // ordinary ServerHello.
        const bool read =
            bool(ReadOn(client,
                        Handshake(2, Hex("0303" + std::string(64, '5') + "20" + ToHex(client.cipherSpec.sessionId) +
                                         c.suite + "00" + ExtBlock(extensions))),
                        &alert));
        EXPECT_EQ(read, c.alert == 0) << c.suite << c.selected;
        EXPECT_EQ(alert, c.alert) << c.suite << c.selected;
    }
}

// ---- NewSessionTicket ----

TEST(TlsSessionTicketTest, ServerWritesTheFormOfItsVersion)
{
    CSecureSocket tls12(nullptr, false);
    tls12.cipherSpec.version = 4;
    M::CSessionTicket old(&tls12);
    EXPECT_EQ(old.ticketLifetime, 900u);
    EXPECT_EQ(old.ticketAgeAdd, 0u);
    old.ticket = Bytes(100, 1);
    const CByteArray bytes = Serialized(old);
    // The lifetime 00000384 is 900 seconds and 0064 is the ticket's length, 100. Neither an age
    // nor a nonce exists in this form.
    EXPECT_EQ(ToHex(BodyOf(bytes)), "000003840064" + ToHex(Bytes(100, 1)));
    // Up to TLS 1.2 the ticket enters the transcript like every handshake message.
    EXPECT_EQ(ToHex(tls12.cipherSpec.handshakeMessages.toByteArray()), ToHex(bytes));

    CSecureSocket tls13(nullptr, false);
    tls13.cipherSpec.version = 5;
    M::CSessionTicket first(&tls13), second(&tls13);
    EXPECT_EQ(first.ticketLifetime, 3600u);
    EXPECT_NE(first.ticketAgeAdd, second.ticketAgeAdd) << "random, 1 in 2^32 to fail";
    first.ticketNonce = Hex("0000000000000001");
    first.ticket = Bytes(20, 2);
    const std::string body = ToHex(BodyOf(Serialized(first)));
    char ageAdd[16];
    // Padded to 8 digits, because the value is random and a small one would otherwise lose its
    // leading zeros and fail the comparison.
    std::snprintf(ageAdd, sizeof ageAdd, "%08x", unsigned(first.ticketAgeAdd));
    // In order: a lifetime of 3600 seconds, the age add, the nonce behind its length 08, the
    // ticket behind its length 0014 (20), and an empty extension list.
    EXPECT_EQ(body, std::string("00000e10") + ageAdd + "080000000000000001" + "0014" + ToHex(Bytes(20, 2)) +
                        "0000");
    EXPECT_EQ(tls13.cipherSpec.handshakeMessages.Count(), 0u) << "after the handshake, outside the transcript";
}

TEST(TlsSessionTicketTest, ClientFilesTls13TicketsOfNamedServersInArrivalOrder)
{
    const std::string host = "filed.ticket.test";
    CSecureSocket client;
    PrepareClient(client, 5, host);
    // Sets by hand what a finished handshake would leave. The message carries neither suite nor
    // secret, so the client has to file them with the ticket from its own state.
    client.cipherSpec.cipherSuite = 0x1302;
    client.cipherSpec.resumption_master_secret = Bytes(48, 3);
    for (int k = 0; k < 2; ++k)
    {
        const std::string nonce = k == 0 ? "0000000000000001" : "0000000000000002";
        const std::string ticket = k == 0 ? "aabb00" : "aabb10";
        // Lifetime, age add, an 8-byte nonce, a 3-byte ticket and no extensions. The two messages
        // differ in nonce and ticket, which lets the loop below check the order.
        const CByteArray message = Handshake(4, Hex("00000e10"
                                                    "0a0b0c0d"
                                                    "08" +
                                                    nonce + "0003" + ticket + "0000"));
        ASSERT_TRUE(ReadOn(client, message)) << k;
    }
    for (int k = 0; k < 2; ++k)
    {
        M::SSessionTicket filed;
        ASSERT_TRUE(TakeTicket(ClientTicketStore(), NameList(host), filed));
        EXPECT_EQ(ToHex(filed.ticket), k == 0 ? "aabb00" : "aabb10");
        EXPECT_EQ(ToHex(filed.nonce), k == 0 ? "0000000000000001" : "0000000000000002");
        EXPECT_EQ(filed.ticketAgeAdd, 0x0a0b0c0du);
        EXPECT_EQ(filed.cipherState.GetCipherSuite(), 0x1302);
        EXPECT_EQ(ToHex(filed.cipherState.GetResumptionMasterSecret()), ToHex(Bytes(48, 3)));
    }
    M::SSessionTicket none;
    EXPECT_FALSE(TakeTicket(ClientTicketStore(), NameList(host), none));

    // Without server_name the ticket is read and dropped; a short one fails.
    CSecureSocket anonymous;
    PrepareClient(anonymous, 5, "");
    // The smallest message here that still reads: an empty nonce, a ticket of one byte and no
    // extensions.
    EXPECT_TRUE(ReadOn(anonymous, Handshake(4, Hex("00000e100a0b0c0d000001000000"))));
    int alert = 0;
    // The message ends after the lifetime, which is a decode_error (50).
    EXPECT_FALSE(ReadOn(anonymous, Handshake(4, Hex("00000e10")), &alert));
    EXPECT_EQ(alert, 50);
    // The same message as the one accepted above plus one byte: anything left over after the
    // extensions makes the read fail.
    EXPECT_FALSE(ReadOn(anonymous, Handshake(4, Hex("00000e100a0b0c0d000001000000ff")), &alert));
}
