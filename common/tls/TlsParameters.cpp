/*
 * Holds the negotiable TLS parameters as static tables and reads, writes, filters and selects from
 * them: versions, cipher suites, signature schemes, groups and extensions. One process-wide legacy
 * flag decides whether older versions, suites and groups are accepted, and it is consulted at each
 * call rather than stored in the objects. Cipher suites are filled by Init or parsed by Read, then
 * Select picks the first entry that fits the version. Signature schemes and groups are translated
 * through table lookups, where 0 stands for unknown or disabled.
 */
#include "common/tls/CSecureSocketMessages.h"

#include "common/base/CLogger.h"

#include <atomic>

namespace
{
// Shared by all connections and threads. Relaxed loads suffice because the flag publishes no other
// data. Switching it does not rewrite suite lists already filled, but Select checks their entries
// against the current tables.
std::atomic<bool> g_legacy(false);

typedef unsigned short Code;

// Order in these suite arrays is preference: Fill copies them front to back and Select takes the
// first match.
const Code kTls13[] = {0x1302, 0x1301};
const Code kEcdsa[] = {0xC02C, 0xC02B, 0xC024, 0xC023, 0xC00A, 0xC009};
const Code kEcdsaSafe[] = {0xC02C, 0xC02B};
const Code kRsa[] = {0xC030, 0xC02F, 0xC028, 0xC027, 0x009D, 0x009C, 0x003D,
                     0x003C, 0x0035, 0x002F, 0x000A, 0x0005, 0x0004};
const Code kRsaSafe[] = {0xC030, 0xC02F};

// A view of one of the static arrays above; it owns nothing and can be returned by value.
struct SList
{
    const Code* codes;
    unsigned count;
};

SList EcdsaList()
{
    if (g_legacy.load(std::memory_order_relaxed))
        return {kEcdsa, sizeof kEcdsa / sizeof kEcdsa[0]};
    return {kEcdsaSafe, sizeof kEcdsaSafe / sizeof kEcdsaSafe[0]};
}

SList RsaList()
{
    if (g_legacy.load(std::memory_order_relaxed))
        return {kRsa, sizeof kRsa / sizeof kRsa[0]};
    return {kRsaSafe, sizeof kRsaSafe / sizeof kRsaSafe[0]};
}

SList Tls13List()
{
    // The count is written by hand and must follow kTls13. A suite added there also needs a case
    // in GetHKDFParams, or its key derivation fails.
    return {kTls13, 2};
}

bool InList(const SList& list, unsigned code)
{
    for (unsigned k = 0; k < list.count; ++k)
        if (list.codes[k] == code)
            return true;
    return false;
}

void AppendList(CArray<unsigned short>& to, const SList& list)
{
    for (unsigned k = 0; k < list.count; ++k)
        to.Append(list.codes[k], 1);
}

// One row per scheme code. A 0 in keyType, curve, rsaKind or algorithmId means the row sets no
// such value, as with curve for 0x0203, which is tied to no particular curve.
struct SScheme
{
    int code;
    bool valid;
    int hashId;
    int keyType;
    int curve;
    int rsaKind;
    int algorithmId;
};

const SScheme kSchemes[] = {
    {0x0101, true, 101, 1, 0, 1, 501},    {0x0102, false, 101, 0, 0, 0, 0},
    {0x0201, true, 100, 1, 0, 1, 502},    {0x0202, false, 100, 0, 0, 0, 0},
    {0x0203, true, 100, 2, 0, 0, 507},    {0x0301, true, 105, 1, 0, 1, 503},
    {0x0302, false, 105, 0, 0, 0, 0},     {0x0401, true, 102, 1, 0, 1, 504},
    {0x0402, false, 102, 0, 0, 0, 0},     {0x0403, true, 102, 2, 1205, 0, 509},
    {0x0501, true, 103, 1, 0, 1, 505},    {0x0502, false, 103, 0, 0, 0, 0},
    {0x0503, true, 103, 2, 1206, 0, 510}, {0x0601, true, 104, 1, 0, 1, 506},
    {0x0602, false, 104, 0, 0, 0, 0},     {0x0603, true, 104, 2, 1207, 0, 511},
    {0x0804, true, 102, 1, 0, 1, 515},    {0x0805, true, 103, 1, 0, 1, 516},
    {0x0806, true, 104, 1, 0, 1, 517},    {0x0809, true, 102, 1, 0, 2, 515},
    {0x080A, true, 103, 1, 0, 2, 516},    {0x080B, true, 104, 1, 0, 2, 517},
    {0x9901, false, 106, 0, 0, 0, 500},
};

const SScheme* FindScheme(int code)
{
    for (const SScheme& s : kSchemes)
        if (s.code == code)
            return &s;
    return nullptr;
}

// Listed in order of preference; AddDefaults keeps this order.
const int kDefaultSchemes[] = {0x0403, 0x0804, 0x0401, 0x0503, 0x0805,
                               0x0501, 0x0806, 0x0601, 0x0201, 0x0203};

// Pairs of wire group and internal curve id. The curve ids are those of the curve column in
// kSchemes: group 23 and scheme 0x0403 both use 1205.
const int kGroups[][2] = {{16, 1203}, {19, 1204}, {23, 1205}, {24, 1206}, {25, 1207}, {29, 1215}, {30, 1216}};

bool GroupEnabled(int group)
{
    return g_legacy.load(std::memory_order_relaxed) || (group != 16 && group != 19);
}

struct SName
{
    int type;
    const char* name;
};

const SName kExtensionNames[] = {
    {0, "server_name"},
    {1, "max_fragment_length"},
    {2, "client_certificate_url"},
    {3, "trusted_ca_keys"},
    {4, "truncated_hmac"},
    {5, "status_request"},
    {6, "user_mapping"},
    {7, "client_authz"},
    {8, "server_authz"},
    {9, "cert_type"},
    {10, "supported_groups/elliptic_curves"},
    {11, "ec_point_formats"},
    {12, "srp"},
    {13, "signature_algorithms"},
    {14, "use_srtp"},
    {15, "heartbeat"},
    {16, "application_layer_protocol_negotiation"},
    {17, "status_request_v2"},
    {18, "signed_certificate_timestamp"},
    {19, "client_certificate_type"},
    {20, "server_certificate_type"},
    {21, "padding"},
    {22, "encrypt_then_mac"},
    {23, "extended_master_secret"},
    {35, "SessionTicket TLS"},
    {41, "pre_shared_key"},
    {42, "early_data"},
    {43, "supported_versions"},
    {44, "cookie"},
    {45, "psk_key_exchange_modes"},
    {47, "certificate_authorities"},
    {48, "oid_filters"},
    {49, "post_handshake_auth"},
    {50, "signature_algorithms_cert"},
    {51, "key_share"},
    {13172, "next_protocol_negotiation"},
    {65281, "renegotiation_info"},
};
} // namespace

