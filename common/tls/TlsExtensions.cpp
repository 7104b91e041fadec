// The hello extension lists: wire form, value forms, intersection and the filter of what this
// side understands, and the small wire helpers of the hello and certificate-request messages.

#include "common/base/CLogger.h"
#include "common/tls/CMessage.h"
#include "common/tls/CSecureSocketMessages.h"
#include "common/tls/MessageKit.h"

#include <vector>

namespace
{
typedef CSecureSocketMessages M;

// The bytes of the length prefix a type's value carries inside its extension.
unsigned PrefixBytes(int type)
{
    // WrapValue adds this prefix and UnwrapValue strips it. Types that fall to the default pass
    // through both unchanged.
    switch (type)
    {
    case 0:  // server_name: the ServerNameList
    case 10: // supported_groups
    case 13: // signature_algorithms
        return 2;
    case 11:     // ec_point_formats
    case 43:     // supported_versions
    case 45:     // psk_key_exchange_modes
    case 0xFF01: // renegotiation_info
        return 1;
    default:
        return 0;
    }
}

bool InKeepSet(int type)
{
    // server_name, supported_groups, ec_point_formats, signature_algorithms and session_ticket;
    // KeepSupported drops the rest.
    return type == 0 || type == 10 || type == 11 || type == 13 || type == 35;
}

// The wire form of one value: its 16-bit length, then the value.
CByteArray WireValue(const CByteArray& value)
{
    CByteArray wire;
    wire.Append((unsigned char)(value.count >> 8), 1);
    wire.Append((unsigned char)value.count, 1);
    wire.Append(value, 0);
    return wire;
}

// The entry of the type replaced by a new last one holding value.
void Put(CArray<M::CExtensions::Extension>& entries, int type, const CByteArray& value)
{
    // The new entry goes last even when it replaces one: putting type 10 into 0, 10, 13 gives 0,
    // 13, 10. Only the first match is removed, which is enough while the list holds one entry per
    // type.
    for (unsigned k = 0; k < entries.count; ++k)
    {
        if (entries.data[k].type != type)
            continue;
        // The entries shift before value is copied, so value must not refer to data inside this
        // array.
        for (unsigned m = k + 1; m < entries.count; ++m)
            entries.data[m - 1] = entries.data[m];
        --entries.count;
        break;
    }
    M::CExtensions::Extension entry;
    entry.type = type;
    entry.data = value;
    entries.Append(entry, 1);
}
} // namespace

bool CSecureSocketMessages::CExtensions::WrapValue(int type, const CByteArray& data, CByteArray& out)
{
    const unsigned prefix = PrefixBytes(type);
    // The limit is 255 for a one-byte prefix, 65533 for a two-byte one and 65535 for none, so
    // prefix and data together fit the extension's own 16-bit length.
    const unsigned limit = prefix == 1 ? 0xFF : 0xFFFF - prefix;
    if (data.count > limit)
        return false;
    CByteArray wrapped;
    if (prefix == 2)
        wrapped.Append((unsigned char)(data.count >> 8), 1);
    if (prefix != 0)
        wrapped.Append((unsigned char)data.count, 1);
    wrapped.Append(data, 0);
    // Assigned last, after data has been read in full, so out may be the same array as data.
    out = wrapped;
    return true;
}

bool CSecureSocketMessages::CExtensions::UnwrapValue(int type, const CByteArray& value, CByteArray& out)
{
    // server_name comes back whole, with its two-byte list length still in front, so for this type
    // unwrapping does not undo WrapValue.
    const unsigned prefix = type == 0 ? 0 : PrefixBytes(type);
    if (prefix == 0)
    {
        out = value;
        return true;
    }
    if (value.count < prefix)
        return false;
    const unsigned length = prefix == 2 ? unsigned(value.data[0]) << 8 | value.data[1] : value.data[0];
    // The check above keeps the subtraction from wrapping. For type 10 the value 00 02 00 1D has
    // length 2 and yields 00 1D.
    if (length > value.count - prefix)
        return false;
    out = CByteArray(value.data + prefix, length);
    return true;
}

