#pragma once
// Checksums that protect decoder frames and stored records. Each covers the
// first n bytes of the array, or all of it when n is 0; bytes asked for past
// the end count as zeros. Pure functions, safe from any thread.

class CByteArray;

// CRC-16/MCRF4XX: reflected 0x8408, start 0xFFFF, no final XOR (RFID frames).
unsigned short CalcCrc16Mcrf4xx(const CByteArray& data, unsigned int n = 0);
// Table of 0x1021 with the byte entering at the low end of the register, start
// 0xFFFF: our own variant, not a published CCITT one (records, decoders).
unsigned short CalcCrc16Ccitt(const CByteArray& data, unsigned int n = 0);
// Two's-complement of the byte sum, 0-255: bytes plus checksum add up to 0.
int CalcChecksum8(const CByteArray& data, unsigned int n = 0);
// Adler-32 as zlib computes it.
unsigned int CalcAdler32(const CByteArray& data, unsigned int n = 0);
// CRC-32 as zlib computes it.
unsigned int CalcCrc32(const CByteArray& data, unsigned int n = 0);