void CSecureSocketMessages::SetLegacy(bool on)
{
    g_legacy.store(on);
}

bool CSecureSocketMessages::IsLegacy()
{
    return g_legacy.load();
}

// Returns a static string, never null, so the result can be logged directly and must not be freed.
const char* CSecureSocketMessages::GetExtensionName(int type)
{
    for (const SName& n : kExtensionNames)
        if (n.type == type)
            return n.name;
    return "unknown extension";
}

// ---- Versions ----

bool CSecureSocketMessages::CProtocolVersion::IsEnabled(int code)
{
    // Internal codes run from 1 to 5, where 5 is TLS 1.3 and 4 is TLS 1.2. Codes 1 to 3 need the
    // legacy flag.
    if (code < 1 || code > 5)
        return false;
    return code >= 4 || g_legacy.load(std::memory_order_relaxed);
}

bool CSecureSocketMessages::CProtocolVersion::Read(CStream& in)
{
    unsigned char major = 0, minor = 0;
    if (!in.ReadByte(major) || !in.ReadByte(minor))
        return false;
    if (major != 3 || minor > 3)
        return false;
    // The wire minor is one less than the internal code: 3.3 becomes 4. TLS 1.3 never comes out of
    // this method, since it is negotiated in the supported_versions extension.
    value = minor + 1;
    return true;
}

bool CSecureSocketMessages::CProtocolVersion::Write(CStream& out) const
{
    if (value < 1 || value > 5)
        return false;
    // TLS 1.3 goes out as 3.3, the same bytes as TLS 1.2, so a written 5 is read back as 4.
    const unsigned char minor = value == 5 ? 3 : (unsigned char)(value - 1);
    return out.WriteByte(3) && out.WriteByte(minor);
}