bool CSecureSocketMessages::CExtensions::Read(CStream& in)
{
    unsigned char prefix[2];
    if (!in.ReadBytes(prefix, 2))
        return false;
    const unsigned total = unsigned(prefix[0]) << 8 | prefix[1];
    // An empty list is valid, and it has to return here because ReadBytes takes everything left
    // when asked for 0 bytes.
    if (total == 0)
        return true;
    CByteArray block;
    if (total > in.Count() || !in.ReadBytes(block, total))
        return false;
    // Entries are read from a stream over this block alone, so one that claims too many bytes
    // fails instead of running into the message that follows.
    CStream entryStream(&block, 0);
    entryStream.SetThreadOwned(true);
    while (!entryStream.AtEnd())
    {
        Extension entry;
        if (!entry.Read(entryStream))
            return false;
        // Entries are added to those already held, and repeats are kept so that OneOfEachType can
        // find them. After a failure the ones read so far stay in the list.
        entries.Append(entry, 1);
    }
    return true;
}

bool CSecureSocketMessages::CExtensions::Write(CStream& out) const
{
    CByteArray block;
    CStream blockStream(&block, 0);
    blockStream.SetThreadOwned(true);
    for (unsigned k = 0; k < entries.count; ++k)
        if (!entries.data[k].Write(blockStream))
            return false;
    // Each value may fit its own length field while the sum does not. Nothing has been written to
    // out yet, so a failure up to here leaves it untouched.
    if (block.count > 0xFFFF)
        return false;
    out.WriteWord16(block.count);
    // An empty list is written as two zero bytes.
    return block.count == 0 || out.WriteBytes(block, block.count);
}

bool CSecureSocketMessages::CExtensions::Get(int type, CByteArray& value, bool unwrap) const
{
    for (unsigned k = 0; k < entries.count; ++k)
    {
        if (entries.data[k].type != type)
            continue;
        if (!unwrap)
        {
            value = entries.data[k].data;
            return true;
        }
        // The first entry of the type decides. A value that cannot be unwrapped gives false, just
        // as a missing type does.
        return UnwrapValue(type, entries.data[k].data, value);
    }
    return false;
}

bool CSecureSocketMessages::CExtensions::Set(int type, const CByteArray& data, bool wrap)
{
    CByteArray value;
    if (wrap)
    {
        if (!WrapValue(type, data, value))
            return false;
    }
    else
        value = data;
    // Covers unwrapped values, which have not met WrapValue's limit, and types that do not fit 16
    // bits. The list is unchanged on false.
    if (value.count > 0xFFFF || type < 0 || type > 0xFFFF)
        return false;
    Put(entries, type, value);
    return true;
}

bool CSecureSocketMessages::CExtensions::Set(int type, const char* hexText, bool wrap)
{
    CByteArray bytes;
    // A null text sets the extension with an empty value before any wrapping.
    if (hexText)
        bytes.SetHex(CString(hexText));
    return Set(type, bytes, wrap);
}

void CSecureSocketMessages::CExtensions::Intersect(const CExtensions& peer)
{
    CArray<Extension> common;
    // The result has the peer's order but this side's values: own types 0, 10, 13 against a peer's
    // 13, 10, 16 leave 13, 10. Put keeps a type the peer repeats from appearing twice.
    for (unsigned k = 0; k < peer.entries.count; ++k)
    {
        const int type = peer.entries.data[k].type;
        CByteArray value;
        if (Get(type, value, false))
            Put(common, type, value);
        else if (logger.At(4))
            logger.Log(CString("Ignored extension from intersect: %").Arg(CString(GetExtensionName(type))));
    }
    entries = common;
}

void CSecureSocketMessages::CExtensions::KeepSupported(const CExtensions& source)
{
    // Copied before entries is cleared, since source may be this same object.
    const CArray<Extension> offered(source.entries);
    entries.count = 0;
    for (unsigned k = 0; k < offered.count; ++k)
    {
        const Extension& entry = offered.data[k];
        // Repeated types survive here, unlike in Intersect, because entries are appended without a
        // lookup.
        if (InKeepSet(entry.type))
            entries.Append(entry, 1);
        else if (logger.At(1))
            logger.Log(CString("Ignored extension: %").Arg(CString(GetExtensionName(entry.type))));
    }
}

