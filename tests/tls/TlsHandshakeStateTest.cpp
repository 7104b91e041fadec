/*
 * Exercises the state a TLS connection keeps between messages and between connections: the cipher
 * spec, the stored session, the ticket and the caches that hold them. No handshake is run; the
 * tests set fields directly and check what Reset, assignment and copying keep, drop or stamp anew.
 * The test of signature schemes needs real certificates, which a helper makes with the openssl
 * command line tool on first use. A spec points to itself through its owner and loggers, and the
 * copy tests check that those pointers move with it. The last test works on the caches from
 * several threads and empties them at the end.
 */
#include "common/base/CFile.h"
#include "common/crypto/CHashBase.h"
#include "common/crypto/CSecureSocketCredentials.h"
#include "common/crypto/HashFactory.h"
#include "common/tls/CSecureSocketMessages.h"
#include "common/tls/SessionCaches.h"
#include "tests/tls/TlsTestKit.h"

#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

typedef CSecureSocketMessages M;

namespace
{
// Keys and certificates made by openssl in a folder of their own, once per run.
class CKeys
{
public:
    // The first caller runs the constructor, and with it openssl; later calls share the same
    // folder and authority.
    static CKeys& Get()
    {
        static CKeys keys;
        return keys;
    }
    // A key of the openssl genpkey options, in a certificate signed by the given signer
    // ("self", or "rsa" for an RSA authority) with the given extra signing options.
    std::unique_ptr<CSecureSocketCredentials> Make(const std::string& name, const std::string& genpkey,
                                                   const std::string& signer, const std::string& sigopt)
    {
        const std::string key = m_dir + "/" + name + ".key", der = m_dir + "/" + name + ".p8";
        const std::string cert = m_dir + "/" + name + ".der";
        // The steps are joined with && so that a failure in one gives a non-zero result and Make
        // returns null. The key is also written as unencrypted PKCS #8 in DER, the form that is
        // imported below.
        std::string command = "openssl genpkey " + genpkey + " -out " + key +
                              " && openssl pkcs8 -topk8 -nocrypt -in " + key + " -outform DER -out " + der +
                              " && ";
        // A self-signed certificate bears a signature made by its own key. Signed by the
        // authority, an EC key gets a certificate with an RSA signature, which is what the
        // p256underrsa case needs.
        if (signer == "self")
            command += "openssl req -x509 -new -key " + key + " -subj /CN=" + name + " -days 2 " + sigopt +
                       " -outform DER -out " + cert;
        else
            command += "openssl req -new -key " + key + " -subj /CN=" + name + " | openssl x509 -req -CA " +
                       m_dir + "/ca.pem -CAkey " + m_dir + "/ca.key -set_serial 2 -days 2 " + sigopt +
                       " -outform DER -out " + cert;
        // The parentheses make the redirection cover the whole chain; without them it would apply
        // to the last command alone.
        if (std::system(("(" + command + ") 2>/dev/null").c_str()) != 0)
            return nullptr;
        CKeyPair pair;
        if (!pair.Import(Load(der)))
            return nullptr;
        return std::unique_ptr<CSecureSocketCredentials>(new CSecureSocketCredentials(pair, Load(cert)));
    }

private:
    CKeys()
    {
        char pattern[] = "/tmp/lw_tls_keys_XXXXXX";
        m_dir = mkdtemp(pattern) ? pattern : "/tmp";
        std::system(("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + m_dir +
                     "/ca.key -subj /CN=ca -days 2 -out " + m_dir + "/ca.pem 2>/dev/null")
                        .c_str());
    }
    ~CKeys() { std::system(("rm -rf " + m_dir).c_str()); }
    static CByteArray Load(const std::string& path) { return LoadFile(CString(path.c_str())); }
    std::string m_dir;
};
} // namespace

