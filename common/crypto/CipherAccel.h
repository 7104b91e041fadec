#pragma once
// The AES rounds and the GHASH multiplication through the processor's AES-NI
// and carry-less multiply instructions, chosen at run time. The table AES and
// the bit-serial GHASH stay the portable path and give the same bytes. The
// switch is process-wide and atomic; any thread may read or set it.

#include <cstdint>

// Whether this processor has AES-NI, PCLMULQDQ and SSSE3.
bool CipherAccelAvailable();
// Whether the instructions are in use: on by default where available.
bool CipherAccelEnabled();
// Switches the instructions on (only where available) or off; for tests and
// benchmarks of the portable path.
void SetCipherAccel(bool on);

// One block under round keys as 16-byte rows (rounds + 1 of them): for
// decryption the equivalent inverse cipher's keys. in and out may be equal.
void AccelAesEncrypt(const unsigned char* roundKeys, int rounds, const unsigned char* in, unsigned char* out);
// Several blocks at once (they run in parallel through the unit).
void AccelAesEncryptBlocks(const unsigned char* roundKeys, int rounds, const unsigned char* in, unsigned char* out,
                           unsigned blocks);
void AccelAesDecrypt(const unsigned char* roundKeys, int rounds, const unsigned char* in, unsigned char* out);
// X times Y in GCM's field, each block as two big-endian halves.
void AccelGhashMultiply(std::uint64_t xHi, std::uint64_t xLo, std::uint64_t yHi, std::uint64_t yLo,
                        std::uint64_t* zHi, std::uint64_t* zLo);
// Y = (Y XOR block) times H for each whole 16-byte block at p.
void AccelGhashBlocks(std::uint64_t* yHi, std::uint64_t* yLo, std::uint64_t hHi, std::uint64_t hLo,
                      const unsigned char* p, unsigned blocks);