void CSecureSocketMessages::CExtensions::debugExtensions()
{
    CLogger scope("debugExtensions");
    for (unsigned k = 0; k < entries.count; ++k)
    {
        logger.Log(CString(GetExtensionName(entries.data[k].type)));
        if (logger.At(4))
            logger.LogHex(WireValue(entries.data[k].data));
    }
}

bool CSecureSocketMessages::CExtensions::OneOfEachType()
{
    // Fewer than two entries cannot repeat, which spares the table of 65536 flags.
    if (entries.count < 2)
        return true;
    std::vector<bool> seen(0x10000, false);
    for (unsigned k = 0; k < entries.count; ++k)
    {
        // The mask keeps the index inside the table whatever the int holds.
        const unsigned type = unsigned(entries.data[k].type) & 0xFFFF;
        if (seen[type])
        {
            logger.LogError(CString("Extension % (%) sent twice")
                                .Arg(CString(GetExtensionName(int(type))))
                                .Arg(TlsMessageKit::CodeText(type)));
            return false;
        }
        seen[type] = true;
    }
    return true;
}

int CSecureSocketMessages::CExtensions::CheckEntries(const CByteArray& entries, CSecureSocketLogger& logger)
{
    if (entries.count == 0)
        return 0;
    // The caller passes the entries without their length, so the prefix is put back to let Read
    // parse them.
    CByteArray block;
    block.Append((unsigned char)(entries.count >> 8), 1);
    block.Append((unsigned char)entries.count, 1);
    block.Append(entries, 0);
    CStream in(&block, 0);
    in.SetThreadOwned(true);
    CExtensions list(logger.cipherState);
    list.logger = logger;
    // The size is tested first because the prefix holds only the low 16 bits: 65537 bytes would
    // have announced a length of 1.
    if (entries.count > 0xFFFF || !list.Read(in) || !in.AtEnd())
    {
        logger.LogError(CString("Extension block cut short"));
        return CMessage::AlertDecodeError;
    }
    // The result is 0 or the alert to send: a broken layout is a decode error, a repeated type an
    // illegal parameter.
    return list.OneOfEachType() ? 0 : int(CMessage::AlertIllegalParameter);
}

// ---- Signature schemes and suites ----

bool CSecureSocketMessages::CSignatureSchemes::Read(CStream& in)
{
    schemes.count = 0;
    unsigned char prefix[2];
    if (!in.ReadBytes(prefix, 2))
        return false;
    const unsigned length = unsigned(prefix[0]) << 8 | prefix[1];
    // Each scheme takes two bytes, so an odd length is malformed. Having compared the length with
    // what is left, the loop can read without checking each word.
    if (length % 2 != 0 || length > in.Count())
        return false;
    for (unsigned k = 0; k < length / 2; ++k)
        schemes.Append(CSignatureScheme(in.ReadWord16()), 1);
    return true;
}

bool CSecureSocketMessages::CSignatureSchemes::Write(CStream& out, bool withLength)
{
    // An empty list is filled with the defaults in the object itself, so writing can change it.
    if (schemes.count == 0)
        AddDefaults();
    // The 64-bit product cannot wrap; at most 32767 schemes fit the length field.
    if (2ull * schemes.count > 0xFFFF)
        return false;
    if (withLength)
        out.WriteWord16(2 * schemes.count);
    for (unsigned k = 0; k < schemes.count; ++k)
        schemes.data[k].Write(out);
    return true;
}

CByteArray CSecureSocketMessages::CCipherSuites::toByteArray() const
{
    CByteArray bytes;
    CStream out(&bytes, 0);
    out.SetThreadOwned(true);
    Write(out);
    return bytes;
}

bool CSecureSocketMessages::CCipherSpec::IsSessionTicketSupported()
{
    CByteArray value;
    // Type 35 has no inner prefix, so an empty value counts as found. That is how a client without
    // a ticket says it supports them.
    const bool found = extensions.Get(35, value, true);
    if (logger.At(1))
        logger.Log(CString("TLS session ticket % supported").Arg(CString(found ? "IS" : "IS NOT")));
    return found;
}
