#include "common/crypto/HashFactory.h"

#include "common/base/CString.h"
#include "common/crypto/AlgorithmRegistry.h"

#include "tests/crypto/HashTestKit.h"

#include <set>

using namespace hashkit;

namespace
{
// The hash (by its own id) behind every id the factory knows.
const std::map<unsigned, unsigned>& FactoryTable()
{
    static const std::map<unsigned, unsigned> table = {
        {100, 100}, {502, 100}, {507, 100}, {513, 100}, {600, 100}, {101, 101}, {501, 101},
        {512, 101}, {102, 102}, {504, 102}, {509, 102}, {515, 102}, {602, 102}, {103, 103},
        {505, 103}, {510, 103}, {516, 103}, {603, 103}, {104, 104}, {506, 104}, {511, 104},
        {517, 104}, {604, 104}, {105, 105}, {503, 105}, {508, 105}, {514, 105}, {601, 105},
        {106, 106}, {500, 106},
    };
    return table;
}

TEST(HashFactory, CreatesTheHashOfEveryHashSignatureAndHmacId)
{
    for (unsigned id = 0; id <= 1300; ++id)
    {
        std::unique_ptr<CHashBase> hash(CreateHashFunction(id));
        const auto row = FactoryTable().find(id);
        if (row == FactoryTable().end())
        {
            EXPECT_EQ(hash, nullptr) << id;
            EXPECT_EQ(GetHashAlgorithm(id), 0u) << id;
            continue;
        }
        ASSERT_NE(hash, nullptr) << id;
        EXPECT_EQ(hash->GetAlgorithm(), row->second) << id;
        // 500 builds MD5 + SHA-1 but has no hash id of its own.
        EXPECT_EQ(GetHashAlgorithm(id), id == 500 ? 0u : row->second) << id;
    }
    for (unsigned id : {0u, 107u, 200u, 1100u, 0xFFFFFFFFu})
        EXPECT_EQ(std::unique_ptr<CHashBase>(CreateHashFunction(id)), nullptr) << id;
}

TEST(HashFactory, CreatedObjectsAreNotInitialised)
{
    std::unique_ptr<CHashBase> hash(CreateHashFunction(102));
    ASSERT_NE(hash, nullptr);
    EXPECT_EQ(ToHex(hash->GetHash()), std::string(64, '0'));
    hash->Init();
    hash->Update(Text("abc"));
    hash->Final();
    EXPECT_EQ(ToHex(hash->GetHash()), ToHex(CHashSHA256().Compute(Text("abc"))));
}

TEST(HashFactory, CreatesByRegistryNameOrOid)
{
    struct SRow
    {
        const char* name;
        unsigned id; // 0: no object
    };
    const SRow rows[] = {
        {"sha", 100},
        {"md5", 101},
        {"md5sha1", 106},
        {"sha224", 105},
        {"sha256", 102},
        {"sha384", 103},
        {"sha512", 104},
        {"sha3_256", 0},
        {"sha3_512", 0},
        {"SHAKE128", 0},
        {"SHAKE256", 0},
        {"rc4", 0},
        {"aes", 0},
        {"SHA256", 0},
        {"Sha", 0},
        {"sha1", 0},
        {"", 0},
        {"1.3.14.3.2.26", 100},
        {"2.16.840.1.101.3.4.2.1", 102},
        {"1.2.840.113549.1.1.11", 102},
        {"1.2.840.10045.4.3.3", 103},
        {"1.2.840.113549.1.1.4", 101},
        {"1.3.6.1.5.5.8.1.2", 100},
        {"1.2.840.113549.2.11", 104},
        {"2.16.840.1.101.3.4.2.8", 0},
        {"1.2.840.10045.3.1.7", 0},
        {"1.2.3", 0},
    };
    for (const SRow& row : rows)
    {
        std::unique_ptr<CHashBase> hash(CreateHashFunction(CString(row.name)));
        if (row.id == 0)
        {
            EXPECT_EQ(hash, nullptr) << row.name;
            continue;
        }
        ASSERT_NE(hash, nullptr) << row.name;
        EXPECT_EQ(hash->GetAlgorithm(), row.id) << row.name;
    }
}

TEST(HashFactory, HashIdByDigestLength)
{
    const std::map<unsigned, unsigned> sizes = {{16, 101}, {20, 100}, {28, 105}, {32, 102},
                                                {36, 106}, {48, 103}, {64, 104}};
    for (unsigned length = 0; length <= 300; ++length)
    {
        const auto row = sizes.find(length);
        EXPECT_EQ(GetHashAlgorithmBySize(length), row == sizes.end() ? 0u : row->second) << length;
    }
    EXPECT_EQ(GetHashAlgorithmBySize(0xFFFFFFFFu), 0u);
}

TEST(HashFactory, CheckDigestSize)
{
    for (unsigned length : {0u, 16u, 20u, 28u, 32u, 36u, 48u, 64u, 65u})
    {
        CByteArray digest;
        digest.Fill(0x11, length);
        for (unsigned id : {0u, 107u, 200u, 1100u, 9999u})
            EXPECT_TRUE(CheckDigestSize(digest, id)) << id << ", " << length;
        for (const auto& row : FactoryTable())
        {
            std::unique_ptr<CHashBase> hash(CreateHashFunction(row.first));
            EXPECT_EQ(CheckDigestSize(digest, row.first), length == hash->GetDigestSize())
                << row.first << ", " << length;
        }
    }
}
} // namespace
