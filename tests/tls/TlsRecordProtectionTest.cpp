/*
 * Protects and opens TLS records with our cipher state and checks the result against an
 * independent Python reference, across a table of suite and version pairs. A table row yields
 * fixed keys, from which the tests build a client that writes and a server that reads. Both sides
 * start at sequence number 0 and carry sequence number, CBC chain or RC4 stream from record to
 * record, so records must be opened in the order they were sealed. Further tests forge records,
 * pin padding, nonces and additional data byte by byte, and check which keys each direction takes
 * and what reaches the log.
 */
#include "common/crypto/CAeadCipher.h"
#include "common/crypto/CCipherAES.h"
#include "common/crypto/CHashSHA.h"
#include "common/crypto/CipherAccel.h"
#include "common/crypto/SecureMemory.h"
#include "common/tls/CSecureSocketMessages.h"
#include "tests/base/LogCapture.h"
#include "tests/tls/TlsTestKit.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

typedef CSecureSocketMessages M;

namespace
{
// One row of the suite table. A macLength of 0 marks an AEAD suite, and the tests branch on that.
// As the tests below use it, version 2 is TLS 1.0, 4 is TLS 1.2 and 5 is TLS 1.3.
struct SSuite
{
    unsigned code;
    int version;
    const char* cipher; // as the Python reference names it
    const char* mac;
    // In bytes. ivLength is 0 for the stream cipher, the block size for CBC, 4 for GCM below TLS
    // 1.3 (the fixed part of the nonce, the other 8 bytes travel in the record) and 12 for TLS 1.3
    // (the whole static IV).
    unsigned macLength, keyLength, ivLength;
};

// Gives for example Suite002FVersion4. GoogleTest uses it as the parameter name, which must be
// unique and free of punctuation, so a code and version pair may stand in the table only once.
std::string Name(const SSuite& s)
{
    char text[64];
    std::snprintf(text, sizeof text, "Suite%04XVersion%d", s.code, s.version);
    return text;
}

// A new row needs lengths that match its cipher, because the key material is cut to exactly these
// sizes. One GCM row runs at version 2 with the 4-byte IV of the version 4 rows, so that pairing
// is covered too.
const SSuite kSuites[] = {
    {0x0004, 1, "rc4", "md5", 16, 16, 0},     {0x0004, 2, "rc4", "md5", 16, 16, 0},
    {0x0004, 4, "rc4", "md5", 16, 16, 0},     {0x0005, 1, "rc4", "sha1", 20, 16, 0},
    {0x0005, 3, "rc4", "sha1", 20, 16, 0},    {0x0005, 4, "rc4", "sha1", 20, 16, 0},
    {0x000A, 1, "3des", "sha1", 20, 24, 8},   {0x000A, 2, "3des", "sha1", 20, 24, 8},
    {0x000A, 3, "3des", "sha1", 20, 24, 8},   {0x000A, 4, "3des", "sha1", 20, 24, 8},
    {0x002F, 1, "aes", "sha1", 20, 16, 16},   {0x002F, 2, "aes", "sha1", 20, 16, 16},
    {0x002F, 3, "aes", "sha1", 20, 16, 16},   {0x002F, 4, "aes", "sha1", 20, 16, 16},
    {0x0035, 2, "aes", "sha1", 20, 32, 16},   {0x0035, 4, "aes", "sha1", 20, 32, 16},
    {0xC009, 2, "aes", "sha1", 20, 16, 16},   {0xC00A, 3, "aes", "sha1", 20, 32, 16},
    {0x003C, 4, "aes", "sha256", 32, 16, 16}, {0x003D, 4, "aes", "sha256", 32, 32, 16},
    {0xC023, 4, "aes", "sha256", 32, 16, 16}, {0xC027, 4, "aes", "sha256", 32, 16, 16},
    {0xC024, 4, "aes", "sha384", 48, 32, 16}, {0xC028, 4, "aes", "sha384", 48, 32, 16},
    {0x009C, 4, "gcm", nullptr, 0, 16, 4},    {0x009D, 4, "gcm", nullptr, 0, 32, 4},
    {0xC02B, 4, "gcm", nullptr, 0, 16, 4},    {0xC02C, 4, "gcm", nullptr, 0, 32, 4},
    {0xC02F, 4, "gcm", nullptr, 0, 16, 4},    {0xC030, 4, "gcm", nullptr, 0, 32, 4},
    {0xC02F, 2, "gcm", nullptr, 0, 16, 4},    {0x1301, 5, "gcm", nullptr, 0, 16, 12},
    {0x1302, 5, "gcm", nullptr, 0, 32, 12},
};

// The keys of one connection; the client writes, the server reads.
struct SKeys
{
    // macKey is empty for AEAD suites and iv is empty for RC4.
    CByteArray macKey, key, iv;
};

// The same row and seed give the same keys, which is how a writer and a reader built separately
// come to agree. The three parts use neighbouring seeds so that they differ from one another.
SKeys KeysFor(const SSuite& s, unsigned seed)
{
    return {Bytes(s.macLength, seed), Bytes(s.keyLength, seed + 1), Bytes(s.ivLength, seed + 2)};
}

// A cipher state of the side with its direction installed: the client writes, the server reads.
std::unique_ptr<M::CCipherSpec> Side(const SSuite& s, const SKeys& keys, bool writer)
{
    std::unique_ptr<M::CCipherSpec> cipherSpec(new M::CCipherSpec());
    cipherSpec->version = s.version;
    cipherSpec->cipherSuite = int(s.code);
    // Role 1 is the client and 0 the server. Both sides get the same client keys: the client
    // writes with them and the server reads with them.
    cipherSpec->role = writer ? 1 : 0;
    if (s.version == 5)
    {
        cipherSpec->clientApplicationKey = keys.key;
        cipherSpec->clientApplicationIV = keys.iv;
        // The handshake keys are decoys: a side that picked them instead of the application keys
        // could not exchange records with the Python reference.
        cipherSpec->clientHandshakeKey = Bytes(s.keyLength, 99);
        cipherSpec->clientHandshakeIV = Bytes(s.ivLength, 98);
    }
    else
    {
        cipherSpec->clientMacKey = keys.macKey;
        cipherSpec->clientCipherKey = keys.key;
        cipherSpec->clientKeyIV = keys.iv;
        // Decoys again, for the direction that is not used here. The seeds 95 to 99 lie apart from
        // those the tests pass to KeysFor, so a mix-up of directions shows as a failure.
        cipherSpec->serverMacKey = Bytes(s.macLength, 97);
        cipherSpec->serverCipherKey = Bytes(s.keyLength, 96);
        cipherSpec->serverKeyIV = Bytes(s.ivLength, 95);
    }
    const bool installed = writer ? cipherSpec->WriterCipherSet(false) : cipherSpec->ReaderCipherSet(false);
    // EXPECT rather than ASSERT, since ASSERT returns without a value and so works only in void
    // functions.
    EXPECT_TRUE(installed) << Name(s);
    return cipherSpec;
}

// Seals or opens the items in the Python reference; a failed item comes back empty with
// failed[k] set.
std::vector<CByteArray> Reference(const std::string& op, const SSuite& s, const SKeys& keys,
                                  const std::vector<CByteArray>& items, std::vector<bool>* failed = nullptr)
{
    // The job is one JSON object with all bytes in hex. It fixes the content type at 23 and the
    // first sequence number at 0, so the items must be the first records of a connection, in
    // order.
    std::string job = "{\"op\": \"" + op + "\", \"version\": " + std::to_string(s.version) +
                      ", \"cipher\": \"" + s.cipher +
                      "\", \"mac\": " + (s.mac ? "\"" + std::string(s.mac) + "\"" : "null") +
                      ", \"macKey\": \"" + ToHex(keys.macKey) + "\", \"key\": \"" + ToHex(keys.key) +
                      "\", \"iv\": \"" + ToHex(keys.iv) + "\", \"type\": 23, \"seq\": 0, \"items\": [";
    for (size_t k = 0; k < items.size(); ++k)
        job += (k ? ", \"" : "\"") + ToHex(items[k]) + "\"";
    job += "]}";
    char path[] = "/tmp/lw_tls_record_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    // A short write skips the command and leaves the output empty. The result then has no items,
    // which callers notice by comparing its size with the number they sent.
    const bool written = write(fd, job.data(), job.size()) == ssize_t(job.size());
    close(fd);
    const std::string out =
        written ? CommandOutput("/usr/bin/python3 " LW_TEST_DATA_DIR "/record_reference.py < " +
                                std::string(path))
                : std::string();
    unlink(path);
    std::vector<CByteArray> result;
    if (failed)
        failed->clear();
    size_t at = out.find('[');
    while (at != std::string::npos && at < out.size())
    {
        // Scans a flat JSON array of hex strings and nulls. With ["0a", null] the first quote is
        // at 1 and its partner at 4, so at becomes 5, the comma; the search from 6 finds the n at
        // 7, at becomes 11, the closing bracket, and the next search finds nothing and ends the
        // loop.
        const size_t next = out.find_first_of("\"n]", at + 1);
        if (next == std::string::npos || out[next] == ']')
            break;
        if (out[next] == 'n')
        {
            result.push_back(CByteArray());
            if (failed)
                failed->push_back(true);
            at = next + 4;
            continue;
        }
        const size_t end = out.find('"', next + 1);
        result.push_back(Hex(out.substr(next + 1, end - next - 1)));
        if (failed)
            failed->push_back(false);
        at = end + 1;
    }
    return result;
}

// The sizes sit around block boundaries and go up to 16384, the largest plaintext a TLS record may
// carry. The seed advances only for texts that are added, so the 1-byte text comes from seed 41
// with the empty one and from seed 40 without: lists made with different arguments must not be
// compared with each other.
std::vector<CByteArray> Plaintexts(bool withEmpty)
{
    std::vector<CByteArray> texts;
    const unsigned sizes[] = {0, 1, 12, 13, 15, 16, 31, 32, 100, 1000, 16384};
    unsigned seed = 40;
    for (unsigned size : sizes)
        if (size || withEmpty)
            texts.push_back(Bytes(size, seed++));
    return texts;
}

// A SHA-1 that counts its compression calls.
class CCountingSHA1 : public CHashSHA1
{
public:
    unsigned calls = 0;

protected:
    // Counting blocks instead of measuring time makes the cost of a check exact and repeatable.
    // The base class still does the work, so digests are unchanged.
    void Transform() override
    {
        ++calls;
        CHashSHA1::Transform();
    }
};
} // namespace