TEST(TlsCipherSpecTest, NewSpecAndLoggerFlags)
{
    M::CCipherSpec cipherState;
    EXPECT_EQ(cipherState.version.value, 5);
    EXPECT_EQ(cipherState.role, 2);
    EXPECT_TRUE(cipherState.HasNoRecordKeys());
    // A spec holds pointers to itself, in owner and in both loggers. A copy has to set them anew,
    // which TicketCopyOutlivesItsSource checks.
    EXPECT_EQ(cipherState.owner, &cipherState);
    EXPECT_EQ(cipherState.logger.cipherState, &cipherState);
    EXPECT_EQ(cipherState.extensions.logger.cipherState, &cipherState);
    struct
    {
        // R in the flags shows secureRenegotiation, C a peer certificate that is not empty, and E
        // readerReady; a dash means none of them.
        bool renegotiation, certificate, reading;
        const char* flags;
    } cases[] = {{false, false, false, "(-) "},
                 {true, false, true, "(RE) "},
                 {true, true, true, "(RCE) "},
                 {false, true, false, "(C) "}};
    for (const auto& c : cases)
    {
        cipherState.secureRenegotiation = c.renegotiation;
        cipherState.peerCertificate = c.certificate ? ByteArray({0x30}) : CByteArray();
        cipherState.readerReady = c.reading;
        const std::string prefix = Utf8(cipherState.logger.GetPrefix());
        // Has to hold before the subtraction below: with a shorter prefix the unsigned difference
        // would wrap and substr would throw.
        ASSERT_GE(prefix.size(), strlen(c.flags));
        EXPECT_EQ(prefix.substr(prefix.size() - strlen(c.flags)), c.flags);
        const std::string other = Utf8(cipherState.extensions.logger.GetPrefix());
        EXPECT_EQ(other.substr(other.size() - strlen(c.flags)), c.flags);
    }
    CSecureSocketLogger bare(nullptr);
    EXPECT_TRUE(bare.GetPrefix().IsEmpty());
}

TEST(TlsCipherSpecTest, ResetKeepsTheTls13SecretsAndDropsRecordState)
{
    M::CCipherSpec cipherState;
    cipherState.version = 4;
    cipherState.handshakeHash = Bytes(32, 1);
    cipherState.masterSecret = Bytes(48, 2);
    cipherState.clientMacKey = Bytes(20, 3);
    cipherState.readerKey = Bytes(16, 4);
    cipherState.readerSequenceNumber = 9;
    cipherState.readerReady = true;
    cipherState.handshakeSecret = Bytes(32, 5);
    cipherState.resumption_master_secret = Bytes(32, 6);
    cipherState.cipherSuites.Init(0);
    cipherState.handshakeMessages.WriteBytes(Bytes(10, 7));
    // Takes the spec back to version 5 and drops the master secret, the record keys, the sequence
    // number and the transcript. handshakeSecret, resumption_master_secret and the six suites
    // survive, so a spec after Reset is not the same as a new one.
    cipherState.Reset();
    EXPECT_EQ(cipherState.version.value, 5);
    EXPECT_EQ(cipherState.masterSecret.count, 0u);
    EXPECT_EQ(cipherState.handshakeHash.count, 0u);
    EXPECT_TRUE(cipherState.HasNoRecordKeys());
    EXPECT_EQ(cipherState.clientMacKey.count, 0u);
    EXPECT_EQ(cipherState.readerSequenceNumber, 0u);
    EXPECT_FALSE(cipherState.readerReady);
    EXPECT_EQ(cipherState.handshakeMessages.toByteArray().count, 0u);
    EXPECT_EQ(ToHex(cipherState.handshakeSecret), ToHex(Bytes(32, 5)));
    EXPECT_EQ(ToHex(cipherState.resumption_master_secret), ToHex(Bytes(32, 6)));
    EXPECT_EQ(cipherState.cipherSuites.Count(), 6u);
}

