// Protected records from a peer, opened under fixed keys: a record that fails its check gives
// no plaintext and the record is left as it came. The first byte picks the suite and version,
// the second is the content type, the rest is the record.
#include "common/tls/CSecureSocketMessages.h"
#include "tests/fuzz/FuzzTarget.h"

namespace
{
struct SSuite
{
    unsigned code;
    int version;
    unsigned macLength, keyLength, ivLength;
};

const SSuite kSuites[] = {
    {0x0005, 2, 20, 16, 0},  {0x000A, 1, 20, 24, 8},  {0x000A, 2, 20, 24, 8},  {0x002F, 1, 20, 16, 16},
    {0x002F, 2, 20, 16, 16}, {0x002F, 3, 20, 16, 16}, {0x003C, 4, 32, 16, 16}, {0xC028, 4, 48, 32, 16},
    {0xC02F, 4, 0, 16, 4},   {0xC030, 4, 0, 32, 4},   {0x1301, 5, 0, 16, 12},  {0x1302, 5, 0, 32, 12},
};

// The fixed key bytes: seed, seed + 7, seed + 14, ...
CByteArray Key(unsigned n, unsigned seed)
{
    CByteArray out;
    for (unsigned k = 0; k < n; ++k)
        out.Append((unsigned char)(seed + 7 * k), 1);
    return out;
}
} // namespace

LW_FUZZ_TARGET(RecordDecrypt, data, size)
{
    typedef CSecureSocketMessages M;
    if (size < 2 || size > 20000)
        return;
    const SSuite& s = kSuites[data[0] % (sizeof kSuites / sizeof kSuites[0])];
    M::CCipherSpec cipherSpec;
    cipherSpec.version = s.version;
    cipherSpec.cipherSuite = int(s.code);
    cipherSpec.role = 0;
    cipherSpec.clientMacKey = Key(s.macLength, 1);
    cipherSpec.clientCipherKey = Key(s.keyLength, 2);
    cipherSpec.clientKeyIV = Key(s.ivLength, 3);
    cipherSpec.clientApplicationKey = Key(s.keyLength, 2);
    cipherSpec.clientApplicationIV = Key(s.ivLength, 3);
    if (!cipherSpec.ReaderCipherSet(false))
        __builtin_trap();
    CByteArray record(data + 2, unsigned(size - 2));
    const CByteArray copy = record;
    CByteArray out;
    const bool opened = cipherSpec.DecryptRecord(data[1], record, out);
    if (!(record == copy) || (!opened && out.count != 0) || out.count > record.count)
        __builtin_trap();
}