class TlsRecordProtectionTest : public testing::TestWithParam<SSuite>
{
};

// Runs both directions against the reference, so an error that our writer and reader share cannot
// cancel itself out. AEAD suites are also sealed and opened on both cipher paths.
TEST_P(TlsRecordProtectionTest, OursOpenInPythonAndPythonsOpenHere)
{
    const SSuite& s = GetParam();
    const SKeys keys = KeysFor(s, s.code + s.version);
    const bool aead = s.macLength == 0;

    // Ours, opened by the reference.
    std::unique_ptr<M::CCipherSpec> writer = Side(s, keys, true);
    const std::vector<CByteArray> plain = Plaintexts(true);
    std::vector<CByteArray> records;
    for (const CByteArray& p : plain)
    {
        CByteArray record;
        // One writer seals all the texts, so sequence number, CBC chain and RC4 stream run on from
        // one record to the next, and the reference has to follow them.
        ASSERT_TRUE(writer->EncryptRecord(23, p, record)) << p.count;
        records.push_back(record);
    }
    EXPECT_EQ(writer->writerSequenceNumber, plain.size());
    const bool accel = CipherAccelEnabled();
    if (aead)
    {
        // The other path (portable, or the processor's) seals records the first opens; under
        // TLS 1.3, whose nonces are the sequence numbers alone, the very same records.
        const std::vector<CByteArray> texts = Plaintexts(false);
        // The path is switched before the side is built, so key setup and sealing both run on it.
        // The setting is shared beyond this lambda, hence the switch back before returning.
        auto sealAll = [&](bool path) {
            SetCipherAccel(path);
            std::unique_ptr<M::CCipherSpec> side = Side(s, keys, true);
            std::vector<CByteArray> sealed;
            for (const CByteArray& p : texts)
            {
                CByteArray record;
                EXPECT_TRUE(side->EncryptRecord(23, p, record)) << p.count;
                sealed.push_back(record);
            }
            SetCipherAccel(accel);
            return sealed;
        };
        const std::vector<CByteArray> first = sealAll(accel), other = sealAll(!accel);
        std::unique_ptr<M::CCipherSpec> reader = Side(s, keys, false);
        for (size_t k = 0; k < texts.size(); ++k)
        {
            // Only these records can be compared byte for byte. For the other versions the proof
            // is that the reader below, built after the setting was restored, opens them.
            if (s.version == 5)
            {
                EXPECT_EQ(ToHex(other[k]), ToHex(first[k])) << "record " << k << " on the other path";
            }
            CByteArray record = other[k], out;
            ASSERT_TRUE(reader->DecryptRecord(23, record, out)) << "record " << k << " of the other path";
            EXPECT_EQ(ToHex(out), ToHex(texts[k])) << "record " << k << " of the other path";
        }
    }
    std::vector<bool> failed;
    const std::vector<CByteArray> opened = Reference("open", s, keys, records, &failed);
    // Must stop the test here: after a failed run opened and failed may be empty, and the loop
    // indexes both.
    ASSERT_EQ(opened.size(), plain.size()) << "reference did not run";
    for (size_t k = 0; k < plain.size(); ++k)
    {
        EXPECT_FALSE(failed[k]) << "record " << k;
        EXPECT_EQ(ToHex(opened[k]), ToHex(plain[k])) << "record " << k;
    }

    // The reference's, opened here (an empty AEAD plaintext is refused, see below).
    const std::vector<CByteArray> texts = Plaintexts(!aead);
    const std::vector<CByteArray> sealed = Reference("seal", s, keys, texts);
    ASSERT_EQ(sealed.size(), texts.size()) << "reference did not run";
    // On both paths where the processor has the instructions.
    for (const bool path : {accel, !accel})
    {
        SetCipherAccel(path);
        // A new reader for each path, because the sealed list starts at sequence number 0 again.
        std::unique_ptr<M::CCipherSpec> reader = Side(s, keys, false);
        for (size_t k = 0; k < texts.size(); ++k)
        {
            CByteArray record = sealed[k], out;
            ASSERT_TRUE(reader->DecryptRecord(23, record, out)) << "record " << k << (path ? "" : ", portable");
            EXPECT_EQ(ToHex(out), ToHex(texts[k])) << "record " << k;
            EXPECT_EQ(ToHex(record), ToHex(sealed[k])) << "the record is left as it was";
        }
        EXPECT_EQ(reader->readerSequenceNumber, texts.size());
    }
    SetCipherAccel(accel);
}

