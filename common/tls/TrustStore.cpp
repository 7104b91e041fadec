/*
 * Builds the list of trusted certificates from a system bundle and an optional folder, and caches
 * it for the whole process. GetAnchors reads the bundle on first use, adds what the folder's files
 * hold and keeps the joined list until SetFolder drops it. Files pass through ReadFile to ReadPem,
 * which turns PEM text into checked DER blocks. One mutex guards the folder name and both caches.
 */
#include "common/tls/TrustStore.h"

#include "common/base/CFile.h"
#include "common/base/CLogger.h"
#include "common/base/CStringArray.h"
#include "common/crypto/X509Certificate.h"

#include <cstring>
#include <mutex>

const char* const CTrustStore::kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

namespace
{
struct SState
{
    std::mutex lock;
    CString folder;
    std::shared_ptr<const CArray<CByteArray>> system; // read once
    std::shared_ptr<const CArray<CByteArray>> all;    // null until needed after a change
};

SState& State()
{
    static SState state;
    return state;
}

// The offset of the text at or after from; -1 when it does not come.
int Find(const CByteArray& bytes, unsigned from, const char* text)
{
    const unsigned n = unsigned(std::strlen(text));
    // The bound keeps memcmp inside the buffer; when fewer than n bytes remain, the loop ends and
    // the result is -1.
    for (unsigned i = from; i + n <= bytes.count; ++i)
        if (std::memcmp(bytes.data + i, text, n) == 0)
            return int(i);
    return -1;
}

// The certificates of one file; false when it cannot be read.
bool ReadFile(const CString& path, CArray<CByteArray>& out)
{
    const int size = FileSize(path);
    CByteArray text;
    // The size is tested before the read, so an oversized file is never loaded into memory.
    if (size < 0 || size > CTrustStore::kMaxFileSize || !ReadDiskFile(path, text))
    {
        LogGlobalLine(CString("Trusted certificates: cannot read '%'").Arg(path));
        return false;
    }
    unsigned bad = 0;
    const CArray<CByteArray> found = CTrustStore::ReadPem(text, bad);
    if (bad)
        LogGlobalLine(
            CString("Trusted certificates: % block(s) of '%' are no certificate").Arg(int(bad)).Arg(path));
    for (unsigned i = 0; i < found.count; ++i)
        out.Append(found.data[i], 1);
    return true;
}

CArray<CByteArray> ReadFolder(const CString& folder)
{
    CArray<CByteArray> out;
    const CStringArray files = ListFolder(folder, CString("*.*"), false, true);
    if (files.count == 0)
        LogGlobalLine(CString("Trusted certificates: no files in '%'").Arg(folder));
    for (unsigned i = 0; i < files.count; ++i)
        ReadFile(files.data[i], out);
    return out;
}
} // namespace

CArray<CByteArray> CTrustStore::ReadPem(const CByteArray& text, unsigned& bad)
{
    static const char* const begin = "-----BEGIN CERTIFICATE-----";
    static const char* const end = "-----END CERTIFICATE-----";
    CArray<CByteArray> out;
    bad = 0;
    int at = 0;
    while ((at = Find(text, unsigned(at), begin)) >= 0)
    {
        const unsigned body = unsigned(at) + unsigned(std::strlen(begin));
        const int stop = Find(text, body, end);
        // With no end line after this begin line, no later block can be complete either, so it
        // counts as one bad block and the search stops.
        if (stop < 0)
        {
            ++bad;
            break;
        }
        // Whitespace inside the block is no part of the Base64 text (RFC 7468): line ends of
        // any convention, and blanks or TABs an editor left at the start or end of a line.
        CByteArray base64;
        for (unsigned i = body; i < unsigned(stop); ++i)
        {
            const unsigned char c = text.data[i];
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f')
                base64.Append(c, 1);
        }
        CByteArray der;
        der.SetBase64(base64);
        // Moves past the end line before the checks, so that a rejected block is not found again
        // by the next search.
        at = stop + int(std::strlen(end));
        X509::CCertificate certificate(der);
        if (der.count == 0 || certificate.subject.names.count == 0 || !certificate.keyPair.IsValid())
        {
            ++bad;
            continue;
        }
        out.Append(der, 1);
    }
    return out;
}

void CTrustStore::SetFolder(const CString& folder)
{
    SState& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    s.folder = folder;
    // Drops only the joined list; the bundle stays cached, and snapshots already handed out live
    // on through their own shared pointers.
    s.all.reset();
}

std::shared_ptr<const CArray<CByteArray>> CTrustStore::GetAnchors()
{
    SState& s = State();
    // Held while files are read, so threads that ask at the same time wait for one load instead of
    // each doing their own.
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.all)
        return s.all;
    if (!s.system)
    {
        std::shared_ptr<CArray<CByteArray>> system(new CArray<CByteArray>);
        if (!FileExists(CString(kSystemBundle)))
            LogGlobalLine(CString("Trusted certificates: '%' not found (package ca-certificates)")
                              .Arg(CString(kSystemBundle)));
        else
            ReadFile(CString(kSystemBundle), *system);
        // Stored even when the bundle was missing or unreadable; the empty list then stands for
        // the rest of the run and the disk is not tried again.
        s.system = system;
    }
    // A copy, because the bundle's list is used again after a folder change and must not collect
    // the folder's certificates.
    std::shared_ptr<CArray<CByteArray>> all(new CArray<CByteArray>(*s.system));
    if (s.folder.IsNotEmpty())
    {
        const CArray<CByteArray> local = ReadFolder(s.folder);
        for (unsigned i = 0; i < local.count; ++i)
            all->Append(local.data[i], 1);
    }
    s.all = all;
    return s.all;
}
