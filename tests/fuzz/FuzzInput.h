#pragma once
// Helpers shared by the fuzz targets: the input as a byte array, forms whose check value
// the target supplies so that the fuzzer can reach what lies behind a CRC, and the trap
// that marks a broken invariant.

#include <cstddef>
#include <cstdint>

#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "common/base/Checksum.h"

namespace lwfuzz {

inline CByteArray Bytes(const uint8_t* data, size_t size)
{
    return size == 0 ? CByteArray() : CByteArray(data, static_cast<unsigned int>(size));
}

// The input after its first byte; when that byte is odd, followed by the 16-bit CRC of the
// rest, most significant byte first, as the checked forms end.
inline CByteArray CheckedForm(const uint8_t* data, size_t size)
{
    if (size == 0)
        return CByteArray();
    CByteArray form = Bytes(data + 1, size - 1);
    if (data[0] & 1) {
        const unsigned short crc = CalcCrc16Ccitt(form, form.count);
        form.Append(static_cast<unsigned char>(crc >> 8), 1);
        form.Append(static_cast<unsigned char>(crc & 0xff), 1);
    }
    return form;
}

inline void Require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace lwfuzz