// ---- Cipher suites ----

CSecureSocketMessages::CCipherSuites&
CSecureSocketMessages::CCipherSuites::operator=(const CCipherSuites& other)
{
    if (this == &other)
        return *this;
    // Codes are re-added through AddCipher, so this object's own keyType and the current legacy
    // flag filter them; keyType is not taken from other. With keyType 2, 0xC02C is kept and 0xC030
    // dropped.
    const CArray<unsigned short> codes(other.suites);
    suites.count = 0;
    for (unsigned k = 0; k < codes.count; ++k)
        AddCipher(codes.data[k]);
    return *this;
}

// Replaces the list. Fill appends straight from the tables without consulting keyType, so setting
// keyType afterwards is fine; it governs later AddCipher calls. A type other than 0, 1 or 2 leaves
// the list empty.
void CSecureSocketMessages::CCipherSuites::Init(int type)
{
    suites.count = 0;
    Fill(type);
    keyType = type;
}

// The position of the TLS 1.3 block relative to the others does not affect Select, which skips it
// for older versions and skips everything else for version 5. The order of RSA before ECDSA in
// type 0 does matter.
void CSecureSocketMessages::CCipherSuites::Fill(int type)
{
    switch (type)
    {
    case 0:
        AppendList(suites, Tls13List());
        AppendList(suites, RsaList());
        AppendList(suites, EcdsaList());
        break;
    case 1:
        AppendList(suites, RsaList());
        AppendList(suites, Tls13List());
        break;
    case 2:
        AppendList(suites, EcdsaList());
        AppendList(suites, Tls13List());
        break;
    default:
        break;
    }
}

bool CSecureSocketMessages::CCipherSuites::IsSupported(CipherSuite code) const
{
    // 0x00FF is the renegotiation signalling value, not a real cipher. It is accepted in a list,
    // but Select cannot return it because it is in none of the tables.
    if (code == 0x00FF || InList(Tls13List(), code))
        return true;
    if (keyType == 1)
        return InList(RsaList(), code);
    if (keyType == 2)
        return InList(EcdsaList(), code);
    return InList(RsaList(), code) || InList(EcdsaList(), code);
}

bool CSecureSocketMessages::CCipherSuites::AddCipher(CipherSuite code)
{
    if (!IsSupported(code))
        return false;
    if (logger && logger->At(4))
        logger->Log(CString("AddCipher %").Arg(CString(GetCipherSuiteName(code))));
    suites.Append(code, 1);
    return true;
}

bool CSecureSocketMessages::CCipherSuites::NeedsTls12(unsigned code)
{
    switch (code)
    {
    case 0x003C:
    case 0x003D:
    case 0x009C:
    case 0x009D:
    case 0xC023:
    case 0xC024:
    case 0xC027:
    case 0xC028:
    case 0xC02B:
    case 0xC02C:
    case 0xC02F:
    case 0xC030:
        return true;
    default:
        return false;
    }
}

// The order of this list decides, and keyType plays no part. From 0x1302, 0xC030, 0xC02C, version
// 5 yields 0x1302 and version 4 yields 0xC030. Returns 0 if nothing fits; without the legacy flag
// that is the result for any version below 4, as the remaining suites all need TLS 1.2.
CSecureSocketMessages::CCipherSuites::CipherSuite
CSecureSocketMessages::CCipherSuites::Select(int version) const
{
    for (unsigned k = 0; k < suites.count; ++k)
    {
        const unsigned code = suites.data[k];
        if (version == 5)
        {
            if (InList(Tls13List(), code))
                return CipherSuite(code);
            continue;
        }
        if (!InList(EcdsaList(), code) && !InList(RsaList(), code))
            continue;
        // RFC 5246 and 5288: these suites are defined only from TLS 1.2 on.
        if (version < 4 && NeedsTls12(code))
            continue;
        return CipherSuite(code);
    }
    return 0;
}

int CSecureSocketMessages::CCipherSuites::IndexOf(CipherSuite code) const
{
    for (unsigned k = 0; k < suites.count; ++k)
        if (suites.data[k] == code)
            return int(k);
    return -1;
}

