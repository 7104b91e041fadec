/*
 * Keeps the values of one passing and moves them through a stream, where Write and Read must agree
 * on field order and on the transponder test.
 */
#include "common/race/CPassing.h"

#include "common/base/CStream.h"

CPassing::CPassing() : CPassing(0, 0, 0) {}

CPassing::CPassing(unsigned long long transponder_, unsigned int auxValue_, unsigned int hitCount_)
    : transponder(transponder_), auxValue(auxValue_), hitCount(hitCount_), preparedPosition(0) {}

void CPassing::Clear()
{
    transponder = 0;
    auxValue = 0;
    hitCount = 0;
    preparedPosition = 0;
}

bool CPassing::Write(CStream& stream) const
{
    stream.WriteWord64(transponder);
    if (transponder != 0) {
        stream.WriteWord16(auxValue);
        stream.WriteWord16(hitCount);
        stream.WriteByte(static_cast<unsigned char>(preparedPosition));
    }
    return true;
}

bool CPassing::Read(CStream& stream)
{
    transponder = stream.ReadWord64();
    // With transponder 0 the other fields keep their earlier values, so an object that is reused
    // needs Clear first.
    if (transponder != 0) {
        auxValue = stream.ReadWord16();
        hitCount = stream.ReadWord16();
        preparedPosition = stream.ReadByte();
    }
    return true;
}
