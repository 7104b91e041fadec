// Typed values made from text, as settings, rows and scripts hand them over: the text form
// converted to every other type, and the conversions read back out.

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "common/base/CString.h"
#include "common/base/CDateTime.h"
#include "common/base/CVariant.h"
#include "common/crypto/CLint.h"

LW_FUZZ_TARGET(VariantText, data, size)
{
    if (size == 0)
        return;
    const CString text(lwfuzz::Bytes(data + 1, size - 1));
    const CVariant value(text);
    // Every type but the widgets and the image file, which reach outside the value.
    static const CVariant::VariantType types[] = {
        CVariant::boolean,  CVariant::number,      CVariant::string,   CVariant::bytearray,
        CVariant::constchararray, CVariant::double_, CVariant::datetime, CVariant::date,
        CVariant::datestring, CVariant::time,      CVariant::nationality, CVariant::grid,
        CVariant::color,    CVariant::image,       CVariant::rownumber, CVariant::position,
        CVariant::extent,   CVariant::unknown,
    };
    const CVariant::VariantType type = types[data[0] % (sizeof types / sizeof types[0])];
    CVariant converted(value);
    converted.Convert(type);
    converted.toString();
    converted.toInt64();
    converted.toDouble();
    converted.toBool();
    converted.toDateTime();
    converted.toDate();
    converted.toTime();
    value.toInt();
    value.toUInt64();
    value.toDouble();
    value.toLint();
    CVariant back(converted);
    back.Convert(CVariant::string);
    (void)(value == converted);
    (void)(value < converted);
}