// Every single byte changed, and the record cut short, fail the same way; the next record of
// the connection still needs the right sequence number.
TEST_P(TlsRecordProtectionTest, EveryChangedByteFails)
{
    const SSuite& s = GetParam();
    const SKeys keys = KeysFor(s, 7);
    std::unique_ptr<M::CCipherSpec> writer = Side(s, keys, true);
    CByteArray record;
    ASSERT_TRUE(writer->EncryptRecord(23, Bytes(37, 3), record));
    CLogCapture capture;
    for (unsigned k = 0; k < record.count; ++k)
    {
        // The lowest and the highest bit of each byte, covering explicit IV or nonce, ciphertext
        // and tag alike.
        for (unsigned char flip : {0x01, 0x80})
        {
            // The output starts with a byte in it, so the count of 0 checked below proves that a
            // failed call empties it and not merely that nothing was written.
            CByteArray changed = record, out = Hex("aa");
            changed.data[k] ^= flip;
            // A fresh reader each time, so a failure can come only from the changed byte and not
            // from cipher state that an earlier attempt moved on.
            std::unique_ptr<M::CCipherSpec> reader = Side(s, keys, false);
            EXPECT_FALSE(reader->DecryptRecord(23, changed, out)) << "byte " << k;
            EXPECT_EQ(out.count, 0u);
            // With a MAC suite a refused record must not use up a sequence number. Nothing is
            // asked of AEAD suites here.
            if (s.macLength)
            {
                EXPECT_EQ(reader->readerSequenceNumber, 0u);
            }
        }
    }
    // Tries every length from one byte less than the record down to a single byte.
    for (unsigned cut = 1; cut < record.count; ++cut)
    {
        CByteArray shorter(record.data, record.count - cut), out;
        std::unique_ptr<M::CCipherSpec> reader = Side(s, keys, false);
        EXPECT_FALSE(reader->DecryptRecord(23, shorter, out)) << "cut " << cut;
    }
    // Another content type than the one sealed (TLS 1.3 records all say 23 outside).
    if (s.version < 5)
    {
        // The bytes are intact and only the type passed in differs. It must still fail, because
        // the type is part of what the MAC or the AEAD tag covers.
        CByteArray same = record, out;
        std::unique_ptr<M::CCipherSpec> reader = Side(s, keys, false);
        EXPECT_FALSE(reader->DecryptRecord(22, same, out));
    }
    // The intact record after all that.
    std::unique_ptr<M::CCipherSpec> reader = Side(s, keys, false);
    // Opening the untouched record shows that the refusals above were due to the changes and not
    // to a record or keys that never worked.
    CByteArray out;
    EXPECT_TRUE(reader->DecryptRecord(23, record, out));
    EXPECT_EQ(ToHex(out), ToHex(Bytes(37, 3)));
    EXPECT_EQ(CLogCapture::Count("Computed="), 0) << "a forged record's valid tag is never logged";
}