TEST(TlsCipherSpecTest, AssignmentFiltersSuitesAndCopiesOnlyItsList)
{
    M::CCipherSpec from;
    from.cipherSuites.Init(0);
    from.cipherSuite = 0x1301;
    from.masterSecret = Bytes(48, 1);
    from.early_secret = Bytes(32, 2);
    from.readerKey = Bytes(16, 3);
    from.readerReady = true;
    from.sessionResumption = true;
    from.clientSignatureScheme = 0x0403;
    from.handshakeMessages.WriteBytes(Bytes(20, 4));
    ASSERT_TRUE(from.clientKeyShare.GenerateECC(1215));
    M::CCipherSpec to;
    // Set before the assignment because the target's key type filters the suites it takes over:
    // 0xC02C, an ECDSA suite, is dropped and 0xC030, its RSA counterpart, stays.
    to.cipherSuites.keyType = 1;
    to = from;
    EXPECT_EQ(to.cipherSuites.IndexOf(0xC02C), -1);
    EXPECT_GE(to.cipherSuites.IndexOf(0xC030), 0);
    EXPECT_EQ(to.cipherSuites.keyType, 1);
    EXPECT_EQ(to.cipherSuite, 0x1301);
    EXPECT_EQ(ToHex(to.masterSecret), ToHex(from.masterSecret));
    EXPECT_EQ(ToHex(to.early_secret), ToHex(from.early_secret));
    EXPECT_EQ(ToHex(to.readerKey), ToHex(from.readerKey));
    // The reader's key came across but readerReady does not; the resumption flag, the signature
    // scheme and the key share stay behind as well.
    EXPECT_FALSE(to.readerReady);
    EXPECT_FALSE(to.sessionResumption);
    EXPECT_EQ(to.clientSignatureScheme.value, 0);
    EXPECT_FALSE(to.clientKeyShare.IsValid());
    EXPECT_EQ(ToHex(to.handshakeMessages.toByteArray()), ToHex(Bytes(20, 4)));
}

