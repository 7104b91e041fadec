// The text decoders of the byte array: hexadecimal, Base64 and its URL form, percent
// encoding and PEM blocks. Each encoder's text decodes back to the bytes it came from.

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "common/base/CString.h"

LW_FUZZ_TARGET(ByteArrayText, data, size)
{
    const CByteArray input = lwfuzz::Bytes(data, size);
    const CString text(input);

    CByteArray hex;
    hex.SetHex(text);
    CByteArray base64;
    base64.SetBase64(input);
    CByteArray base64Text;
    base64Text.SetBase64(text);
    CByteArray base64Url;
    base64Url.SetBase64Url(input);
    const CByteArray percent = input.PercentDecode();
    CByteArray pem;
    pem.SetPem(input);

    CByteArray back;
    lwfuzz::Require(back.SetHex(CString(input.toHex())) == input);
    lwfuzz::Require(back.SetHex(CString(input.toHex(true, true, true, false, 16))) == input);
    lwfuzz::Require(back.SetBase64(input.toBase64()) == input);
    lwfuzz::Require(back.SetBase64(CString(input.toBase64(true, true, 64))) == input);
    lwfuzz::Require(back.SetBase64Url(input.toBase64Url()) == input);
    lwfuzz::Require(input.PercentEncode(false).PercentDecode() == input);
    lwfuzz::Require(input.PercentEncode(true).PercentDecode() == input);
}