INSTANTIATE_TEST_SUITE_P(Suites, TlsRecordProtectionTest, testing::ValuesIn(kSuites),
                         [](const testing::TestParamInfo<SSuite>& info) { return Name(info.param); });

namespace
{
// A TLS 1.2 AES-CBC record under our MAC key whose padding and MAC the test chooses: data,
// MAC (changed when badMac), padding bytes as given, encrypted whole with an explicit IV.
CByteArray CraftedCbcRecord(const M::CCipherSpec& cipherSpec, const CByteArray& data, bool badMac,
                            const CByteArray& padding, unsigned macLength)
{
    // A separate state computes the MAC, so the caller's object is not advanced. Being new, it
    // stands at sequence number 0, which is what a fresh reader expects for its first record.
    M::CCipherSpec macSpec;
    macSpec.version = 4;
    macSpec.cipherSuite = cipherSpec.cipherSuite;
    macSpec.role = 1;
    macSpec.clientMacKey = cipherSpec.clientMacKey;
    macSpec.clientCipherKey = cipherSpec.clientCipherKey;
    macSpec.clientKeyIV = cipherSpec.clientKeyIV;
    EXPECT_TRUE(macSpec.WriterCipherSet(false));
    CByteArray mac;
    EXPECT_TRUE(macSpec.ComputeMac(false, 23, data, mac));
    EXPECT_EQ(mac.count, macLength);
    if (badMac)
        mac.data[3] ^= 1;
    // Stands in the place of the explicit IV. After CBC encryption the reader takes this first
    // ciphertext block as the IV for the rest, so neither these 16 bytes nor the IV set below need
    // to be known to it.
    CByteArray plain = Bytes(16, 77);
    plain.Append(data, 0);
    plain.Append(mac, 0);
    plain.Append(padding, 0);
    CCipherAES aes;
    aes.SetKey(cipherSpec.clientCipherKey);
    aes.SetIV(Bytes(16, 78));
    // Whole blocks in, no padding added.
    aes.SetPadding(0);
    CByteArray record;
    EXPECT_TRUE(aes.Encrypt(plain, record));
    // Holds only if data, MAC and padding together are a multiple of 16; the caller has to choose
    // the lengths that way.
    EXPECT_EQ(record.count, plain.count) << "whole blocks";
    return record;
}
} // namespace

