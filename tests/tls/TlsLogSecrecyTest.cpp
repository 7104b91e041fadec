/*
 * Runs the TLS 1.2 and TLS 1.3 key computations at log level 5, provokes a few refusals, and then
 * searches the captured log. The global logger passes its lines to Capture, which stores them in
 * the single list behind Lines(); HasLine and Logged read that same list. The texts of steps and
 * refusals must be present, and the secrets gathered at the end must be absent. The checks come
 * after the logger is deleted, because the list and the cipher specs still hold what they compare.
 */
#include "common/base/CLogger.h"
#include "common/tls/CSecureSocketMessages.h"
#include "tests/tls/TlsTestKit.h"

#include <cstdlib>
#include <string>
#include <vector>

typedef CSecureSocketMessages M;

namespace
{
// The list is a function-local static because Capture is a plain function without a context
// argument and needs a fixed place to store lines.
std::vector<std::string>& Lines()
{
    static std::vector<std::string> lines;
    return lines;
}

void Capture(const char* line)
{
    // The text is copied into a std::string, so it stays valid after the caller's buffer and the
    // logger are gone.
    Lines().push_back(line);
}

// Whether any line holds the bytes' first eight, as plain or as spaced hex.
bool Logged(const CByteArray& secret)
{
    return LoggedHex(Lines(), secret);
}

bool HasLine(const std::string& text)
{
    for (const std::string& line : Lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}
} // namespace

TEST(TlsLogSecrecyTest, LevelFiveLogsStepsAndRefusalsButNoSecret)
{
    char pattern[] = "/tmp/lw_tls_log_XXXXXX";
    const std::string dir = mkdtemp(pattern) ? pattern : "/tmp";
    // The list lives as long as the process, so lines from an earlier run of this test could
    // otherwise satisfy the HasLine checks.
    Lines().clear();
    CLogger* logger = new CLogger(CString((dir + "/tls").c_str()), &Capture, true, false);
    SetGlobalLogger(logger);

    M::CCipherSpec tls12;
    tls12.SetLogLevel(5);
    tls12.version = 4;
    tls12.cipherSuite = 0xC02F;
    tls12.preMasterSecret = Bytes(48, 1);
    tls12.clientRandom = Bytes(32, 2);
    tls12.serverRandom = Bytes(32, 3);
    tls12.handshakeMessages.WriteBytes(Bytes(100, 4));
    ASSERT_TRUE(tls12.ComputeKeys(true));
    ASSERT_TRUE(tls12.ChangeCipherSpec(1));
    CByteArray verify;
    ASSERT_TRUE(tls12.allHandshakeMessages(2, nullptr, verify));

    M::CCipherSpec tls13;
    tls13.SetLogLevel(5);
    tls13.version = 5;
    tls13.cipherSuite = 0x1301;
    tls13.handshakeMessages.WriteBytes(Bytes(100, 5));
    ASSERT_TRUE(tls13.clientKeyShare.GenerateECC(1215));
    CKeyPair server;
    ASSERT_TRUE(server.GenerateECC(1215));
    // Only the server's public half is imported: this spec plays the client, whose own private key
    // completes the shared secret. Both key pairs use id 1215 because the exchange needs two keys
    // on one curve.
    ASSERT_TRUE(tls13.serverKeyShare.Import(1215, server.GetPublicKey()));
    M::SSessionTicket ticket;
    ticket.nonce = Bytes(8, 6);
    // The secret list names Bytes(32, 7) as well as this field, so the starting value is still
    // searched for if a later step stores a new one here.
    tls13.resumption_master_secret = Bytes(32, 7);
    unsigned short binderLength = 0;
    tls13.SetSessionResumption(true, binderLength);
    CByteArray body = Bytes(120, 8);
    ASSERT_TRUE(tls13.ComputeClientHelloBinder(ticket, body));
    ASSERT_TRUE(tls13.ComputeHandshakeKeys(true));
    ASSERT_TRUE(tls13.ComputeApplicationKeys());
    ASSERT_TRUE(tls13.ComputeResumptionMasterSecret());
    ASSERT_TRUE(tls13.UpdateApplicationTrafficSecret(false));

    // Refusals name their cause.
    M::CCipherSpec bad;
    bad.SetLogLevel(4);
    EXPECT_FALSE(bad.SetKeyMaterial(Bytes(256, 9), 0x1301, 0));
    bad.version = 5;
    // A suite from before TLS 1.3 has no HKDF parameters under version 5. The refusal prints it in
    // decimal, so 0xC02F appears as 49199.
    bad.cipherSuite = 0xC02F;
    int hashId = 0;
    unsigned char keyLen = 0, ivLen = 0, digestLen = 0;
    EXPECT_FALSE(bad.GetHKDFParams(hashId, keyLen, ivLen, digestLen));
    // An unsupported scheme gives 0, and the log shows it in decimal: 0x0202 is 514.
    EXPECT_EQ(M::CSignatureScheme(0x0202).ToAlgorithmId(), 0);
    EXPECT_TRUE(bad.cipherSuites.AddCipher(0x1301));

    // The global pointer is cleared before the delete, so no later log call can reach a deleted
    // logger.
    SetGlobalLogger(nullptr);
    delete logger;
    SetLoggingEnabled(false);
    SetLineCallback(nullptr);
    std::system(("rm -rf " + dir).c_str());

    // These matches also show that capturing worked: with an empty list the secrecy checks below
    // would pass without testing anything.
    EXPECT_TRUE(HasLine("ComputeKeys, computeMasterSecret: YES"));
    EXPECT_TRUE(HasLine("digestSize 0"));
    EXPECT_TRUE(HasLine("blockSize 16"));
    EXPECT_TRUE(
        HasLine("GetHKDFParams: cipherSuite = TLS_AES_128_GCM_SHA256 (keyLen=16,ivLen=12,digestLen=32)"));
    EXPECT_TRUE(HasLine("SetSessionResumption: TRUE"));
    EXPECT_TRUE(HasLine("ComputeHandshakeKeys"));
    EXPECT_TRUE(HasLine("ERROR: SetKeyMaterial failed; Suitable cipherspec not found"));
    EXPECT_TRUE(HasLine("ERROR: HKDF: Unsupported cipherSuite: 49199"));
    EXPECT_TRUE(HasLine("ERROR: Unsupported signature scheme: 514"));
    EXPECT_TRUE(HasLine("AddCipher TLS_AES_128_GCM_SHA256"));
    const M::CKeyset& a = tls12;
    const M::CKeyset& b = tls13;
    const CByteArray secrets[] = {tls12.preMasterSecret,
                                  tls12.masterSecret,
                                  tls12.keyBlock,
                                  a.clientCipherKey,
                                  a.serverCipherKey,
                                  a.clientKeyIV,
                                  b.early_secret,
                                  b.derivedSecret,
                                  b.sharedSecret,
                                  b.handshakeSecret,
                                  b.masterSecret13,
                                  b.clientHandshakeTrafficSecret,
                                  b.serverFinishedKey,
                                  b.clientHandshakeKey,
                                  b.serverHandshakeIV,
                                  b.clientApplicationTrafficSecret,
                                  b.serverApplicationTrafficSecret,
                                  b.serverApplicationKey,
                                  b.clientApplicationIV,
                                  b.resumption_master_secret,
                                  Bytes(32, 7),
                                  ticket.nonce};
    unsigned k = 0;
    for (const CByteArray& secret : secrets)
    {
        // An empty secret has no bytes to search for and would prove nothing. The printed index
        // counts from 0, so secret 20 is Bytes(32, 7).
        ASSERT_GT(secret.count, 0u) << k;
        EXPECT_FALSE(Logged(secret)) << "secret " << k;
        ++k;
    }
}
