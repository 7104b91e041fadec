#include "common/base/CStreamVersion.h"

#include "common/base/CStream.h"

bool CStreamVersion::Write(CStream& stream) const
{
    if (!stream.WriteWord32(Marker))
        return false;
    return stream.WriteLength(value);
}

bool CStreamVersion::Read(CStream& stream)
{
    unsigned int position = stream.GetPosition();
    if (stream.ReadWord32() != Marker || stream.AtEnd()) {
        value = 0;
        stream.Seek(position);
        return false;
    }
    value = stream.ReadLength();
    return true;
}

bool CStreamVersion::Load(CStream& stream)
{
    Clear();
    return Read(stream);
}