// Bad padding, a bad MAC, a short padding, long and short paddings: for one record length each
// costs the reader the same number of hash compressions, and the failures one result.
TEST(TlsRecordCbcTest, PaddingAndMacChecksCostTheSameWhateverFails)
{
    const SSuite s = {0x002F, 4, "aes", "sha1", 20, 16, 16};
    const SKeys keys = KeysFor(s, 21);
    std::unique_ptr<M::CCipherSpec> reference = Side(s, keys, true);
    reference->clientMacKey = keys.macKey;
    reference->clientCipherKey = keys.key;
    reference->clientKeyIV = keys.iv;

    // 320 bytes of plaintext after the explicit IV: data + 20 MAC + padding.
    struct SCase
    {
        const char* what;
        unsigned dataLength;
        bool badMac;
        unsigned paddingLength; // the length byte's value; all bytes hold it unless corrupt
        bool corruptPadding;
        bool accepted;
    } cases[] = {
        {"no padding", 299, false, 0, false, true},
        {"a block of padding", 284, false, 15, false, true},
        {"the longest padding", 44, false, 255, false, true},
        {"bad MAC", 284, true, 15, false, false},
        {"bad MAC, longest padding", 44, true, 255, false, false},
        {"a wrong padding byte", 284, false, 15, true, false},
        {"a wrong byte in a long padding", 44, false, 255, true, false},
        {"a padding length reaching into the MAC and data", 299, false, 0, false, false},
    };
    CLogCapture capture;
    unsigned expectedCalls = 0;
    for (const SCase& c : cases)
    {
        CByteArray padding;
        // The extra byte is the length byte itself: a padding length of 15 gives 16 bytes of value
        // 15.
        padding.Fill((unsigned char)c.paddingLength, c.paddingLength + 1);
        // Hits index 7 of 16 or 127 of 256, never the last byte, so the length the reader sees
        // stays valid and only the padding's content is wrong.
        if (c.corruptPadding)
            padding.data[c.paddingLength / 2] ^= 0x40;
        // Still one byte, so the total stays 320, but it claims 256 bytes of padding. The reader
        // would be left with 44 bytes of data, while the bytes before the last one are really MAC
        // and data.
        if (std::string(c.what) == "a padding length reaching into the MAC and data")
            padding = Hex("ff");
        CByteArray record = CraftedCbcRecord(*reference, Bytes(c.dataLength, 5), c.badMac, padding, 20);
        ASSERT_EQ(record.count, 16u + 320u) << c.what;

        std::unique_ptr<M::CCipherSpec> reader = Side(s, keys, false);
        // The swap has to follow Side, which installs the hash. The old object is deleted here and
        // the new one is left to the reader, so counting may be read only while reader is alive.
        CCountingSHA1* counting = new CCountingSHA1();
        delete reader->readerHash;
        reader->readerHash = counting;
        reader->SetLogLevel(1);
        // Cleared for each case, so the count of 1 below belongs to this record alone.
        CLogCapture::ClearTexts();
        CByteArray out;
        EXPECT_EQ(reader->DecryptRecord(23, record, out), c.accepted) << c.what;
        if (c.accepted)
        {
            EXPECT_EQ(ToHex(out), ToHex(Bytes(c.dataLength, 5))) << c.what;
        }
        else
        {
            EXPECT_EQ(out.count, 0u);
            // Wrong padding and a wrong MAC must give this same single message; a text that told
            // them apart would reveal which check failed.
            EXPECT_EQ(CLogCapture::Count("Mac verification error"), 1) << c.what;
            EXPECT_EQ(reader->readerSequenceNumber, 0u);
        }
        // The first case sets the count that all later ones must match; 0 means not set yet.
        if (!expectedCalls)
            expectedCalls = counting->calls;
        EXPECT_EQ(counting->calls, expectedCalls) << c.what;
    }
    // Also proves that the counting hash was really used. HMAC-SHA1 over the shortest message
    // needs 5 compressions: 64 key bytes, 13 header bytes and 44 data bytes take 3 blocks with the
    // hash's own padding, and the outer hash takes 2. The reader has to do more than that even for
    // those records.
    EXPECT_GT(expectedCalls, 5u);
}

