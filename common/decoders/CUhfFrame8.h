#pragma once
// What the frames of the UHF8 and UHF8V2 protocols share: their fields, the
// end of a written frame, the 8-bit checksum check and the frame as wire
// bytes.

#include "common/base/CByteArray.h"
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/base/Checksum.h"

#include <cstdio>

// The fields of one frame, a command (kind 0) or a response (kind 1);
// Length is as wide as the protocol's length field. Plain values.
template <class Length> class CUhfFrame8Fields
{
public:
    explicit CUhfFrame8Fields(int kind = 0)
        : kind(kind), length(0), address(0xFF), command(0), status(0), checksum(0), received(0)
    {
    }
    CUhfFrame8Fields(int command, const CByteArray& data) : CUhfFrame8Fields(0)
    {
        this->command = command;
        this->data = data;
    }

    // Length, command, status, data and checksum to zero; kind, address and time stay.
    void Clear()
    {
        length = 0;
        command = 0;
        status = 0;
        data = CByteArray();
        checksum = 0;
    }

    int kind;
    Length length;
    unsigned char address;
    int command;
    unsigned char status;
    CByteArray data;
    unsigned char checksum;
    unsigned long long received; // epoch ms at which a response was taken off the line

protected:
    // What follows the header, when ok says the header went out: for kind 1
    // the status, then the data; with checksum the CalcChecksum8 of
    // everything in the stream, stored and appended.
    bool WriteRest(CStream& stream, bool withChecksum, bool ok)
    {
        if (ok && kind == 1)
            ok = stream.WriteByte(status);
        if (ok && data.count)
            ok = stream.WriteBytes(data);
        if (ok && withChecksum)
        {
            checksum = static_cast<unsigned char>(CalcChecksum8(*stream.GetByteArray()));
            ok = stream.WriteByte(checksum);
        }
        return ok;
    }
};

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
