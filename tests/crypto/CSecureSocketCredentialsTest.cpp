/*
 * Checks the object that holds a server's key pair, its certificate, the chain sent with it and
 * the trusted authorities. It is filled first and then read: once a read has put it in use,
 * further changes are refused and logged. Readers receive key pairs of their own, which the last
 * test uses to sign from several threads at once.
 */
#include "common/crypto/CSecureSocketCredentials.h"

#include "common/crypto/X509Certificate.h"
#include "tests/crypto/X509TestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace x509kit;

namespace
{
CKeyPair EcKey()
{
    CKeyPair key;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns a key.
    EXPECT_TRUE(key.GenerateECC(1205));
    return key;
}

// Hex strings let whole lists be compared by content and order, and make a failure readable.
std::vector<std::string> Hexes(const CArray<CByteArray>& list)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < list.count; ++i)
        out.push_back(ToHex(list.data[i]));
    return out;
}
} // namespace

TEST(CSecureSocketCredentialsTest, HandsOutCopiesOfWhatItWasGiven)
{
    const CKeyPair key = EcKey();
    const CByteArray own = Openssl("p256"), chain1 = Openssl("p384"), chain2 = Openssl("ca");
    CSecureSocketCredentials credentials(key, own);
    EXPECT_TRUE(credentials.AddCertificate(chain1));
    EXPECT_TRUE(credentials.AddCertificate(chain2));
    // The same certificate goes into both lists, which must stay separate: the chain ends with two
    // entries and the trusted list with one.
    EXPECT_TRUE(credentials.AddAuthority(chain2));
    EXPECT_TRUE(credentials.SetRequestClientCertificate(true));

    EXPECT_TRUE(credentials.GetRequestClientCertificate());
    EXPECT_EQ(ToHex(credentials.GetCertificate()), ToHex(own));
    EXPECT_EQ(credentials.GetKeyType(), 2);
    CArray<CByteArray> list, trusted;
    EXPECT_TRUE(credentials.GetCertificateList(list));
    // The object's own certificate is not part of this list; GetCertificate returns it.
    EXPECT_EQ(Hexes(list), (std::vector<std::string>{ToHex(chain1), ToHex(chain2)}));
    EXPECT_TRUE(credentials.GetTrustedCertificates(trusted));
    EXPECT_EQ(Hexes(trusted), std::vector<std::string>{ToHex(chain2)});

    // Each copy is a key of its own with the same public half.
    CKeyPair a = credentials.GetKeyPair(), b = credentials.GetKeyPair();
    EXPECT_NE(a.GetKey(), b.GetKey());
    EXPECT_EQ(ToHex(a.GetPublicKey()), ToHex(key.GetPublicKey()));
    // Clearing a handed-out copy must leave the stored key alone, or the next connection would
    // find none.
    a.Clear();
    EXPECT_TRUE(credentials.GetKeyPair().IsValid());
}

TEST(CSecureSocketCredentialsTest, StaysAsItIsOnceInUse)
{
    keykit::CCapturedLog log;
    CSecureSocketCredentials credentials(EcKey(), Openssl("p256"));
    EXPECT_TRUE(credentials.AddAuthority(Openssl("ca")));
    // Called for its effect only: this read puts the object in use. The AddAuthority before it
    // still succeeded, so the refusals below are due to the read.
    credentials.GetKeyType();
    EXPECT_FALSE(credentials.AddCertificate(Openssl("p384")));
    EXPECT_FALSE(credentials.AddAuthority(Openssl("p384")));
    EXPECT_FALSE(credentials.SetRequestClientCertificate(true));
    EXPECT_EQ(log.Count("the credentials are in use"), 3);
    CArray<CByteArray> list, trusted;
    credentials.GetCertificateList(list);
    credentials.GetTrustedCertificates(trusted);
    // A refused call must change nothing: the chain is still empty and the trusted list keeps its
    // one early entry.
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(Hexes(trusted), std::vector<std::string>{ToHex(Openssl("ca"))});
    EXPECT_FALSE(credentials.GetRequestClientCertificate());
}

TEST(CSecureSocketCredentialsTest, WithoutAKeyHasKeyTypeZero)
{
    // Braces are needed: with parentheses this line would declare a function taking two functions.
    CSecureSocketCredentials credentials{CKeyPair(), CByteArray()};
    EXPECT_EQ(credentials.GetKeyType(), 0);
    EXPECT_FALSE(credentials.GetKeyPair().IsValid());
    EXPECT_EQ(credentials.GetCertificate().count, 0u);
}

// The connections of one server: eight threads take their own key pair from
// one object and sign at once; the certificate's key checks every signature.
TEST(CSecureSocketCredentialsTest, ConcurrentReadersSignWithTheirOwnCopies)
{
    const CKeyPair key = EcKey();
    X509::CCertificate cert;
    cert.keyPair = key;
    ASSERT_TRUE(
        cert.Create(nullptr, 3, CString("DE"), CString("O"), CString("server"), CString(), CString(), 102));
    CByteArray der;
    ASSERT_TRUE(cert.Encode(der));
    // No getter is called before the threads start, so the first read, which ends the filling,
    // happens among competing threads.
    const CSecureSocketCredentials credentials(key, der);

    const int threads = 8, rounds = 4;
    // Sized before the threads start, and thread t appends only to its own element, so no lock is
    // needed.
    std::vector<std::vector<CByteArray>> signatures(threads);
    std::atomic<int> ready(0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(
            [&, t]
            {
                ++ready;
                // Holds every thread until all eight have arrived, so that their first reads fall
                // close together.
                while (ready.load() < threads)
                    std::this_thread::yield();
                for (int r = 0; r < rounds; ++r)
                {
                    const CKeyPair own = credentials.GetKeyPair();
                    CByteArray signature;
                    // The number makes each text unique: thread 2 in round 3 signs "round 11". A
                    // failed signature is left out, and the size check after the join reports it.
                    if (own.GetKeyType() == credentials.GetKeyType() &&
                        own.Sign(hashkit::Text("round " + std::to_string(t * rounds + r)), 509, signature))
                        signatures[t].push_back(signature);
                    CArray<CByteArray> list;
                    credentials.GetCertificateList(list);
                }
            });
    for (std::thread& worker : workers)
        worker.join();

    X509::CCertificate peer(credentials.GetCertificate());
    for (int t = 0; t < threads; ++t)
    {
        // Stops the test before the inner loop could index past a list that came out short.
        ASSERT_EQ(signatures[t].size(), static_cast<size_t>(rounds)) << t;
        for (int r = 0; r < rounds; ++r)
            EXPECT_TRUE(peer.keyPair.Verify(hashkit::Text("round " + std::to_string(t * rounds + r)), 509,
                                            signatures[t][r]));
    }
}
