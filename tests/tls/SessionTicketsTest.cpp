// Session tickets of the server: sealed with AES-256-GCM as nonce, ciphertext and tag over the
// suite, the nonce and the secret (python3-cryptography opens and seals them as the reference),
// opened only with a tag that verifies and fields that check, under a key made once per process
// (also when servers start together), never by another run; and the two NewSessionTickets that
// end a TLS 1.3 handshake.
#include "common/tls/SessionTickets.h"
#include "tests/base/LogCapture.h"
#include "tests/base/TestBytes.h"
#include "tests/tls/SocketPairKit.h"
#include "tests/tls/TlsTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
const std::string kReference = "/usr/bin/python3 " LW_TEST_DATA_DIR "/ticket_reference.py ";

std::string Trim(const std::string& text)
{
    const size_t end = text.find_last_not_of(" \r\n");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// The plaintext python opens the ticket to, or "FAIL".
std::string ReferenceOpen(const CByteArray& key, const CByteArray& ticket)
{
    return Trim(CommandOutput(kReference + "open " + ToHex(key) + " " + ToHex(ticket)));
}

CByteArray ReferenceSeal(const CByteArray& key, const CByteArray& plain)
{
    return Hex(
        CommandOutput(kReference + "seal " + ToHex(key) + " " + ToHex(Bytes(12, 77)) + " " + ToHex(plain)));
}

void Put32(CByteArray& out, unsigned value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.Append((unsigned char)(value >> shift), 1);
}

// The plaintext of the table: suite, nonce and secret behind 4-byte lengths, the check line.
CByteArray Plaintext(unsigned suite, const CByteArray& nonce, const CByteArray& secret,
                     const char* line = "VALID\n")
{
    CByteArray out;
    out.Append((unsigned char)(suite >> 8), 1);
    out.Append((unsigned char)suite, 1);
    Put32(out, nonce.count);
    out.Append(nonce, 0);
    Put32(out, secret.count);
    out.Append(secret, 0);
    out.Append(reinterpret_cast<const unsigned char*>(line), unsigned(std::string(line).size()));
    return out;
}

bool Opens(const CByteArray& key, const CByteArray& ticket)
{
    unsigned short suite = 1;
    CByteArray nonce, secret;
    const bool opened = OpenTicket(key, ticket, suite, nonce, secret);
    if (!opened)
    {
        EXPECT_TRUE(suite == 0 && nonce.count == 0 && secret.count == 0);
    }
    return opened;
}

const char* kChildMode = "LW_TICKET_OTHER_RUN";
} // namespace

TEST(SessionTickets, SealedTicketOpensToItsSuiteNonceAndSecret)
{
    MakeTicketKey();
    ASSERT_TRUE(HasTicketKey());
    struct
    {
        unsigned short suite;
        unsigned secretLength;
    } cases[] = {{0x1301, 32}, {0x1302, 48}, {0x1305, 32}, {0xC02B, 48}, {0x009D, 48}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.suite);
        const CByteArray nonce = Bytes(8, c.suite), secret = Bytes(c.secretLength, c.suite + 1);
        CByteArray ticket, again;
        ASSERT_TRUE(EncryptTicket(c.suite, nonce, secret, ticket));
        ASSERT_TRUE(EncryptTicket(c.suite, nonce, secret, again));
        // Nonce, the plaintext's 2 + 4 + 8 + 4 + secret + 6 bytes, tag.
        EXPECT_EQ(ticket.count, 12 + 24 + c.secretLength + 16);
        // A fresh nonce each time: the same contents never give the same ticket.
        EXPECT_NE(ticket, again);
        unsigned short suite = 0;
        CByteArray nonceOut, secretOut;
        ASSERT_TRUE(DecryptTicket(ticket, suite, nonceOut, secretOut));
        EXPECT_EQ(suite, c.suite);
        EXPECT_EQ(nonceOut, nonce);
        EXPECT_EQ(secretOut, secret);
    }
}

TEST(SessionTickets, TicketIsNonceCiphertextAndTagOverTheTablesPlaintext)
{
    const CByteArray key = Bytes(32, 5), nonce = Bytes(8, 6), secret = Bytes(32, 7);
    CByteArray ticket;
    ASSERT_TRUE(SealTicket(key, 0x1301, nonce, secret, ticket));
    // Suite, 4-byte nonce length, nonce, 4-byte secret length, secret, "VALID" and a line feed.
    EXPECT_EQ(ReferenceOpen(key, ticket),
              std::string("130100000008") + ToHex(nonce) + "00000020" + ToHex(secret) + "56414c49440a");

    // What the reference seals opens here.
    unsigned short suite = 0;
    CByteArray nonceOut, secretOut;
    ASSERT_TRUE(OpenTicket(key, ReferenceSeal(key, Plaintext(0x1302, nonce, Bytes(48, 8))), suite, nonceOut,
                           secretOut));
    EXPECT_EQ(suite, 0x1302);
    EXPECT_EQ(nonceOut, nonce);
    EXPECT_EQ(secretOut, Bytes(48, 8));
}