TEST(TlsRecordCbcTest, ChainingAndPaddingOfTheWriter)
{
    // TLS 1.0, AES-128-CBC with SHA-1: 13 bytes + 20 MAC = 33, padded with 15 bytes of 14; the
    // next record chains from the last ciphertext block.
    const SSuite s = {0x002F, 2, "aes", "sha1", 20, 16, 16};
    const SKeys keys = KeysFor(s, 31);
    std::unique_ptr<M::CCipherSpec> writer = Side(s, keys, true);
    CByteArray first, second;
    ASSERT_TRUE(writer->EncryptRecord(23, Bytes(13, 1), first));
    ASSERT_EQ(first.count, 48u);
    // Byte 32 starts the third and last block of the 48. TLS 1.0 sends no IV, so both sides must
    // take it from here for the next record.
    EXPECT_EQ(ToHex(writer->writerIV), ToHex(CByteArray(first.data + 32, 16)));
    ASSERT_TRUE(writer->EncryptRecord(23, Bytes(12, 2), second));
    ASSERT_EQ(second.count, 48u) << "12 + 20 fill two blocks: a whole block of padding follows";
    CCipherAES aes;
    aes.SetKey(keys.key);
    // The checks below read the padding straight from plain.data, so the padding mode chosen here
    // must leave those bytes in the buffer.
    aes.SetPadding(7);
    aes.SetIV(keys.iv);
    CByteArray plain;
    ASSERT_TRUE(aes.Decrypt(first, plain));
    EXPECT_EQ(ToHex(CByteArray(plain.data + 33, 15)), ToHex(CByteArray().Fill(14, 15)));
    // Set by hand from the first record, so the check of the second does not rest on the chaining
    // of this cipher object.
    aes.SetIV(CByteArray(first.data + 32, 16));
    plain.count = 0;
    ASSERT_TRUE(aes.Decrypt(second, plain));
    EXPECT_EQ(ToHex(CByteArray(plain.data, 12)), ToHex(Bytes(12, 2)));
    // When the data and MAC end on a block boundary the padding cannot be left out, since the last
    // byte is always read as its length. Here it is 16 bytes of value 15, from offset 32.
    EXPECT_EQ(ToHex(CByteArray(plain.data + 32, 16)), ToHex(CByteArray().Fill(15, 16)));

    // TLS 1.2: a random first block each time, so equal records differ.
    const SSuite s12 = {0x003C, 4, "aes", "sha256", 32, 16, 16};
    std::unique_ptr<M::CCipherSpec> writer12 = Side(s12, KeysFor(s12, 32), true);
    CByteArray a, b;
    ASSERT_TRUE(writer12->EncryptRecord(23, Bytes(40, 3), a));
    ASSERT_TRUE(writer12->EncryptRecord(23, Bytes(40, 3), b));
    // 16 bytes of explicit IV, then 40 data + 32 MAC = 72, padded with 8 bytes to 80.
    EXPECT_EQ(a.count, 16u + 80u);
    EXPECT_NE(ToHex(CByteArray(a.data, 16)), ToHex(CByteArray(b.data, 16)));
    EXPECT_NE(ToHex(a), ToHex(b));
}

TEST(TlsRecordRc4Test, EachDirectionKeepsOneKeyStream)
{
    const SSuite s = {0x0005, 4, "rc4", "sha1", 20, 16, 0};
    const SKeys keys = KeysFor(s, 41);
    std::unique_ptr<M::CCipherSpec> writer = Side(s, keys, true);
    CByteArray a, b;
    ASSERT_TRUE(writer->EncryptRecord(23, Bytes(30, 1), a));
    ASSERT_TRUE(writer->EncryptRecord(23, Bytes(30, 1), b));
    // 30 data + 20 MAC; a stream cipher adds neither IV nor padding.
    ASSERT_EQ(a.count, 50u);
    // The same key stream from a fresh schedule would give the same first bytes.
    EXPECT_NE(ToHex(CByteArray(a.data, 30)), ToHex(CByteArray(b.data, 30)));
    // A reader that skips a record is out of step.
    std::unique_ptr<M::CCipherSpec> reader = Side(s, keys, false);
    CByteArray out;
    // The second record was sealed from byte 50 of the key stream and with sequence number 1 in
    // its MAC, while a new reader starts at 0 for both.
    EXPECT_FALSE(reader->DecryptRecord(23, b, out));
}

