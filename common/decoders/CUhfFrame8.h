#pragma once
// What the frames of the UHF8 and UHF8V2 protocols share: the 8-bit checksum
// check and the frame as wire bytes.

#include "common/base/CByteArray.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/base/Checksum.h"

#include <cstdio>

class CUhfFrame8
{
public:
    // CalcChecksum8 of bytes against checksum; logs a mismatch as
    // "<label>: computed != checksum" in hex.
    static bool VerifyChecksum(const CByteArray& bytes, unsigned char checksum, const char* label)
    {
        const unsigned computed = static_cast<unsigned>(CalcChecksum8(bytes));
        if (computed == checksum)
            return true;
        CLogger scope("verifyChecksum");
        scope.LogError((CString(label) + CString(": % != %")).Arg(Hex8(computed)).Arg(Hex8(checksum)));
        return false;
    }

    // The whole frame with its checksum, as it goes on the wire.
    template <class Frame> static CByteArray Bytes(Frame& frame)
    {
        CStream stream;
        stream.SetThreadOwned(true);
        frame.Write(stream, true);
        return stream.toByteArray();
    }

private:
    static CString Hex8(unsigned value)
    {
        char text[4];
        std::snprintf(text, sizeof text, "%02x", value & 0xFF);
        return CString(text);
    }
};