TEST(SessionTickets, TicketWithAVerifyingTagButBadFieldsDoesNotOpen)
{
    const CByteArray key = Bytes(32, 9), nonce = Bytes(8, 10), secret = Bytes(32, 11);
    CByteArray trailing = Plaintext(0x1301, nonce, secret);
    trailing.Append((unsigned char)0, 1);
    CByteArray longNonce;
    longNonce.Append((unsigned char)0x13, 1);
    longNonce.Append((unsigned char)0x01, 1);
    Put32(longNonce, 200); // more than the rest holds
    longNonce.Append(Bytes(30, 1), 0);
    struct
    {
        const char* name;
        CByteArray plain;
    } cases[] = {
        {"TLS_CHACHA20_POLY1305_SHA256, not a suite of ours", Plaintext(0x1303, nonce, secret)},
        {"RSA key transport suite", Plaintext(0x002F, nonce, secret)},
        {"check line VALIX", Plaintext(0x1301, nonce, secret, "VALIX\n")},
        {"check line without its line feed", Plaintext(0x1301, nonce, secret, "VALID ")},
        {"byte after the check line", trailing},
        {"nonce length past the end", longNonce},
        {"empty plaintext", CByteArray()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Opens(key, ReferenceSeal(key, c.plain)));
    }
    // The plaintext itself opens (the cases differ only in the field named).
    EXPECT_TRUE(Opens(key, ReferenceSeal(key, Plaintext(0x1301, nonce, secret))));
    // Empty nonce and secret are fields that check.
    EXPECT_TRUE(Opens(key, ReferenceSeal(key, Plaintext(0x1301, CByteArray(), CByteArray()))));
}

TEST(SessionTickets, TicketWithAnyByteChangedOrCutDoesNotOpen)
{
    const CByteArray key = Bytes(32, 12);
    CByteArray ticket;
    ASSERT_TRUE(SealTicket(key, 0x1302, Bytes(8, 13), Bytes(48, 14), ticket));
    ASSERT_TRUE(Opens(key, ticket));
    for (unsigned k = 0; k < ticket.count; ++k)
    {
        CByteArray changed = ticket;
        changed.data[k] ^= (unsigned char)(1u << (k % 8));
        EXPECT_FALSE(Opens(key, changed)) << "byte " << k;
    }
    for (unsigned n : {0u, 1u, 27u, 28u, 43u, ticket.count - 1})
        EXPECT_FALSE(Opens(key, CByteArray(ticket.data, n))) << n << " bytes";
    CByteArray longer = ticket;
    longer.Append((unsigned char)0, 1);
    EXPECT_FALSE(Opens(key, longer));
    // Another key is another run's.
    EXPECT_FALSE(Opens(Bytes(32, 15), ticket));
    // Keys of another length are refused.
    CByteArray out;
    EXPECT_FALSE(SealTicket(Bytes(16, 12), 0x1301, Bytes(8, 1), Bytes(32, 2), out));
    EXPECT_EQ(out.count, 0u);
}

// Runs only as the child of the next test: a new process, which seals with its own key.
TEST(SessionTickets, SealsForAnotherRun)
{
    if (!std::getenv(kChildMode))
        GTEST_SKIP() << "the child of TicketOfAnEarlierRunDoesNotOpen";
    unsigned short suite = 0;
    CByteArray nonce, secret, ticket;
    // Before any server socket there is no key: nothing seals, nothing opens.
    std::printf("BEFORE:%d%d%d\n", int(HasTicketKey()),
                int(EncryptTicket(0x1301, Bytes(8, 1), Bytes(32, 2), ticket)),
                int(DecryptTicket(Bytes(100, 3), suite, nonce, secret)));
    MakeTicketKey();
    ASSERT_TRUE(EncryptTicket(0x1301, Bytes(8, 1), Bytes(32, 2), ticket));
    ASSERT_TRUE(DecryptTicket(ticket, suite, nonce, secret));
    std::printf("TICKET:%s\n", ToHex(ticket).c_str());
}

TEST(SessionTickets, TicketOfAnEarlierRunDoesNotOpen)
{
    CLogCapture log;
    const std::string out = CommandOutput(std::string(kChildMode) + "=1 /proc/" + std::to_string(getpid()) +
                                          "/exe --gtest_filter=SessionTickets.SealsForAnotherRun 2>&1");
    ASSERT_NE(out.find("BEFORE:000"), std::string::npos) << out;
    const size_t at = out.find("TICKET:");
    ASSERT_NE(at, std::string::npos) << out;
    const CByteArray ticket = Hex(out.substr(at + 7, out.find('\n', at) - at - 7));
    ASSERT_EQ(ticket.count, 12u + 24 + 32 + 16);

    MakeTicketKey();
    unsigned short suite = 0;
    CByteArray nonce, secret;
    EXPECT_FALSE(DecryptTicket(ticket, suite, nonce, secret));
    EXPECT_EQ(secret.count, 0u);
}

