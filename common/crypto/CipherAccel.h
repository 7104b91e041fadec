#pragma once
// The AES rounds and the GHASH multiplication through the processor's AES-NI
// and carry-less multiply instructions, chosen at run time. The table AES and
// the bit-serial GHASH stay the portable path and give the same bytes. The
// switch is process-wide and atomic; any thread may read or set it.

#include <cstddef>
#include <cstdint>

// Whether this processor has AES-NI, PCLMULQDQ and SSE4.1.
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
// GCM's body in one pass: length bytes of in XORed with the counter blocks
// from counter (its last four bytes counting big-endian, modulo 2^32) under
// the round keys into out, and GHASH under H over aad, the ciphertext and the
// block of both bit lengths into the 16 bytes at hash. Any pointer may be null
// where its length is 0.
void AccelGcm(const unsigned char* roundKeys, int rounds, std::uint64_t hHi, std::uint64_t hLo,
              const unsigned char* counter, const unsigned char* aad, std::size_t aadLength, const unsigned char* in,
              unsigned char* out, std::size_t length, bool decrypt, unsigned char* hash);