TEST(TlsRecordAeadTest, NoncesAndAdditionalData)
{
    // TLS 1.2: 13 bytes of additional data, sequence numbers 0 and 1; 8 explicit nonce bytes.
    const SSuite s12 = {0xC02F, 4, "gcm", nullptr, 0, 16, 4};
    const SKeys keys12 = KeysFor(s12, 51);
    std::unique_ptr<M::CCipherSpec> writer = Side(s12, keys12, true);
    CByteArray a, b;
    ASSERT_TRUE(writer->EncryptRecord(23, Bytes(20, 1), a));
    // Reads as 8 bytes of sequence number, type 17 hex (23), version 0303 and length 0014 hex, the
    // 20 bytes of plaintext without nonce or tag. The second record differs in sequence number and
    // in type 16 hex (22).
    EXPECT_EQ(ToHex(writer->writerAdditionalData), "00000000000000001703030014");
    ASSERT_TRUE(writer->EncryptRecord(22, Bytes(20, 1), b));
    EXPECT_EQ(ToHex(writer->writerAdditionalData), "00000000000000011603030014");
    EXPECT_EQ(a.count, 8u + 20u + 16u);
    EXPECT_NE(ToHex(CByteArray(a.data, 8)), ToHex(CByteArray(b.data, 8)));

    // TLS 1.3: record 0 under the static IV, record 1 under the IV with its last byte XOR 1;
    // the additional data is the record header.
    const SSuite s13 = {0x1301, 5, "gcm", nullptr, 0, 16, 12};
    const SKeys keys13 = KeysFor(s13, 52);
    std::unique_ptr<M::CCipherSpec> writer13 = Side(s13, keys13, true);
    // The text hello followed by 17 hex. Under TLS 1.3 the real content type is the last byte of
    // the plaintext, and here the caller supplies it.
    const CByteArray inner = Hex("68656c6c6f17");
    CByteArray r0, r1;
    ASSERT_TRUE(writer13->EncryptRecord(23, inner, r0));
    ASSERT_TRUE(writer13->EncryptRecord(23, inner, r1));
    // The length is 16 hex, that is 22: 6 bytes of plaintext and 16 of tag. Unlike in TLS 1.2 it
    // counts the tag and there is no sequence number, so it is the same for both records.
    EXPECT_EQ(ToHex(writer13->writerAdditionalData), "1703030016");
    for (int k = 0; k < 2; ++k)
    {
        // Builds both records again from the bare cipher, which pins down nonce, additional data
        // and the place of the tag without using the record code.
        CAeadCipher gcm(new CCipherAES());
        gcm.SetKey(keys13.key);
        CByteArray nonce = keys13.iv;
        // The sequence number is XORed into the right end of the 12-byte IV; for 0 and 1 only the
        // last byte is involved.
        nonce.data[11] ^= (unsigned char)k;
        gcm.SetIV(nonce);
        gcm.SetAAD(Hex("1703030016"));
        CByteArray sealed;
        ASSERT_TRUE(gcm.Encrypt(inner, sealed));
        sealed.Append(gcm.GetTag(), 0);
        EXPECT_EQ(ToHex(sealed), ToHex(k ? r1 : r0)) << k;
    }

    // Too short for the suite, or nothing inside: refused, before any decryption for 15 bytes.
    std::unique_ptr<M::CCipherSpec> reader13 = Side(s13, keys13, false);
    CByteArray out, tagOnly;
    CByteArray fifteen = Bytes(15, 1);
    EXPECT_FALSE(reader13->DecryptRecord(23, fifteen, out));
    // The reader must still be at 0, or the tag-only record below would be refused for a wrong
    // nonce and not for being empty.
    EXPECT_EQ(reader13->readerSequenceNumber, 0u);
    std::unique_ptr<M::CCipherSpec> writerEmpty = Side(s13, keys13, true);
    // The writer does seal an empty text; refusing it is up to the reader. TLS 1.3 needs at least
    // the content type byte inside.
    ASSERT_TRUE(writerEmpty->EncryptRecord(23, CByteArray(), tagOnly));
    EXPECT_EQ(tagOnly.count, 16u);
    EXPECT_FALSE(reader13->DecryptRecord(23, tagOnly, out));
    std::unique_ptr<M::CCipherSpec> reader12 = Side(s12, keys12, false);
    CByteArray empty12;
    std::unique_ptr<M::CCipherSpec> writerEmpty12 = Side(s12, keys12, true);
    ASSERT_TRUE(writerEmpty12->EncryptRecord(23, CByteArray(), empty12));
    // 8 bytes of explicit nonce and 16 of tag, the least a TLS 1.2 GCM record can have. The 23
    // bytes tried below are one short of it.
    EXPECT_EQ(empty12.count, 24u);
    EXPECT_FALSE(reader12->DecryptRecord(23, empty12, out));
    CByteArray twentyThree = Bytes(23, 2);
    EXPECT_FALSE(Side(s12, keys12, false)->DecryptRecord(23, twentyThree, out));

    // A forged tag: the main log names the received tag only, never the computed one.
    CLogCapture capture;
    CByteArray forged = r0;
    // Changes the last byte of the tag only, so the ciphertext and the nonce are right and the tag
    // comparison alone must refuse the record.
    forged.data[forged.count - 1] ^= 1;
    std::unique_ptr<M::CCipherSpec> reader = Side(s13, keys13, false);
    EXPECT_FALSE(reader->DecryptRecord(23, forged, out));
    EXPECT_EQ(out.count, 0u);
    EXPECT_TRUE(CLogCapture::Contains("AeadCipher; Invalid authentication tag?"));
    EXPECT_TRUE(CLogCapture::Contains("Challenge=" + ToHex(CByteArray(forged.data + forged.count - 16, 16))));
    EXPECT_FALSE(CLogCapture::Contains("Computed="));
}

