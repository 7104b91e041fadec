// Content coding of HTTP bodies: a received body coded "gzip" or "deflate" is
// decoded in place, and a text response to a peer that takes gzip goes out as
// a gzip member, compressed once per distinct body through the gzip cache.

#include "common/base/CLogger.h"
#include "common/crypto/CHashMD5.h"
#include "common/web/CDeflate.h"
#include "common/web/CGZipHeader.h"
#include "common/web/CGzipCache.h"
#include "common/web/CHttpProtocol.h"

// The cache's lines go out as ordinary lines of the scope: a scope's
// profiling clock is never started, so profiler lines would never show.

namespace
{
// value * 100 / whole with two decimals, cut rather than rounded.
CString Percent(unsigned long long value, unsigned long long whole)
{
    if (whole == 0)
        return CString("0.00");
    const unsigned long long hundredths = value * 10000 / whole;
    const unsigned fraction = unsigned(hundredths % 100);
    return CString::fromUInt(unsigned(hundredths / 100)) + CString(fraction < 10 ? ".0" : ".") +
           CString::fromUInt(fraction);
}

// The content type whatever the letter case of its name; without one, an empty
// "content-type" entry is left behind, as the map's index operator does.
// The name, lower-cased, equals the lower-case ASCII text.
bool LowerIs(const CString& name, const char* lower)
{
    const int n = name.Count();
    int i = 0;
    for (; i < n && lower[i]; ++i)
        if (name.GetAt(i).ToLower().Value() != static_cast<unsigned char>(lower[i]))
            return false;
    return i == n && lower[i] == 0;
}

// The first value, in key order, of a name that lower-cases to the text; under the map's lock.
const CString* FindLower(const CHttpProtocol::CHeaderMap::Node* node, CHttpProtocol::CHeaderMap::Node* root,
                         const char* lower)
{
    for (; node; node = node->right)
    {
        if (const CString* found = FindLower(node->left, root, lower))
            return found;
        if (LowerIs(node->key, lower))
            if (const CString* value = CHttpProtocol::CHeaderMap::Find(root, node->key))
                return value;
    }
    return nullptr;
}

CString ContentType(CHttpProtocol::CHeaderMap& headers)
{
    {
        CRWLock::ReadScope hold(headers.GetLock());
        if (const CString* value = FindLower(headers.GetRoot(), headers.GetRoot(), "content-type"))
            return *value;
    }
    static const CString name("content-type");
    return headers[name];
}

// "content-encoding: gzip", replacing the header under any letter case of its name.
void SetGzip(CHttpProtocol::CHeaderMap& headers)
{
    const CString name("content-encoding");
    CArray<CString> names;
    headers.GetKeys(names);
    for (unsigned i = 0; i < names.count; ++i)
        if (names.data[i].toLower() == name)
            headers.Remove(names.data[i]);
    headers[name] = CString("gzip");
}
} // namespace

bool CHttpProtocol::DecodeContent(CLogger& scope, CByteArray& body)
{
    const CString* found = receivedHeaders.Find(CString("content-encoding"));
    if (!found)
        return true;
    const CString coding = *found;
    // A body may inflate to no more than a received body may hold.
    const unsigned long long limit = GetLimits().maxBody;
    CByteArray decoded;
    CStream in(&body, 0);
    CStream out(&decoded, 0);
    bool ok = false;
    bool tooLarge = false;
    if (coding == CString("gzip"))
    {
        CGZipHeader member;
        member.SetOutputLimit(limit);
        ok = member.Uncompress(in, out);
        tooLarge = member.OutputLimitReached();
    }
    else if (coding == CString("deflate"))
    {
        CDeflate inflater(2);
        inflater.SetMaxOutput(limit);
        ok = inflater.Uncompress(in, out);
        tooLarge = inflater.OutputLimitReached();
    }
    else
    {
        scope.LogError(CString("Unsupported encoding coding: ") + coding);
        refusalStatus = 415;
    }
    if (!ok)
    {
        scope.LogError(CString("Content decoding failed: ") + coding);
        // Neither the coded bytes nor a part of their decoding are the body.
        body.count = 0;
        if (tooLarge)
        {
            scope.LogError(CString("The decoded body would pass the limit of % bytes").Arg(limit));
            refusalStatus = 413;
        }
        else if (refusalStatus == 0)
            refusalStatus = 400;
        return false;
    }
    const double ratio = decoded.count ? double(body.count) * 100.0 / double(decoded.count) : 0.0;
    scope.Log(coding + CString::Format(": compress ratio = %.2f%%", ratio));
    // The decoded bytes move into the body: a large body is not held twice.
    body.Swap(decoded);
    return true;
}

bool CHttpProtocol::EncodeContent(CLogger& scope, const CByteArray& body, CByteArray& coded)
{
    if (body.count <= 512)
        return false;
    if (ContentType(sendHeaders).Find("text") < 0)
        return false;
    static const CString acceptEncoding("accept-encoding");
    if (receivedHeaders[acceptEncoding].Find("gzip") < 0)
        return false;
    CHashMD5 md5;
    const CByteArray digest = md5.Compute(body);
    CGzipCache& cache = CGzipCache::Instance();
    if (cache.Lookup(digest, coded))
    {
        SetGzip(sendHeaders);
        scope.Log(CString("Cached gzipped response found: ") + url.file);
        return true;
    }
    CByteArray member;
    CStream in(const_cast<CByteArray*>(&body), 0);
    CStream out(&member, 0);
    CGZipHeader header;
    if (!header.Compress(in, out, 1))
    {
        scope.Log(CString("Compress failed, transmit as uncompressed"));
        return false;
    }
    SetGzip(sendHeaders);
    cache.Store(digest, member);
    scope.Log(CString("Response (") + url.file +
              ") stored to gzip-cache (cache-size=" + CString::fromUInt(cache.GetCount()) + ")");
    if (GetGlobalLogger())
        LogGlobalLine(CString("HTTP: File=") + url.file + ", Size=" + CString::fromUInt(body.count) +
                      ", Compress ratio = " + Percent(member.count, body.count) + "%");
    coded = member;
    return true;
}

void CHttpProtocol::PruneGzipCache()
{
    CGzipCache::Instance().Prune();
}
