#include "common/crypto/X509Validate.h"

#include "common/crypto/CDerCodec.h"
#include "common/crypto/CKeyPair.h"
#include "common/crypto/X509Name.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace X509
{
namespace
{
const unsigned maxReceived = 32;
const int maxSignatureChecks = 100;
const unsigned maxPathCertificates = 8;
// Paths tried: certificates that verify each other (their checks cached, so
// not counted again) could otherwise be combined into millions of paths.
const unsigned maxSteps = 20000;

// One DER element inside a buffer: the whole element at [start, end), its
// contents at [body, end).
struct SSpan
{
    const unsigned char* data = nullptr;
    unsigned start = 0;
    unsigned body = 0;
    unsigned end = 0;
    unsigned char tag = 0;

    unsigned Length() const { return end - body; }
    const unsigned char* Body() const { return data + body; }
    std::string Whole() const { return std::string(reinterpret_cast<const char*>(data + start), end - start); }
    std::string Contents() const { return std::string(reinterpret_cast<const char*>(data + body), end - body); }
};

// Reads the elements between pos and limit one at a time. Definite, minimal
// lengths and one-octet tags only; nothing is read beyond limit.
class CReader
{
public:
    CReader(const unsigned char* data, unsigned begin, unsigned limit) : m_data(data), m_pos(begin), m_limit(limit) {}
    explicit CReader(const SSpan& inside) : CReader(inside.data, inside.body, inside.end) {}

    bool AtEnd() const { return m_pos == m_limit; }
    unsigned char PeekTag() const { return AtEnd() ? 0 : m_data[m_pos]; }

    bool Next(SSpan& out)
    {
        if (m_limit - m_pos < 2)
            return false;
        const unsigned start = m_pos;
        const unsigned char tag = m_data[m_pos++];
        if ((tag & 0x1F) == 0x1F)
            return false;
        unsigned length = m_data[m_pos++];
        if (length & 0x80)
        {
            const unsigned n = length & 0x7F;
            if (n == 0 || n > 4 || m_limit - m_pos < n || m_data[m_pos] == 0)
                return false;
            length = 0;
            for (unsigned k = 0; k < n; ++k)
                length = (length << 8) | m_data[m_pos++];
            if (length < 128)
                return false;
        }
        if (length > m_limit - m_pos)
            return false;
        out.data = m_data;
        out.start = start;
        out.body = m_pos;
        out.end = m_pos + length;
        out.tag = tag;
        m_pos = out.end;
        return true;
    }

    bool Next(unsigned char tag, SSpan& out) { return Next(out) && out.tag == tag; }

private:
    const unsigned char* m_data;
    unsigned m_pos;
    unsigned m_limit;
};

// The dotted text of an object identifier whose arcs each fit 63 bits (every one a
// certificate names in practice); false for other contents, which the codec reads instead.
bool ShortOidText(const unsigned char* data, unsigned length, std::string& out)
{
    out.clear();
    if (!data || length == 0)
        return false;
    char digits[24];
    for (unsigned i = 0; i < length;)
    {
        if (data[i] == 0x80)
            return false;
        unsigned k = i;
        while (k < length && (data[k] & 0x80))
            ++k;
        if (k == length || k - i + 1 > 9)
            return false;
        unsigned long long v = 0;
        for (unsigned j = i; j <= k; ++j)
            v = (v << 7) | (data[j] & 0x7F);
        if (i == 0)
        {
            const unsigned long long first = v < 80 ? v / 40 : 2;
            out += char('0' + first);
            v -= 40 * first;
        }
        unsigned n = 0;
        do
        {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        out += '.';
        while (n)
            out += digits[--n];
        i = k + 1;
    }
    return true;
}

std::string OidText(const SSpan& oid)
{
    if (oid.tag != 0x06)
        return std::string();
    std::string fast;
    if (ShortOidText(oid.Body(), oid.Length(), fast))
        return fast;
    CString text;
    if (!OidBytesToText(oid.Body(), oid.Length(), text))
        return std::string();
    const CByteArray bytes = text.toByteArray(0);
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.count);
}

unsigned Digits(const unsigned char* p, unsigned n, bool& ok)
{
    unsigned v = 0;
    for (unsigned k = 0; k < n; ++k)
    {
        if (p[k] < '0' || p[k] > '9')
            ok = false;
        v = v * 10 + unsigned(p[k] - '0');
    }
    return v;
}

long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// UTCTime (years 1950-2049) or GeneralizedTime, whole seconds, "Z".
bool ReadTime(const SSpan& t, long long& seconds)
{
    const unsigned char* p = t.Body();
    unsigned n = t.Length();
    bool ok = true;
    unsigned year;
    if (t.tag == 0x17 && n == 13)
    {
        year = Digits(p, 2, ok);
        year += year < 50 ? 2000 : 1900;
        p += 2;
    }
    else if (t.tag == 0x18 && n == 15)
    {
        year = Digits(p, 4, ok);
        p += 4;
    }
    else
        return false;
    const unsigned month = Digits(p, 2, ok), day = Digits(p + 2, 2, ok), hour = Digits(p + 4, 2, ok),
                   minute = Digits(p + 6, 2, ok), second = Digits(p + 8, 2, ok);
    if (!ok || p[10] != 'Z' || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 60)
        return false;
    seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}

struct SSubtrees
{
    std::vector<std::string> dns;
    std::vector<std::string> ip; // address followed by mask
};

struct SCert
{
    CByteArray der;
    bool ok = false;
    std::string tbs;
    std::string outerAlgorithm;
    std::string innerAlgorithm;
    std::string algorithmOid;
    bool algorithmHasNullParameters = false;
    bool algorithmHasParameters = false;
    std::string signature;
    int version = 0;
    std::string issuer;
    std::string subject;
    long long notBefore = 0;
    long long notAfter = 0;
    std::string spki;

    bool badExtension = false; // unknown critical, duplicate, undecodable known one
    bool hasBasicConstraints = false;
    bool isCA = false;
    int pathLen = -1;
    bool hasKeyUsage = false;
    unsigned keyUsage = 0;
    bool hasExtendedKeyUsage = false;
    std::vector<std::string> purposes;
    bool hasAltNames = false;
    std::vector<std::string> dnsNames;
    std::vector<std::string> ipAddresses;
    bool hasNameConstraints = false;
    bool otherConstraintForm = false;
    SSubtrees permitted;
    SSubtrees excluded;

    bool SelfIssued() const { return issuer == subject; }
};

bool ReadSubtrees(const SSpan& list, SSubtrees& into, bool& otherForm)
{
    CReader r(list);
    SSpan subtree;
    while (!r.AtEnd())
    {
        if (!r.Next(0x30, subtree))
            return false;
        CReader s(subtree);
        SSpan base;
        if (!s.Next(base))
            return false;
        if (!s.AtEnd()) // minimum 0 is left out by DER, maximum must be absent
            otherForm = true;
        if (base.tag == 0x82)
            into.dns.push_back(base.Contents());
        else if (base.tag == 0x87 && (base.Length() == 8 || base.Length() == 32))
            into.ip.push_back(base.Contents());
        else
            otherForm = true;
    }
    return true;
}

bool ReadExtension(SCert& c, const std::string& oid, const SSpan& value)
{
    CReader r(value.data, value.start, value.end);
    SSpan top;
    if (!r.Next(top) || !r.AtEnd())
        return false;
    if (oid == "2.5.29.19")
    {
        if (top.tag != 0x30)
            return false;
        c.hasBasicConstraints = true;
        CReader s(top);
        SSpan item;
        if (s.PeekTag() == 0x01)
        {
            if (!s.Next(item) || item.Length() != 1 || item.Body()[0] != 0xFF)
                return false;
            c.isCA = true;
        }
        if (s.PeekTag() == 0x02)
        {
            if (!s.Next(item) || item.Length() < 1 || item.Length() > 2 || (item.Body()[0] & 0x80))
                return false;
            c.pathLen = item.Length() == 1 ? item.Body()[0] : (item.Body()[0] << 8 | item.Body()[1]);
        }
        return s.AtEnd();
    }
    if (oid == "2.5.29.15")
    {
        if (top.tag != 0x03 || top.Length() < 1 || top.Body()[0] > 7)
            return false;
        c.hasKeyUsage = true;
        for (unsigned bit = 0; bit < 16 && bit / 8 + 1 < top.Length(); ++bit)
            if (top.Body()[1 + bit / 8] & (0x80 >> (bit % 8)))
                c.keyUsage |= 1u << bit;
        return true;
    }
    if (oid == "2.5.29.37")
    {
        if (top.tag != 0x30)
            return false;
        c.hasExtendedKeyUsage = true;
        CReader s(top);
        SSpan item;
        while (!s.AtEnd())
        {
            if (!s.Next(0x06, item))
                return false;
            c.purposes.push_back(OidText(item));
        }
        return true;
    }
    if (oid == "2.5.29.17")
    {
        if (top.tag != 0x30)
            return false;
        c.hasAltNames = true;
        CReader s(top);
        SSpan item;
        while (!s.AtEnd())
        {
            if (!s.Next(item))
                return false;
            if (item.tag == 0x82)
                c.dnsNames.push_back(item.Contents());
            else if (item.tag == 0x87)
                c.ipAddresses.push_back(item.Contents());
        }
        return true;
    }
    if (oid == "2.5.29.30")
    {
        if (top.tag != 0x30)
            return false;
        c.hasNameConstraints = true;
        CReader s(top);
        SSpan item;
        while (!s.AtEnd())
        {
            if (!s.Next(item))
                return false;
            if (item.tag == 0xA0)
            {
                if (!ReadSubtrees(item, c.permitted, c.otherConstraintForm))
                    return false;
            }
            else if (item.tag == 0xA1)
            {
                if (!ReadSubtrees(item, c.excluded, c.otherConstraintForm))
                    return false;
            }
            else
                return false;
        }
        return true;
    }
    return true;
}

bool ReadExtensions(SCert& c, const SSpan& wrapper)
{
    CReader outer(wrapper);
    SSpan list;
    if (!outer.Next(0x30, list) || !outer.AtEnd() || list.Length() == 0)
        return false;
    static const char* const known[] = {"2.5.29.19", "2.5.29.15", "2.5.29.37", "2.5.29.17", "2.5.29.30"};
    std::vector<std::string> seen;
    CReader r(list);
    SSpan extension;
    while (!r.AtEnd())
    {
        if (!r.Next(0x30, extension))
            return false;
        CReader e(extension);
        SSpan oid, item, value;
        if (!e.Next(0x06, oid))
            return false;
        bool critical = false;
        if (!e.Next(item))
            return false;
        if (item.tag == 0x01)
        {
            if (item.Length() != 1 || (item.Body()[0] != 0xFF && item.Body()[0] != 0))
                return false;
            critical = item.Body()[0] == 0xFF;
            if (!e.Next(item))
                return false;
        }
        if (item.tag != 0x04 || !e.AtEnd())
            return false;
        value = item;
        const std::string text = OidText(oid);
        for (const std::string& s : seen)
            if (s == text)
                c.badExtension = true;
        seen.push_back(text);
        bool isKnown = false;
        for (const char* k : known)
            isKnown = isKnown || text == k;
        if (!isKnown)
        {
            if (critical)
                c.badExtension = true;
            continue;
        }
        SSpan inner = value;
        inner.start = value.body;
        if (!ReadExtension(c, text, inner))
            c.badExtension = true;
    }
    return true;
}

void Decode(SCert& c)
{
    const unsigned char* d = c.der.data;
    const unsigned n = c.der.count;
    CReader top(d, 0, n);
    SSpan outer, tbs, algorithm, signature;
    if (!top.Next(0x30, outer) || !top.AtEnd())
        return;
    CReader parts(outer);
    if (!parts.Next(0x30, tbs) || !parts.Next(0x30, algorithm) || !parts.Next(0x03, signature) || !parts.AtEnd())
        return;
    if (signature.Length() < 2 || signature.Body()[0] != 0)
        return;
    c.tbs = tbs.Whole();
    c.outerAlgorithm = algorithm.Whole();
    c.signature = std::string(reinterpret_cast<const char*>(signature.Body() + 1), signature.Length() - 1);
    {
        CReader a(algorithm);
        SSpan oid, parameters;
        if (!a.Next(0x06, oid))
            return;
        c.algorithmOid = OidText(oid);
        if (!a.AtEnd())
        {
            if (!a.Next(parameters) || !a.AtEnd())
                return;
            c.algorithmHasParameters = true;
            c.algorithmHasNullParameters = parameters.tag == 0x05 && parameters.Length() == 0;
        }
    }
    CReader t(tbs);
    SSpan item;
    if (t.PeekTag() == 0xA0)
    {
        if (!t.Next(item))
            return;
        CReader inner(item);
        SSpan number;
        if (!inner.Next(0x02, number) || !inner.AtEnd() || number.Length() != 1 || number.Body()[0] > 2)
            return;
        c.version = number.Body()[0];
    }
    SSpan serial, inner, issuer, validity, subject, spki;
    if (!t.Next(0x02, serial) || serial.Length() == 0 || !t.Next(0x30, inner) || !t.Next(0x30, issuer) ||
        !t.Next(0x30, validity) || !t.Next(0x30, subject) || !t.Next(0x30, spki))
        return;
    c.innerAlgorithm = inner.Whole();
    c.issuer = issuer.Whole();
    c.subject = subject.Whole();
    c.spki = spki.Whole();
    CReader times(validity);
    SSpan from, to;
    if (!times.Next(from) || !times.Next(to) || !times.AtEnd() || !ReadTime(from, c.notBefore) ||
        !ReadTime(to, c.notAfter))
        return;
    if (t.PeekTag() == 0x81 || t.PeekTag() == 0xA1)
    {
        if (c.version < 1 || !t.Next(item))
            return;
    }
    if (t.PeekTag() == 0x82 || t.PeekTag() == 0xA2)
    {
        if (c.version < 1 || !t.Next(item))
            return;
    }
    if (t.PeekTag() == 0xA3)
    {
        if (c.version != 2 || !t.Next(item) || !ReadExtensions(c, item))
            return;
    }
    if (!t.AtEnd())
        return;
    c.ok = true;
}

// The key pair's signature algorithm id for the certificate's algorithm, 0
// when refused.
int SignatureId(const SCert& c, const CKeyPair& key, bool allowSha1)
{
    if (c.outerAlgorithm != c.innerAlgorithm)
        return 0;
    static const std::pair<const char*, int> rsa[] = {{"1.2.840.113549.1.1.11", 504},
                                                      {"1.2.840.113549.1.1.12", 505},
                                                      {"1.2.840.113549.1.1.13", 506},
                                                      {"1.2.840.113549.1.1.5", 502}};
    static const std::pair<const char*, int> ecdsa[] = {{"1.2.840.10045.4.3.2", 509},
                                                        {"1.2.840.10045.4.3.3", 510},
                                                        {"1.2.840.10045.4.3.4", 511},
                                                        {"1.2.840.10045.4.1", 507}};
    int id = 0;
    if (key.GetKeyType() == 1 && (!c.algorithmHasParameters || c.algorithmHasNullParameters))
        for (const auto& row : rsa)
            if (c.algorithmOid == row.first)
                id = row.second;
    if (key.GetKeyType() == 2 && !c.algorithmHasParameters)
        for (const auto& row : ecdsa)
            if (c.algorithmOid == row.first)
                id = row.second;
    if ((id == 502 || id == 507) && !allowSha1)
        return 0;
    return id;
}

char Lower(char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; }

bool SameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (Lower(a[k]) != Lower(b[k]))
            return false;
    return true;
}

// "*" only as the whole left-most label, for exactly one label, and at least
// two labels after it.
bool HostMatches(const std::string& pattern, const std::string& host)
{
    if (pattern.empty() || host.empty())
        return false;
    if (pattern.size() > 2 && pattern[0] == '*' && pattern[1] == '.')
    {
        const std::string rest = pattern.substr(1); // ".example.com"
        if (rest.find('*') != std::string::npos || rest.find('.', 1) == std::string::npos)
            return false;
        const size_t dot = host.find('.');
        if (dot == 0 || dot == std::string::npos)
            return false;
        return SameText(host.substr(dot), rest);
    }
    if (pattern.find('*') != std::string::npos)
        return false;
    return SameText(pattern, host);
}

bool ParseIPv4(const std::string& text, std::string& address)
{
    address.clear();
    size_t pos = 0;
    for (int part = 0; part < 4; ++part)
    {
        if (part && (pos >= text.size() || text[pos++] != '.'))
            return false;
        unsigned value = 0, digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4)
        {
            value = value * 10 + unsigned(text[pos++] - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return false;
        address.push_back(char(value));
    }
    return pos == text.size();
}

// The common names of a Name, as their string bytes.
std::vector<std::string> CommonNames(const std::string& name)
{
    std::vector<std::string> out;
    const unsigned char* d = reinterpret_cast<const unsigned char*>(name.data());
    CReader top(d, 0, unsigned(name.size()));
    SSpan sequence, set, pair, oid, value;
    if (!top.Next(0x30, sequence))
        return out;
    CReader rdns(sequence);
    while (rdns.Next(0x31, set))
    {
        CReader attributes(set);
        while (attributes.Next(0x30, pair))
        {
            CReader p(pair);
            if (p.Next(0x06, oid) && p.Next(value) && OidText(oid) == "2.5.4.3" &&
                (value.tag == 0x0C || value.tag == 0x13 || value.tag == 0x16 || value.tag == 0x14))
                out.push_back(value.Contents());
        }
    }
    return out;
}

bool DnsWithin(const std::string& name, const std::string& base)
{
    if (base.empty())
        return true;
    if (base[0] == '.')
        return name.size() > base.size() && SameText(name.substr(name.size() - base.size()), base);
    if (SameText(name, base))
        return true;
    return name.size() > base.size() && name[name.size() - base.size() - 1] == '.' &&
           SameText(name.substr(name.size() - base.size()), base);
}

bool IpWithin(const std::string& address, const std::string& range)
{
    if (range.size() != 2 * address.size())
        return false;
    for (size_t k = 0; k < address.size(); ++k)
    {
        const unsigned char mask = static_cast<unsigned char>(range[address.size() + k]);
        if ((static_cast<unsigned char>(address[k]) & mask) != (static_cast<unsigned char>(range[k]) & mask))
            return false;
    }
    return true;
}

bool NameAllowed(const std::string& name, const std::vector<std::string>& permitted,
                 const std::vector<std::string>& excluded, bool (*within)(const std::string&, const std::string&))
{
    for (const std::string& e : excluded)
        if (within(name, e))
            return false;
    if (permitted.empty())
        return true;
    for (const std::string& p : permitted)
        if (within(name, p))
            return true;
    return false;
}

// The anchors decoded, kept from one validation to the next: the trust store hands every
// connection the same certificates, and decoding a system bundle costs far more than
// comparing it. A kept entry is used only when its bytes equal the anchor's.
std::vector<std::shared_ptr<const SCert>> DecodedAnchors(const CArray<CByteArray>& anchors)
{
    static std::mutex lock;
    static std::vector<std::shared_ptr<const SCert>> kept;
    std::lock_guard<std::mutex> hold(lock);
    kept.resize(anchors.count);
    for (unsigned i = 0; i < anchors.count; ++i)
    {
        if (kept[i] && kept[i]->der == anchors[i])
            continue;
        std::shared_ptr<SCert> c(new SCert);
        c->der = anchors[i];
        Decode(*c);
        kept[i] = c;
    }
    return kept;
}

class CValidator
{
public:
    CValidator(const CArray<CByteArray>& received, const CArray<CByteArray>& anchors, long long at, int purpose,
               const std::string& host, unsigned keyUsage, bool allowSha1)
        : m_at(at), m_purpose(purpose), m_host(host), m_keyUsage(keyUsage), m_allowSha1(allowSha1)
    {
        for (unsigned i = 0; i < received.count; ++i)
            Add(received[i], false);
        m_anchorStart = unsigned(m_certs.size());
        for (const std::shared_ptr<const SCert>& anchor : DecodedAnchors(anchors))
            Add(anchor, true);
        m_keys.resize(m_certs.size());
        m_keyTried.resize(m_certs.size(), false);
    }

    bool Run(SChainResult& result)
    {
        const SCert& leaf = *m_certs[0];
        if (!leaf.ok)
            return Fail(ChainMalformed, 0, result);
        // The end entity itself a trust anchor: its own path.
        for (unsigned a = m_anchorStart; a < m_certs.size(); ++a)
            if (m_certs[a]->ok && m_certs[a]->der == leaf.der)
            {
                m_path = {a};
                if (CheckPath())
                {
                    result.reason = ChainValid;
                    result.subject = Subject(0);
                    return true;
                }
            }
        m_path = {0};
        if (Extend())
        {
            result.reason = ChainValid;
            result.subject = Subject(0);
            return true;
        }
        return Fail(m_bestReason, m_bestCert, result);
    }

private:
    void Add(const CByteArray& der, bool anchor)
    {
        std::shared_ptr<SCert> c(new SCert);
        c->der = der;
        Decode(*c);
        Add(c, anchor);
    }

    void Add(const std::shared_ptr<const SCert>& c, bool anchor)
    {
        // A copy of a certificate already there adds no path.
        for (unsigned i = anchor ? m_anchorStart : 0; i < m_certs.size(); ++i)
            if (m_certs[i]->der == c->der)
                return;
        m_certs.push_back(c);
        m_isAnchor.push_back(anchor);
    }

    // The public key of a certificate, imported on first use; null when unusable.
    const CKeyPair* Key(unsigned index)
    {
        if (!m_keyTried[index])
        {
            m_keyTried[index] = true;
            const std::string& spki = m_certs[index]->spki;
            std::unique_ptr<CKeyPair> key(new CKeyPair);
            key->Import(CByteArray(spki.data(), unsigned(spki.size())));
            if (key->IsValid())
                m_keys[index] = std::move(key);
        }
        return m_keys[index].get();
    }

    CString Subject(unsigned index)
    {
        const std::string& s = m_certs[index]->subject;
        if (s.empty())
            return CString();
        return CDistinquistName(CByteArray(s.data(), unsigned(s.size()))).toString();
    }

    bool Fail(int reason, unsigned index, SChainResult& result)
    {
        result.reason = reason;
        result.subject = Subject(index);
        return false;
    }

    // Keeps the failure of the longest path tried, the first among equals;
    // a missing issuer says least and gives way to any other failure.
    void Note(int reason, unsigned cert)
    {
        const bool weaker = reason == ChainUnknownIssuer && m_bestReason != ChainUnknownIssuer;
        const bool stronger = reason != ChainUnknownIssuer && m_bestReason == ChainUnknownIssuer;
        if (stronger || (!weaker && m_path.size() > m_bestDepth))
        {
            m_bestDepth = m_path.size();
            m_bestReason = reason;
            m_bestCert = cert;
        }
    }

    bool OnPath(unsigned index) const
    {
        for (unsigned p : m_path)
            if (p == index || m_certs[p]->der == m_certs[index]->der)
                return true;
        return false;
    }

    // 1 verified, 0 not, -1 refused algorithm or key, -2 over the bound.
    int Verify(unsigned child, unsigned issuer)
    {
        const auto key = std::make_pair(child, issuer);
        const auto known = m_verified.find(key);
        if (known != m_verified.end())
            return known->second;
        const SCert& c = *m_certs[child];
        const CKeyPair* k = Key(issuer);
        int outcome;
        if (!k)
            outcome = -3;
        else
        {
            const int id = SignatureId(c, *k, m_allowSha1);
            if (!id)
                outcome = -1;
            else if (++m_checks > maxSignatureChecks)
                return -2;
            else
                outcome = k->Verify(CByteArray(c.tbs.data(), unsigned(c.tbs.size())), id,
                                    CByteArray(c.signature.data(), unsigned(c.signature.size())))
                              ? 1
                              : 0;
        }
        m_verified[key] = outcome;
        return outcome;
    }

    bool Extend()
    {
        const unsigned child = m_path.back();
        bool nameFound = false;
        for (unsigned i = 1; i < m_certs.size(); ++i)
        {
            if (!m_overBound && ++m_steps > maxSteps)
                OverBound(child);
            if (m_overBound)
                return false;
            const SCert& candidate = *m_certs[i];
            if (!candidate.ok || candidate.subject != m_certs[child]->issuer || OnPath(i))
                continue;
            nameFound = true;
            if (m_path.size() >= maxPathCertificates)
            {
                Note(ChainTooLong, child);
                continue;
            }
            const int verdict = Verify(child, i);
            if (verdict == -2)
            {
                OverBound(child);
                return false;
            }
            if (verdict == -3)
            {
                Note(ChainUnsupportedKey, i);
                continue;
            }
            if (verdict == -1)
            {
                Note(ChainRefusedAlgorithm, child);
                continue;
            }
            if (verdict == 0)
            {
                Note(ChainBadSignature, child);
                continue;
            }
            m_path.push_back(i);
            if (m_isAnchor[i] ? CheckPath() : Extend())
                return true;
            m_path.pop_back();
        }
        if (!nameFound)
            Note(ChainUnknownIssuer, child);
        return false;
    }

    void OverBound(unsigned child)
    {
        m_overBound = true;
        m_bestReason = ChainTooLarge;
        m_bestCert = child;
        m_bestDepth = ~size_t(0);
    }

    // The whole path, from the end entity (m_path[0]) to the anchor (last).
    bool CheckPath()
    {
        const size_t n = m_path.size();
        for (size_t k = n; k-- > 0;)
        {
            const SCert& c = *m_certs[m_path[k]];
            if (m_at < c.notBefore)
                return NoteFalse(ChainNotYetValid, m_path[k]);
            if (m_at > c.notAfter)
                return NoteFalse(ChainExpired, m_path[k]);
            if (c.badExtension)
                return NoteFalse(ChainCriticalExtension, m_path[k]);
        }
        // Issuers below the anchor.
        for (size_t k = 1; k + 1 < n; ++k)
        {
            const SCert& c = *m_certs[m_path[k]];
            if (c.version != 2 || !c.hasBasicConstraints || !c.isCA)
                return NoteFalse(ChainNotCA, m_path[k]);
            if (c.hasKeyUsage && !(c.keyUsage & (1u << 5)))
                return NoteFalse(ChainIssuerKeyUsage, m_path[k]);
        }
        for (size_t k = 1; k < n; ++k)
        {
            const SCert& c = *m_certs[m_path[k]];
            if (k + 1 < n && c.pathLen >= 0)
            {
                int between = 0;
                for (size_t j = 1; j < k; ++j)
                    if (!m_certs[m_path[j]]->SelfIssued())
                        ++between;
                if (between > c.pathLen)
                    return NoteFalse(ChainPathLength, m_path[k]);
            }
            if (c.hasNameConstraints && !NamesWithin(c, k))
                return NoteFalse(ChainNameConstraints, m_path[k - 1]);
        }
        const unsigned leafIndex = m_path[0];
        const SCert& leaf = *m_certs[leafIndex];
        if (!Key(leafIndex))
            return NoteFalse(ChainUnsupportedKey, leafIndex);
        if (leaf.hasExtendedKeyUsage)
        {
            const char* wanted = m_purpose == 1 ? "1.3.6.1.5.5.7.3.1" : "1.3.6.1.5.5.7.3.2";
            bool found = false;
            for (const std::string& p : leaf.purposes)
                found = found || p == wanted || p == "2.5.29.37.0";
            if (!found)
                return NoteFalse(ChainPurpose, leafIndex);
        }
        if (leaf.hasKeyUsage && (leaf.keyUsage & m_keyUsage) != m_keyUsage)
            return NoteFalse(ChainKeyUsage, leafIndex);
        if (m_purpose == 1 && !m_host.empty() && !HostNamed(leaf))
            return NoteFalse(ChainBadHost, leafIndex);
        return true;
    }

    bool NoteFalse(int reason, unsigned cert)
    {
        Note(reason, cert);
        return false;
    }

    // The names of every certificate below the issuer at path position k.
    bool NamesWithin(const SCert& issuer, size_t k)
    {
        if (issuer.otherConstraintForm)
            return false;
        for (size_t j = 0; j < k; ++j)
        {
            const SCert& c = *m_certs[m_path[j]];
            if (j > 0 && c.SelfIssued())
                continue;
            for (const std::string& name : c.dnsNames)
                if (!NameAllowed(name, issuer.permitted.dns, issuer.excluded.dns, DnsWithin))
                    return false;
            for (const std::string& address : c.ipAddresses)
                if (!NameAllowed(address, issuer.permitted.ip, issuer.excluded.ip, IpWithin))
                    return false;
            // A leaf without dNSName is named by its common name.
            if (j == 0 && c.dnsNames.empty() && (!issuer.permitted.dns.empty() || !issuer.excluded.dns.empty()))
                for (const std::string& name : CommonNames(c.subject))
                    if (name.find('.') != std::string::npos &&
                        !NameAllowed(name, issuer.permitted.dns, issuer.excluded.dns, DnsWithin))
                        return false;
        }
        return true;
    }

    bool HostNamed(const SCert& leaf) const
    {
        std::string address;
        if (ParseIPv4(m_host, address))
        {
            for (const std::string& a : leaf.ipAddresses)
                if (a == address)
                    return true;
            return false;
        }
        for (const std::string& name : leaf.dnsNames)
            if (HostMatches(name, m_host))
                return true;
        if (!leaf.dnsNames.empty())
            return false;
        for (const std::string& name : CommonNames(leaf.subject))
            if (HostMatches(name, m_host))
                return true;
        return false;
    }

    std::vector<std::shared_ptr<const SCert>> m_certs; // received, then anchors
    std::vector<std::unique_ptr<CKeyPair>> m_keys;      // by certificate, see Key
    std::vector<bool> m_keyTried;
    std::vector<bool> m_isAnchor;
    unsigned m_anchorStart = 0;
    std::vector<unsigned> m_path;
    std::map<std::pair<unsigned, unsigned>, int> m_verified;
    int m_checks = 0;
    unsigned m_steps = 0;
    bool m_overBound = false;
    int m_bestReason = ChainUnknownIssuer;
    unsigned m_bestCert = 0;
    size_t m_bestDepth = 0;
    long long m_at;
    int m_purpose;
    std::string m_host;
    unsigned m_keyUsage;
    bool m_allowSha1;
};
} // namespace

const char* ChainReasonText(int reason)
{
    static const char* const texts[] = {"valid",
                                        "bad argument",
                                        "too many certificates or signature checks",
                                        "malformed certificate",
                                        "certificate expired",
                                        "certificate not yet valid",
                                        "unknown issuer",
                                        "bad signature",
                                        "refused signature algorithm",
                                        "unsupported key",
                                        "issuer is not a CA",
                                        "path length exceeded",
                                        "issuer may not sign certificates",
                                        "name outside the name constraints",
                                        "unsupported critical extension",
                                        "purpose not allowed",
                                        "key usage not allowed",
                                        "host name mismatch",
                                        "path too long"};
    if (reason < 0 || unsigned(reason) >= sizeof texts / sizeof texts[0])
        return "unknown reason";
    return texts[reason];
}

bool ValidateChain(const CArray<CByteArray>& received, const CArray<CByteArray>& anchors, const CDateTime& at,
                   int purpose, const CString& host, unsigned keyUsage, bool allowSha1, SChainResult& result)
{
    result.reason = ChainValid;
    result.subject = CString();
    if (received.count == 0 || (purpose != 1 && purpose != 2))
    {
        result.reason = ChainBadArgument;
        return false;
    }
    if (received.count > maxReceived)
    {
        result.reason = ChainTooLarge;
        return false;
    }
    const CByteArray hostBytes = host.toByteArray(0);
    CValidator validator(received, anchors, at.ToEpochSeconds(), purpose,
                         std::string(reinterpret_cast<const char*>(hostBytes.data), hostBytes.count), keyUsage,
                         allowSha1);
    return validator.Run(result);
}
bool SubjectDnsNames(const CByteArray& certificate, CArray<CString>& names)
{
    names.count = 0;
    SCert c;
    c.der = certificate;
    Decode(c);
    if (!c.ok)
        return false;
    for (const std::string& name : c.dnsNames)
    {
        bool printable = !name.empty();
        for (const char ch : name)
            printable = printable && ch > 0x20 && ch < 0x7F;
        if (printable)
            names.Append(CString(name.c_str()), 1);
    }
    return true;
}
} // namespace X509
