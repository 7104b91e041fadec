#pragma once
// The trust anchors a client checks servers against: Debian's CA bundle, read once per run,
// and the PEM certificates of the program's trust folder (a track's self-signed certificate
// placed there is an anchor). Safe between threads: a caller's snapshot stays valid while it
// holds it, even when the folder changes meanwhile.

#include "common/base/CArray.h"
#include "common/base/CByteArray.h"
#include "common/base/CString.h"

#include <memory>

class CTrustStore
{
public:
    // Debian's bundle of the ca-certificates package.
    static const char* const kSystemBundle;
    // The most bytes read of one file: the bundle is about 220 KB.
    static const int kMaxFileSize = 4 << 20;

    // The folder whose PEM files join the anchors; empty for none. Read on the next use.
    static void SetFolder(const CString& folder);
    // DER anchors: the bundle's, then the folder's in file-name order.
    static std::shared_ptr<const CArray<CByteArray>> GetAnchors();

    // The DER of every CERTIFICATE block of PEM text; a block that does not decode as a
    // certificate is left out and counted in bad.
    static CArray<CByteArray> ReadPem(const CByteArray& text, unsigned& bad);
};