// Role 0 is the server, so the writer must take server keys and the reader client keys. The
// argument of the two setters chooses between handshake keys (true) and application keys (false).
TEST(TlsRecordKeysTest, EachDirectionTakesItsSidesKeys)
{
    CLogCapture capture;
    M::CCipherSpec cipherSpec;
    cipherSpec.SetLogLevel(5);
    cipherSpec.cipherSuite = 0x1302;
    cipherSpec.version = 5;
    cipherSpec.role = 0;
    // Eight different seeds, so that taking any wrong key or IV is visible in the comparisons.
    cipherSpec.serverHandshakeKey = Bytes(32, 1);
    cipherSpec.serverHandshakeIV = Bytes(12, 2);
    cipherSpec.clientHandshakeKey = Bytes(32, 3);
    cipherSpec.clientHandshakeIV = Bytes(12, 4);
    cipherSpec.serverApplicationKey = Bytes(32, 5);
    cipherSpec.serverApplicationIV = Bytes(12, 6);
    cipherSpec.clientApplicationKey = Bytes(32, 7);
    cipherSpec.clientApplicationIV = Bytes(12, 8);
    ASSERT_TRUE(cipherSpec.WriterCipherSet(true));
    ASSERT_TRUE(cipherSpec.ReaderCipherSet(true));
    EXPECT_EQ(ToHex(cipherSpec.writerKey), ToHex(cipherSpec.serverHandshakeKey));
    EXPECT_EQ(ToHex(cipherSpec.readerIV), ToHex(cipherSpec.clientHandshakeIV));
    // An AEAD suite authenticates by its tag, so no hash object is created.
    EXPECT_EQ(cipherSpec.readerHash, nullptr);
    CByteArray record;
    // Moves the sequence number to 1, so that the 0 after the change to the application keys
    // proves a reset. Without the reset the first nonce under the new key would be wrong.
    ASSERT_TRUE(cipherSpec.EncryptRecord(23, Hex("0117"), record));
    EXPECT_EQ(cipherSpec.writerSequenceNumber, 1u);
    ASSERT_TRUE(cipherSpec.WriterCipherSet(false));
    EXPECT_EQ(cipherSpec.writerSequenceNumber, 0u);
    EXPECT_EQ(ToHex(cipherSpec.writerKey), ToHex(cipherSpec.serverApplicationKey));
    ASSERT_TRUE(cipherSpec.ReaderCipherSet(false));
    EXPECT_EQ(ToHex(cipherSpec.readerKey), ToHex(cipherSpec.clientApplicationKey));
    EXPECT_TRUE(CLogCapture::Contains("WriterCipherSet:handshakeKeys"));
    EXPECT_TRUE(CLogCapture::Contains("ReaderCipherSet:applicationKeys"));
    EXPECT_TRUE(CLogCapture::Contains("- Using handshake key"));
    EXPECT_TRUE(CLogCapture::Contains("- Using application key"));

    // No level writes a key, an IV or a nonce.
    const CByteArray* secrets[] = {&cipherSpec.serverHandshakeKey,   &cipherSpec.serverHandshakeIV,
                                   &cipherSpec.clientHandshakeKey,   &cipherSpec.clientHandshakeIV,
                                   &cipherSpec.serverApplicationKey, &cipherSpec.serverApplicationIV,
                                   &cipherSpec.clientApplicationKey, &cipherSpec.clientApplicationIV};
    // Searches for the first 6 bytes, so a shortened dump is found too. The nonces used here
    // differ from their IV at the right end at most, so the same search covers them.
    for (const CByteArray* secret : secrets)
        EXPECT_EQ(CLogCapture::Count(ToHex(CByteArray(secret->data, 6))), 0) << ToHex(*secret);

    M::CCipherSpec bad;
    EXPECT_FALSE(bad.ReaderCipherSet(0u, false));
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Undefined protocol version?"));
    bad.cipherSuite = 0x1303;
    EXPECT_FALSE(bad.WriterCipherSet(4u, false));
    EXPECT_FALSE(bad.writerReady);
    // The message gives the code in decimal: 0x1303 is 4867.
    EXPECT_TRUE(CLogCapture::Contains("ERROR: Failed to create ciphersuite: 4867"));
    // Not real objects: the non-null values only show that the call sets both to null when it
    // fails. They must never be followed or deleted.
    CHashBase* hash = reinterpret_cast<CHashBase*>(1);
    CCipher* cipher = reinterpret_cast<CCipher*>(1);
    EXPECT_FALSE(bad.CreateCipherObjects(0x0000, hash, cipher));
    EXPECT_EQ(hash, nullptr);
    EXPECT_EQ(cipher, nullptr);
    CByteArray out;
    // After the failed setup no cipher is ready, and both directions must return false.
    EXPECT_FALSE(bad.EncryptRecord(23, Hex("01"), out));
    EXPECT_FALSE(bad.DecryptRecord(23, out, out));
}