// Keeps unknown codes too, unlike AddCipher, so that a peer's list is stored as sent. An odd
// length fails: with 5, two codes are read and the leftover byte is rejected. After a failure the
// list may hold the codes read so far.
bool CSecureSocketMessages::CCipherSuites::Read(CStream& in)
{
    suites.count = 0;
    unsigned short length = 0;
    if (!in.ReadWord16(length))
        return false;
    int remaining = length;
    while (remaining > 0)
    {
        if (remaining < 2)
            return false;
        unsigned short code = 0;
        if (!in.ReadWord16(code))
            return false;
        suites.Append(code, 1);
        remaining -= 2;
    }
    return true;
}

bool CSecureSocketMessages::CCipherSuites::Write(CStream& out) const
{
    // The prefix counts bytes, not suites: three suites give 6.
    if (!out.WriteWord16(2 * suites.count))
        return false;
    for (unsigned k = 0; k < suites.count; ++k)
        if (!out.WriteWord16(suites.data[k]))
            return false;
    return true;
}

// Uses the same hash ids as GetHKDFParams: 102 for 0x1301 and 103 for 0x1302. Codes not listed
// give 0, which callers must handle.
int CSecureSocketMessages::CCipherSuites::GetSuiteHashId(unsigned code)
{
    switch (code)
    {
    case 0x009C:
    case 0x1301:
    case 0x1304:
    case 0x1305:
    case 0xC02B:
    case 0xC02F:
        return 102;
    case 0x009D:
    case 0x1302:
    case 0xC024:
    case 0xC028:
    case 0xC02C:
    case 0xC030:
        return 103;
    default:
        return 0;
    }
}

// ---- Signature schemes ----

bool CSecureSocketMessages::CSignatureScheme::IsValid(int code)
{
    const SScheme* s = FindScheme(code);
    // Being in the table is not enough: rows such as 0x0102 exist with a hash id but are marked
    // invalid.
    return s && s->valid;
}

int CSecureSocketMessages::CSignatureScheme::GetHashId() const
{
    const SScheme* s = FindScheme(value);
    return s ? s->hashId : 0;
}

int CSecureSocketMessages::CSignatureScheme::GetCurve() const
{
    const SScheme* s = FindScheme(value);
    return s ? s->curve : 0;
}

int CSecureSocketMessages::CSignatureScheme::GetRsaKeyKind() const
{
    const SScheme* s = FindScheme(value);
    return s ? s->rsaKind : 0;
}

int CSecureSocketMessages::CSignatureScheme::GetKeyType() const
{
    const SScheme* s = FindScheme(value);
    return s ? s->keyType : 0;
}

// The hash is left out of the comparison, so 0x0401 and 0x0804 match as schemes usable with the
// same kind of key. 0x0809 differs from both by its rsaKind, and 0x0403 differs from 0x0503 by its
// curve.
bool CSecureSocketMessages::CSignatureScheme::IsCompatible(const CSignatureScheme& other) const
{
    return GetKeyType() == other.GetKeyType() && GetCurve() == other.GetCurve() &&
           GetRsaKeyKind() == other.GetRsaKeyKind();
}

int CSecureSocketMessages::CSignatureScheme::ToAlgorithmId() const
{
    const SScheme* s = FindScheme(value);
    // The valid column is not consulted here: 0x9901 is marked invalid yet returns 500.
    if (!s || s->algorithmId == 0)
    {
        LogGlobalError(CString("Unsupported signature scheme: %").Arg(value));
        return 0;
    }
    return s->algorithmId;
}

// Not an exact inverse of ToAlgorithmId. Both 0x0804 and 0x0809 map to 515, but 515 comes back as
// 0x0809; 507 has no way back and gives 0.
int CSecureSocketMessages::CSignatureScheme::FromAlgorithmId(int id)
{
    switch (id)
    {
    case 501:
        return 0x0101;
    case 502:
        return 0x0201;
    case 503:
        return 0x0301;
    case 504:
        return 0x0401;
    case 505:
        return 0x0501;
    case 506:
        return 0x0601;
    case 509:
        return 0x0403;
    case 510:
        return 0x0503;
    case 511:
        return 0x0603;
    case 515:
        return 0x0809;
    case 516:
        return 0x080A;
    case 517:
        return 0x080B;
    default:
        return 0;
    }
}

bool CSecureSocketMessages::CSignatureScheme::Read(CStream& in)
{
    unsigned short code = 0;
    if (!in.ReadWord16(code))
        return false;
    value = code;
    return true;
}