TEST(SessionTicketsConcurrent, KeyIsMadeOnceWhenServersStartTogether)
{
    const int threads = 8;
    std::atomic<int> ready(0);
    std::atomic<bool> go(false);
    std::vector<CByteArray> tickets(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(
            [&, t]
            {
                ++ready;
                while (!go.load())
                    std::this_thread::yield();
                MakeTicketKey();
                EncryptTicket(0x1301, Bytes(8, unsigned(t)), Bytes(32, unsigned(t) + 50), tickets[size_t(t)]);
            });
    while (ready.load() < threads)
        std::this_thread::yield();
    go = true;
    for (std::thread& worker : workers)
        worker.join();
    // Every thread sealed under the one key, which this thread opens with.
    for (int t = 0; t < threads; ++t)
    {
        unsigned short suite = 0;
        CByteArray nonce, secret;
        ASSERT_TRUE(DecryptTicket(tickets[size_t(t)], suite, nonce, secret)) << t;
        EXPECT_EQ(secret, Bytes(32, unsigned(t) + 50));
    }
}

TEST(SessionTickets, HandshakeEndsWithTwoWrappedTicketsThatOpenToItsSuiteNonceAndSecret)
{
    MakeTicketKey();
    SSocketPair pair;
    ASSERT_TRUE(pair.socket);
    // The socket sends as a server: the server's keys write, the peer reads with them.
    ASSERT_TRUE(InstallKeys(pair.socket->cipherSpec, 5, 0));
    ASSERT_TRUE(InstallKeys(pair.peerSpec, 5, 1));
    const CByteArray secret = Bytes(32, 21);
    pair.socket->cipherSpec.SetResumptionMasterSecret(secret);

    EXPECT_EQ(IssueSessionTickets(*pair.socket), 2);
    std::vector<CByteArray> nonces;
    for (int k = 0; k < 2; ++k)
    {
        SCOPED_TRACE(k);
        int type = 0;
        CByteArray content;
        ASSERT_TRUE(pair.TakeRecord(type, content, true));
        // One record each, inner type 22 (handshake).
        EXPECT_EQ(type, 22);
        ASSERT_GE(content.count, 4u + 4 + 4 + 1 + 8 + 2 + 2);
        EXPECT_EQ(content.data[0], 4); // new_session_ticket
        const unsigned length =
            unsigned(content.data[1]) << 16 | unsigned(content.data[2]) << 8 | content.data[3];
        EXPECT_EQ(length, content.count - 4);
        EXPECT_EQ(ToHex(CByteArray(content.data + 4, 4)), "00000e10"); // 3600 s
        ASSERT_EQ(content.data[12], 8);                                // an 8-byte nonce
        const CByteArray nonce(content.data + 13, 8);
        const unsigned ticketLength = unsigned(content.data[21]) << 8 | content.data[22];
        ASSERT_EQ(content.count, 23 + ticketLength + 2);
        EXPECT_EQ(ToHex(CByteArray(content.data + 23 + ticketLength, 2)), "0000"); // no extensions
        const CByteArray ticket(content.data + 23, ticketLength);
        unsigned short suite = 0;
        CByteArray nonceOut, secretOut;
        ASSERT_TRUE(DecryptTicket(ticket, suite, nonceOut, secretOut));
        EXPECT_EQ(suite, 0x1301);
        EXPECT_EQ(nonceOut, nonce);
        EXPECT_EQ(secretOut, secret);
        nonces.push_back(nonce);
    }
    EXPECT_NE(nonces[0], nonces[1]);
    int type = 0;
    CByteArray more;
    EXPECT_FALSE(pair.TakeRecord(type, more, true, 200));
}

TEST(SessionTickets, TicketThatCannotBeWrittenIsLoggedAndNotCounted)
{
    CLogCapture log;
    MakeTicketKey();
    SSocketPair pair;
    ASSERT_TRUE(pair.socket);
    ASSERT_TRUE(InstallKeys(pair.socket->cipherSpec, 5, 0));
    pair.socket->cipherSpec.SetResumptionMasterSecret(Bytes(32, 22));
    pair.ClosePeer();
    pair.socket->CloseSocket();
    EXPECT_EQ(IssueSessionTickets(*pair.socket), 0);
    EXPECT_EQ(CLogCapture::Count("Failed to send resumption ticket"), 2);
}
