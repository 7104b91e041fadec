// The stream forms of the base types that every record is built from: a text, a string
// list and a typed value. The first byte picks the type and the byte order; the rest is read
// as a sequence of such forms, each of which, once read, writes a form that reads back the
// same.

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "common/base/CString.h"
#include "common/base/CStringArray.h"
#include "common/base/CVariant.h"

namespace {

template <typename T>
CByteArray Written(const T& value, int byteOrder)
{
    CByteArray bytes;
    CStream out(&bytes, byteOrder);
    lwfuzz::Require(value.WriteTo(out));
    return bytes;
}

template <typename T>
void ReadAll(CStream& in, int byteOrder)
{
    // Each read takes at least one byte, so this ends.
    for (unsigned int round = 0; round < 64 && !in.AtEnd(); ++round) {
        const unsigned before = in.Count();
        T value;
        if (!value.ReadFrom(in))
            return;
        const CByteArray written = Written(value, byteOrder);
        CStream again(written, byteOrder);
        T copy;
        lwfuzz::Require(copy.ReadFrom(again));
        lwfuzz::Require(again.AtEnd());
        lwfuzz::Require(Written(copy, byteOrder) == written);
        if (in.Count() >= before)
            return;
    }
}

} // namespace

LW_FUZZ_TARGET(BaseStreamForms, data, size)
{
    if (size == 0)
        return;
    const int byteOrder = data[0] & 1;
    const CByteArray form = lwfuzz::Bytes(data + 1, size - 1);
    CStream in(form, byteOrder);
    switch ((data[0] >> 1) % 3) {
    case 0:
        ReadAll<CString>(in, byteOrder);
        break;
    case 1:
        ReadAll<CStringArray>(in, byteOrder);
        break;
    default:
        ReadAll<CVariant>(in, byteOrder);
        break;
    }
}