TEST(TlsCipherSpecTest, InitCiphersChoosesTheSchemeByVersionKeyAndCertificate)
{
    CKeys& keys = CKeys::Get();
    struct
    {
        const char* name;
        const char* genpkey;
        const char* signer;
        const char* sigopt;
        int version;
        // Expected for both sides. In TLS 1.3 the size of an RSA key matters, 0x0805 for 2048 bits
        // and 0x0804 for 3072, and a certificate signed with PSS gives 0x080A. In TLS 1.2 the
        // p256underrsa certificate bears an RSA signature, which an EC key cannot make, so the
        // key's own 0x0403 is taken.
        int scheme;
    } cases[] = {
        {"rsa2048", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", "self", "-sha256", 5, 0x0805},
        {"rsa3072", "-algorithm RSA -pkeyopt rsa_keygen_bits:3072", "self", "-sha256", 5, 0x0804},
        {"rsa2048pss", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", "self",
         "-sha256 -sigopt rsa_padding_mode:pss", 5, 0x080A},
        {"p521", "-algorithm EC -pkeyopt ec_paramgen_curve:P-521", "self", "-sha512", 5, 0x0603},
        {"p384", "-algorithm EC -pkeyopt ec_paramgen_curve:P-384", "self", "-sha384", 5, 0x0503},
        // TLS 1.2: the issuer's algorithm when it fits the own key, else the key's own.
        {"rsa2048sha512", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", "self", "-sha512", 4, 0x0601},
        {"p256underrsa", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", "rsa", "-sha256", 4, 0x0403},
        {"p384sha1", "-algorithm EC -pkeyopt ec_paramgen_curve:P-384", "self", "-sha1", 4, 0x0503},
        {"p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", "self", "-sha256", 4, 0x0403},
        {"p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", "self", "-sha256", 3, 0x0203},
        {"rsa2048", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", "self", "-sha256", 3, 0x9901},
    };
    for (const auto& c : cases)
    {
        const std::unique_ptr<CSecureSocketCredentials> credentials =
            keys.Make(c.name, c.genpkey, c.signer, c.sigopt);
        ASSERT_TRUE(credentials) << c.name;
        M::CCipherSpec cipherState;
        // The version has to be set first, since InitCiphers picks the scheme by it: the same p256
        // options give 0x0403 under 4 and 0x0203 under 3.
        cipherState.version = c.version;
        EXPECT_TRUE(cipherState.InitCiphers(0, credentials.get()));
        EXPECT_EQ(cipherState.serverSignatureScheme.value, c.scheme) << c.name << " version " << c.version;
        EXPECT_EQ(cipherState.clientSignatureScheme.value, c.scheme) << c.name;
        EXPECT_EQ(cipherState.role, 0);
        EXPECT_EQ(cipherState.cipherSuites.keyType, credentials->GetKeyType());
    }
    for (int version : {3, 4, 5})
    {
        M::CCipherSpec cipherState;
        cipherState.version = version;
        cipherState.InitCiphers(1, nullptr);
        // Version 3 gets its scheme even without credentials; under 4 and 5 it stays 0 until a key
        // or a later step decides it.
        EXPECT_EQ(cipherState.clientSignatureScheme.value, version == 3 ? 0x9901 : 0);
        EXPECT_EQ(cipherState.cipherSuites.Count(), 6u);
    }
}

TEST(TlsCipherSpecTest, HandshakeHashesAndPads)
{
    M::CCipherSpec cipherState;
    cipherState.version = 3;
    std::unique_ptr<CHashBase> finished(cipherState.CreateHandshakeHash(1, M::CSignatureScheme()));
    ASSERT_TRUE(finished);
    // 36 bytes are an MD5 digest of 16 and a SHA-1 digest of 20, the pair used before TLS 1.2.
    EXPECT_EQ(finished->GetDigestSize(), 36u);
    cipherState.version = 4;
    // In TLS 1.2 the suite decides the hash of Finished: 0xC030 is a SHA-384 suite, hence 48
    // bytes.
    cipherState.cipherSuite = 0xC030;
    finished.reset(cipherState.CreateHandshakeHash(2, M::CSignatureScheme()));
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->GetDigestSize(), 48u);
    // For kind 3 the scheme passed in decides, so 0x9901 yields the 36-byte pair although version
    // and suite would give SHA-384.
    std::unique_ptr<CHashBase> verify(cipherState.CreateHandshakeHash(3, M::CSignatureScheme(0x9901)));
    ASSERT_TRUE(verify);
    EXPECT_EQ(verify->GetDigestSize(), 36u);
    EXPECT_FALSE(cipherState.CreateHandshakeHash(0, M::CSignatureScheme()));
    // 0x00FF is a signalling value for renegotiation and not a real suite, so there is no hash to
    // create.
    cipherState.cipherSuite = 0x00FF;
    EXPECT_FALSE(cipherState.CreatePrfHash());

    std::unique_ptr<CHashBase> sha(CreateHashFunction(100u)), md5(CreateHashFunction(101u));
    // The pads are those of SSL 3.0: the byte depends on which pad is asked for, the length on the
    // hash, 40 for SHA-1 and 48 for MD5.
    EXPECT_EQ(ToHex(*cipherState.GetPad1(sha.get())), ToHex(CByteArray().Fill(0x36, 40)));
    EXPECT_EQ(ToHex(*cipherState.GetPad2(md5.get())), ToHex(CByteArray().Fill(0x5C, 48)));
    EXPECT_EQ(cipherState.GetPad1(nullptr), nullptr);
}

TEST(TlsCipherSpecTest, PeerKeyShareTakesOnlyUsableKeys)
{
    CKeyPair peer;
    ASSERT_TRUE(peer.GenerateECC(1205));
    M::CKeyShareParameters entry;
    entry.group = 23;
    entry.keyExchange = peer.GetPublicKey();
    M::CCipherSpec cipherState;
    EXPECT_TRUE(cipherState.SetPeerKeyShare(entry));
    entry.group = 26;
    EXPECT_FALSE(cipherState.SetPeerKeyShare(entry));
    entry.group = 23;
    // 65 bytes is the length of an uncompressed P-256 point, so the size looks right and the
    // refusal has to come from the content.
    entry.keyExchange = Bytes(65, 3);
    EXPECT_FALSE(cipherState.SetPeerKeyShare(entry));
    // A refused point leaves no key behind, so that a later entry of a hello can set one.
    EXPECT_FALSE(cipherState.clientKeyShare.IsValid());
    entry.keyExchange = peer.GetPublicKey();
    EXPECT_TRUE(cipherState.SetPeerKeyShare(entry));
    entry.keyExchange = CByteArray();
    EXPECT_FALSE(cipherState.SetPeerKeyShare(entry));
}

TEST(TlsStoredSessionTest, AssignmentStampsTheTimeAndTheCopyKeepsIt)
{
    M::CCipherSpec cipherState;
    cipherState.version = 4;
    cipherState.cipherSuite = 0xC02F;
    cipherState.sessionId = Bytes(32, 1);
    cipherState.masterSecret = Bytes(48, 2);
    cipherState.peerCertificate = Bytes(100, 3);
    M::CStoredSession made(cipherState);
    // A time long past, so that a kept time and a fresh stamp cannot be confused: the copies must
    // show 1000000 and the assignment something later.
    made.storedAt.SetEpochSeconds(1000000, false);
    const M::CStoredSession copy(made);
    EXPECT_EQ(copy.storedAt.ToEpochSeconds(), 1000000);
    const M::CStoredSession fromPointer(&made);
    EXPECT_EQ(fromPointer.storedAt.ToEpochSeconds(), 1000000);
    EXPECT_EQ(M::CStoredSession(nullptr).storedAt.year, 0);
    M::CStoredSession entry;
    entry = made;
    EXPECT_GT(entry.storedAt.ToEpochSeconds(), 1000000);
    EXPECT_EQ(ToHex(entry.masterSecret), ToHex(cipherState.masterSecret));
    EXPECT_EQ(entry.version, 4);
    EXPECT_EQ(entry.cipherSuite, 0xC02F);
    // Takes away the id and the master secret, which is enough for IsEmpty, but leaves the 100
    // bytes of the certificate.
    entry.Clear();
    EXPECT_FALSE(entry.HasSessionId());
    EXPECT_TRUE(entry.IsEmpty());
    EXPECT_EQ(entry.masterSecret.count, 0u);
    EXPECT_EQ(entry.peerCertificate.count, 100u);
}

TEST(TlsStoredSessionTest, TicketCopyOutlivesItsSource)
{
    std::unique_ptr<M::SSessionTicket> source(new M::SSessionTicket);
    source->ticketAgeAdd = 77;
    source->ticket = Bytes(50, 1);
    source->nonce = Bytes(8, 2);
    M::CCipherSpec& s = source->cipherState;
    s.version = 5;
    s.cipherSuite = 0x1301;
    s.readerReady = true;
    s.writerSequenceNumber = 5;
    s.resumption_master_secret = Bytes(32, 3);
    s.cipherSuites.Init(2);
    s.handshakeMessages.WriteBytes(Bytes(40, 4));
    // Moves the source's read position to 10; the copy has to hold all 40 bytes and start reading
    // at 0.
    s.handshakeMessages.ReadBytes(10);
    M::CKeyShareParameters share;
    share.group = 29;
    share.keyExchange = Bytes(32, 5);
    s.keyShares.AddTail(share);
    M::CExtensions::Extension e;
    e.type = 43;
    e.data = ByteArray({3, 4});
    s.extensions.entries.Append(e, 1);
    s.supportedGroups.Append(29, 1);
    ASSERT_TRUE(s.clientKeyShare.GenerateECC(1215));
    CKeyPair server;
    ASSERT_TRUE(server.GenerateECC(1215));
    ASSERT_TRUE(s.serverKeyShare.Import(1215, server.GetPublicKey()));

    // A copy of a copy is checked after both of its sources are destroyed, so a pointer still
    // aimed at either would refer to freed memory. They live on the heap so that they can be
    // destroyed early.
    std::unique_ptr<M::SSessionTicket> first(new M::SSessionTicket(*source));
    const M::SSessionTicket copy(*first);
    first.reset();
    const CByteArray clientPublic = source->cipherState.clientKeyShare.GetPublicKey();
    source.reset();

    const M::CCipherSpec& c = copy.cipherState;
    EXPECT_EQ(copy.ticketAgeAdd, 77u);
    EXPECT_EQ(ToHex(copy.ticket), ToHex(Bytes(50, 1)));
    EXPECT_EQ(c.owner, &copy.cipherState);
    EXPECT_EQ(c.logger.cipherState, &copy.cipherState);
    EXPECT_EQ(c.extensions.logger.cipherState, &copy.cipherState);
    EXPECT_EQ(c.cipherSuite, 0x1301);
    // Copy construction keeps readerReady, unlike the assignment of a spec, which leaves it false.
    EXPECT_TRUE(c.readerReady);
    EXPECT_EQ(c.writerSequenceNumber, 5u);
    EXPECT_EQ(c.readerCipher, nullptr);
    EXPECT_EQ(c.cipherSuites.Count(), 4u);
    EXPECT_EQ(c.cipherSuites.keyType, 2);
    EXPECT_EQ(ToHex(c.handshakeMessages.toByteArray()), ToHex(Bytes(40, 4)));
    EXPECT_EQ(c.handshakeMessages.GetPosition(), 0u);
    EXPECT_EQ(c.keyShares.GetCount(), 1u);
    EXPECT_EQ(c.extensions.entries.count, 1u);
    EXPECT_EQ(c.supportedGroups.count, 1u);
    EXPECT_EQ(ToHex(c.clientKeyShare.GetPublicKey()), ToHex(clientPublic));
    EXPECT_EQ(ToHex(c.serverKeyShare.GetPublicKey()), ToHex(server.GetPublicKey()));
    // The copy derives on its own keys.
    M::SSessionTicket usable(copy);
    // The checked copy is const, so a further one does the work. The client's private key and the
    // server's public key must both have survived to give the 32-byte secret.
    EXPECT_TRUE(usable.cipherState.ComputeHandshakeKeys(true));
    EXPECT_EQ(usable.cipherState.sharedSecret.count, 32u);
}

TEST(TlsSessionCacheTest, ConcurrentStoresAndLookupsCopyWholeRecords)
{
    const int threads = 8, rounds = 40;
    std::vector<std::thread> workers;
    std::atomic<int> mismatches(0);
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(
            [t, &mismatches]
            {
                for (int r = 0; r < rounds; ++r)
                {
                    M::CStoredSession session;
                    // The seeds differ by thread and round, as 3007 for thread 3 in round 7, so no
                    // entry replaces another and 8 * 40 = 320 must be there at the end.
                    session.sessionId = Bytes(32, unsigned(t * 1000 + r));
                    session.masterSecret = Bytes(48, unsigned(r));
                    session.version = 4;
                    session.cipherSuite = 0xC02F;
                    // Four host names serve all the threads, which keep replacing each other's
                    // sessions. The lookup by host checks just the length of the secret, as
                    // another thread may have stored its own in between.
                    const CString host = CString("host") + CString::Format("%d", r % 4);
                    StoreSession(ClientSessionCache(), host, session);
                    StoreSession(ServerSessionCache(), session.sessionId, session);
                    M::CStoredSession found;
                    if (!FindSession(ServerSessionCache(), session.sessionId, found) ||
                        found.masterSecret != session.masterSecret)
                        ++mismatches;
                    if (!FindSession(ClientSessionCache(), host, found) || found.masterSecret.count != 48)
                        ++mismatches;
                    M::SSessionTicket ticket;
                    ticket.ticket = Bytes(16, unsigned(r));
                    ticket.cipherState.resumption_master_secret = Bytes(32, unsigned(r));
                    // Two names are shared by eight threads. Each thread adds a ticket before it
                    // takes one, so there has to be one left for it, but it may be another
                    // thread's: length and owner are checked, not the content.
                    const CByteArray name = ByteArray({0, 0, 4, 'h', 'o', 's', (unsigned char)('0' + t % 2)});
                    AddTicket(ClientTicketStore(), name, ticket);
                    M::SSessionTicket taken;
                    if (!TakeTicket(ClientTicketStore(), name, taken) || taken.ticket.count != 16 ||
                        taken.cipherState.owner != &taken.cipherState)
                        ++mismatches;
                }
            });
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(ServerSessionCache().GetCount(), unsigned(threads * rounds));
    EXPECT_EQ(ClientSessionCache().GetCount(), 4u);
    M::SSessionTicket none;
    EXPECT_FALSE(TakeTicket(ClientTicketStore(), ByteArray({1}), none));
    // The caches are shared by the whole process: entries left here would reach later tests, and
    // the counts above hold just when the caches start empty.
    ServerSessionCache().Clear();
    ClientSessionCache().Clear();
    ClientTicketStore().Clear();
}