bool CSecureSocketMessages::CSignatureScheme::Write(CStream& out) const
{
    return out.WriteWord16(unsigned(value) & 0xFFFF);
}

// Appends to whatever schemes already holds. Ten codes are added in legacy mode, otherwise eight,
// without 0x0201 and 0x0203.
void CSecureSocketMessages::CSignatureSchemes::AddDefaults()
{
    const bool legacy = g_legacy.load(std::memory_order_relaxed);
    for (int code : kDefaultSchemes)
        if (legacy || (code != 0x0201 && code != 0x0203))
            schemes.Append(CSignatureScheme(code), 1);
}

// ---- Groups and key shares ----

int CSecureSocketMessages::CKeyShareParameters::NamedGroup::GroupToCurve(int group)
{
    for (const auto& g : kGroups)
        if (g[0] == group)
            return GroupEnabled(group) ? g[1] : 0;
    return 0;
}

int CSecureSocketMessages::CKeyShareParameters::NamedGroup::CurveToGroup(int curve)
{
    for (const auto& g : kGroups)
        if (g[1] == curve)
            return GroupEnabled(g[0]) ? g[0] : 0;
    return 0;
}

CArray<int> CSecureSocketMessages::CKeyShareParameters::NamedGroup::Offered()
{
    CArray<int> groups;
    for (const auto& g : kGroups)
        if (GroupEnabled(g[0]))
            groups.Append(g[0], 1);
    return groups;
}

bool CSecureSocketMessages::CKeyShareParameters::IsSupported() const
{
    return group.GetCurve() != 0;
}

bool CSecureSocketMessages::CKeyShareParameters::Read(CStream& in)
{
    unsigned short g = 0, length = 0;
    if (!in.ReadWord16(g))
        return false;
    group = int(g);
    const bool ok = in.ReadWord16(length);
    if (ok && length != 0)
        return in.ReadBytes(keyExchange, length);
    // An empty share skips ReadBytes, so the bytes of an earlier read have to be dropped here. The
    // group is already replaced by then, even if reading the length failed.
    if (ok)
        keyExchange.count = 0;
    return ok;
}

bool CSecureSocketMessages::CKeyShareParameters::Write(CStream& out) const
{
    return out.WriteWord16(unsigned(group.value) & 0xFFFF) && out.WriteWord16(keyExchange.count & 0xFFFF) &&
           (keyExchange.count == 0 || out.WriteBytes(keyExchange, keyExchange.count));
}

// ---- Extensions ----

bool CSecureSocketMessages::CExtensions::Extension::Read(CStream& in)
{
    unsigned short t = 0, length = 0;
    if (!in.ReadWord16(t) || !in.ReadWord16(length))
        return false;
    // Read into a local first, so a truncated extension leaves type and data unchanged.
    CByteArray bytes;
    if (length != 0 && !in.ReadBytes(bytes, length))
        return false;
    type = t;
    data = bytes;
    return true;
}

bool CSecureSocketMessages::CExtensions::Extension::Write(CStream& out) const
{
    // The length field has 16 bits; refusing larger data before the first write keeps a partial
    // extension out of the stream.
    if (data.count > 0xFFFF)
        return false;
    return out.WriteWord16(unsigned(type) & 0xFFFF) && out.WriteWord16(data.count) &&
           (data.count == 0 || out.WriteBytes(data, data.count));
}

CSecureSocketMessages::CExtensions::CExtensions(const CExtensions& other, CCipherSpec* cipherState)
    : entries(other.entries), logger(other.logger)
{
    // The copied logger still points at the other object's cipher state, so it is redirected to
    // the one given for this copy.
    logger.cipherState = cipherState;
}

// Removes the first entry of this type; a later duplicate stays, and an absent type changes
// nothing.
void CSecureSocketMessages::CExtensions::Remove(int type)
{
    for (unsigned k = 0; k < entries.count; ++k)
    {
        if (entries.data[k].type != type)
            continue;
        // Shifting keeps the remaining order, which matters in TLS 1.3 because pre_shared_key must
        // come last in a ClientHello. Removing the second of A, B, C leaves A, C.
        for (unsigned m = k + 1; m < entries.count; ++m)
            entries.data[m - 1] = entries.data[m];
        // After the shift the last slot duplicates its neighbour, so it is reset before the count
        // drops.
        entries.data[entries.count - 1] = Extension();
        --entries.count;
        return;
    }
}
