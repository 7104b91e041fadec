// Built into lw_pki.
#include "common/crypto/CDerCodec.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/base/CByteArray.h"
#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "common/script/CDERScanner.h"
#include "common/script/CElement.h"
#include "common/script/CElementNode.h"

namespace
{
// Magnitudes of OID arcs beyond 64 bits, 32-bit limbs, least significant first.
typedef std::vector<unsigned> Limbs;

// Zero is the empty vector. The loops that divide until x is empty rely on this form and would
// otherwise see leading zero limbs.
void Trim(Limbs& x)
{
    while (!x.empty() && x.back() == 0)
        x.pop_back();
}

// x = x * m + a
void MulAdd(Limbs& x, unsigned m, unsigned a)
{
    // The largest limb times the largest m plus a 32-bit carry still fits in 64 bits, so no step
    // overflows. An empty x with a = 5 becomes {5}; with a = 0 it stays empty.
    unsigned long long carry = a;
    for (unsigned& limb : x)
    {
        const unsigned long long t = static_cast<unsigned long long>(limb) * m + carry;
        limb = static_cast<unsigned>(t);
        carry = t >> 32;
    }
    if (carry)
        x.push_back(static_cast<unsigned>(carry));
}

// x = x / d, returns the remainder.
unsigned DivSmall(Limbs& x, unsigned d)
{
    // The remainder is below d, so each quotient fits in one limb. For 2^32, held as {0, 1}, and d
    // = 10, the top limb gives 0 rest 1, the low limb 429496729 rest 6.
    unsigned long long rest = 0;
    for (size_t i = x.size(); i-- > 0;)
    {
        const unsigned long long t = (rest << 32) | x[i];
        x[i] = static_cast<unsigned>(t / d);
        rest = t % d;
    }
    Trim(x);
    return static_cast<unsigned>(rest);
}

// x must be at least s, since a borrow left over after the top limb is lost. {16, 1} minus 80
// wraps the low limb to 4294967232, and the borrow turns the upper limb into 0, which Trim
// removes.
void SubSmall(Limbs& x, unsigned s)
{
    unsigned long long borrow = s;
    for (size_t i = 0; i < x.size() && borrow; ++i)
    {
        const unsigned long long limb = x[i];
        x[i] = static_cast<unsigned>(limb - borrow);
        borrow = limb < borrow ? 1 : 0;
    }
    Trim(x);
}

// x is taken by value because the divisions use it up.
void AppendDecimal(Limbs x, CString& out)
{
    Trim(x);
    if (x.empty())
    {
        out.Append(CString("0"));
        return;
    }
    std::vector<unsigned> groups; // base 10^9, least significant first
    while (!x.empty())
        groups.push_back(DivSmall(x, 1000000000u));
    char buffer[16];
    std::string text;
    snprintf(buffer, sizeof buffer, "%u", groups.back());
    text += buffer;
    // Groups below the top one are padded to nine digits, or inner zeros would vanish. 2^64 gives
    // the groups 709551616, 446744073 and 18, printed as 18446744073709551616.
    for (size_t i = groups.size() - 1; i-- > 0;)
    {
        snprintf(buffer, sizeof buffer, "%09u", groups[i]);
        text += buffer;
    }
    out.Append(CString(text.c_str()));
}

// The largest 64-bit value has 20 digits, so it fits the buffer with its terminator.
void AppendDecimal(unsigned long long v, CString& out)
{
    char buffer[24];
    snprintf(buffer, sizeof buffer, "%llu", v);
    out.Append(CString(buffer));
}

// Base 128, most significant group first, the top bit on all but the last.
void AppendBase128(Limbs x, CByteArray& out)
{
    Trim(x);
    std::vector<unsigned char> groups; // least significant first
    // The body runs at least once, so zero still gives one octet 00. 840 divides into 72 and then
    // 6, which are written as 86 48.
    do
        groups.push_back(static_cast<unsigned char>(DivSmall(x, 128)));
    while (!x.empty());
    for (size_t i = groups.size(); i-- > 0;)
        out.Append(static_cast<unsigned char>(groups[i] | (i ? 0x80 : 0x00)), 1);
}

// The decimal digits of text[begin, end); false (x = 0) when it is no number.
bool ParseArc(const CString& text, int begin, int end, Limbs& x)
{
    // An empty x is both the failure value and a valid zero, so only the result tells them apart.
    // Leading zeros are accepted: "007" gives 7.
    x.clear();
    // An arc of maxOidArcBits bits has at most 1234 digits.
    if (end <= begin || end - begin > 1300)
        return false;
    for (int i = begin; i < end; ++i)
    {
        const unsigned c = text.GetAt(i).Value();
        if (c < '0' || c > '9')
        {
            x.clear();
            return false;
        }
        MulAdd(x, 10, c - '0');
    }
    Trim(x);
    return true;
}

// Class 0 must be handled by the caller; here it would come out as ASN1_PRIVATE like class 3.
CTokens::Token ClassKind(unsigned cls)
{
    switch (cls)
    {
    case 1:
        return CTokens::ASN1_APPLICATION;
    case 2:
        return CTokens::ASN1_CONTEXT;
    default:
        return CTokens::ASN1_PRIVATE;
    }
}

// Marks go behind what the index already holds. For a class-tagged node that is the tag number,
// which AppendOne expects in the first place.
void AddMark(CElementNode* node, CTokens::Token mark)
{
    if (node->index)
        node->index->AppendSibling(CElement(mark));
    else
        node->SetIndex(CElement(mark));
}

// Room for an identifier and the longest length before the contents; the
// header is put in front once the contents' length is known.
const unsigned kHeaderRoom = 6;

// 127 takes one octet, 200 two (81 C8), 300 three (82 01 2C). Stopping at n = 4 also keeps the
// shift below the 32 bits of the type.
unsigned LengthOctets(unsigned length)
{
    if (length < 0x80)
        return 1;
    unsigned n = 1;
    while (n < 4 && (length >> (8 * n)) != 0)
        ++n;
    return 1 + n;
}

// The caller provides LengthOctets(length) octets at the target; at most five are written.
void PutLength(unsigned char* at, unsigned length)
{
    const unsigned octets = LengthOctets(length);
    if (octets == 1)
    {
        at[0] = static_cast<unsigned char>(length);
        return;
    }
    const unsigned n = octets - 1;
    at[0] = static_cast<unsigned char>(0x80 | n);
    for (unsigned i = 0; i < n; ++i)
        at[1 + i] = static_cast<unsigned char>(length >> (8 * (n - 1 - i)));
}

// The caller must note out.count before this call and hand it to CloseHeader. It is an offset, not
// a pointer, so it holds while the array grows.
void ReserveHeader(CByteArray& out)
{
    static const unsigned char zeros[kHeaderRoom] = {0, 0, 0, 0, 0, 0};
    out.Append(zeros, kHeaderRoom);
}

// The contents written since start + kHeaderRoom get their identifier and
// length in front.
void CloseHeader(CByteArray& out, unsigned start, unsigned char identifier)
{
    // Five octets of contents need a header of 2, so they move from start + 6 to start + 2 and the
    // count becomes start + 7. The two ranges can overlap, hence memmove. Only contents of 2^24
    // octets or more fill the reserved room and stay where they are.
    const unsigned length = out.count - start - kHeaderRoom;
    const unsigned header = 1 + LengthOctets(length);
    unsigned char* base = out.data + start;
    if (header != kHeaderRoom)
        std::memmove(base + header, base + kHeaderRoom, length);
    base[0] = identifier;
    PutLength(base + 1, length);
    out.count = start + header + length;
}

// AppendChain and AppendOne call each other, one round per level of nesting in the tree.
void AppendOne(const CElementNode* node, CByteArray& out);

void AppendChain(const CElementNode* first, CByteArray& out)
{
    for (const CElementNode* node = first; node; node = node->next)
        AppendOne(node, out);
}

void AppendOne(const CElementNode* node, CByteArray& out)
{
    // A marked node is left out with everything below it, so the lengths of the elements around it
    // shrink accordingly.
    if (HasSkipMark(node->params))
        return;
    unsigned char bits = DerIdentifierOfKind(node->element);
    // An element that is no DER kind is written as its bare octets, without a header and without
    // looking at its children. This is how the BINARY values under a primitive element become its
    // contents.
    if (bits == 0)
    {
        out.Append(node->element.Bytes(), 0);
        return;
    }
    const unsigned start = out.count;
    if (bits == 0x02)
    {
        ReserveHeader(out);
        AppendChain(node->content, out);
        // An INTEGER has at least one contents octet, so one without contents is written as 02 01
        // 00.
        if (out.count == start + kHeaderRoom)
            out.Append(static_cast<unsigned char>(0), 1);
        CloseHeader(out, start, bits);
        return;
    }
    if (bits == 0x06)
    {
        // An OBJECT IDENTIFIER without content leaves no trace in the output, not even an empty
        // element.
        if (!node->content)
            return;
        ReserveHeader(out);
        CByteArray contents;
        // The tree holds the identifier as dotted text, so it is turned back into base 128 octets
        // here. No constructed bit is considered for this type or for INTEGER.
        OidTextToBytes(node->content->toString(false), contents);
        out.Append(contents, 0);
        CloseHeader(out, start, bits);
        return;
    }
    if (bits == 0x40 || bits == 0x80 || bits == 0xC0)
    {
        unsigned char tag = 0;
        if (node->index && node->index->element.IsNotEmpty())
            tag = node->index->element.Bytes()[0];
        // One identifier octet: numbers above 30 would reach the class bits.
        bits = static_cast<unsigned char>(bits | (tag & 0x1F));
    }
    static const CElement emptyLabel(CTokens::LABEL);
    // The constructed bit is not stored as such: marks in the index or the kind of the first child
    // decide. A SEQUENCE holding elements becomes 10 | 20 = 30, and a context tag 0 around a
    // SEQUENCE becomes 80 | 20 = A0.
    if (IsDerConstructed(node->index, node->content ? node->content->element : emptyLabel))
        bits = static_cast<unsigned char>(bits | 0x20);
    ReserveHeader(out);
    AppendChain(node->content, out);
    CloseHeader(out, start, bits);
}
} // namespace

CDerParser::CDerParser(bool exploreOctetStrings, bool exploreBitStrings, bool tolerant)
    : m_exploreOctetStrings(exploreOctetStrings), m_exploreBitStrings(exploreBitStrings), m_tolerant(tolerant)
{
}

// Only the first message is kept. The innermost level fails first, so its position survives while
// the outer levels pass the failure up. The constant result lets callers return the call directly.
bool CDerParser::Fail(const char* what, unsigned at)
{
    if (m_error.IsEmpty())
        m_error = CString("% at octet %").Arg(CString(what)).Arg(int(at));
    return false;
}

// The old tree is deleted, so root must be null or a tree from new; the new tree belongs to the
// caller. If the walk itself fails, root comes back null.
bool CDerParser::Parse(const CByteArray& bytes, CElementNode*& root)
{
    m_error.Clear();
    delete root;
    root = new CElementNode(0);
    // Read in place: the stream never writes to the caller's bytes.
    CStream stream(const_cast<CByteArray*>(&bytes), 0);
    stream.SetThreadOwned(true);
    CDERScanner scanner(&stream);
    bool complete = false;
    if (!ParseLevel(scanner, bytes.count, root, 0, m_tolerant, complete))
    {
        delete root;
        root = nullptr;
        return false;
    }
    const unsigned position = scanner.GetPosition();
    const unsigned left = bytes.count - position;
    // The walk may stop before the end at an octet 00 or FF. Two or more octets that start with 00
    // pass as filler; a single 00, or anything starting with FF, is an error. In that case the
    // tree stays in root although the result is false.
    if (left == 0 || (left >= 2 && bytes.data[position] == 0x00))
    {
        // A tolerant walk can succeed and still have left a message from an element it gave up on.
        m_error.Clear();
        return true;
    }
    return Fail("octets after the last element", position);
}

// No end is known here, so the limit is the largest unsigned value and the availability check in
// ParseLevel bounds the elements. Stopping at 00 or FF counts as success, and the scanner stays in
// front of that octet.
bool CDerParser::ParseElements(CDERScanner& scanner, CElementNode* node)
{
    bool complete = false;
    return node && ParseLevel(scanner, ~0u, node, 0, m_tolerant, complete);
}

// Reads sibling elements up to end into the chain that starts at node, and calls itself for
// constructed contents. A true result alone does not mean the level was used up: complete is false
// when the walk stopped at an octet 00 or FF.
bool CDerParser::ParseLevel(CDERScanner& scanner, unsigned end, CElementNode* node, int depth, bool tolerant,
                            bool& complete)
{
    complete = false;
    CElementNode* current = node;
    for (;;)
    {
        const unsigned position = scanner.GetPosition();
        if (position >= end)
        {
            complete = true;
            return true;
        }
        unsigned number = 0;
        unsigned cls = 0;
        bool constructed = false;
        if (!scanner.ReadTag(number, cls, constructed))
        {
            // The end of the data, or 00 / FF, which stays unread.
            complete = !scanner.IsAvailable(1);
            return true;
        }
        const unsigned tagAt = position;
        // The first element fills the blank node passed in; later ones become its siblings. A
        // level without elements therefore leaves node blank.
        if (!current->IsBlank())
            current = current->AppendSibling(new CElementNode(0));
        if (cls == 0)
            current->element = CElement(DerTagToKind(number));
        else
        {
            current->element = CElement(ClassKind(cls));
            // The tag number must be the first entry of the index, before any mark, because
            // AppendOne takes it from there.
            current->SetIndex(CElement(number));
        }
        // The length octets must lie inside this level too.
        if (scanner.GetPosition() >= end)
            return Fail("an element without its length", tagAt);
        const int length = scanner.ReadLength();
        if (length < 0)
            return Fail("a length that cannot be read", tagAt);
        // The order of the tests matters: once after is known not to exceed end, end - after
        // cannot wrap, and comparing with the difference avoids an overflow in after + length.
        // With an unknown end, IsAvailable is the test that counts.
        const unsigned after = scanner.GetPosition();
        if (after > end || static_cast<unsigned>(length) > end - after ||
            !scanner.IsAvailable(static_cast<unsigned>(length)))
            return Fail(end == ~0u ? "an element longer than the data"
                                   : "an element that runs past the element around it",
                        tagAt);
        const unsigned valueEnd = after + static_cast<unsigned>(length);
        if (!constructed)
        {
            if (!ParsePrimitive(scanner, current, static_cast<unsigned>(length), depth))
                return Fail("contents that cannot be read", tagAt);
            continue;
        }
        // With no child to show that the element was constructed, the mark has to say it. Without
        // it an empty SEQUENCE, 30 00, would be written back as 10 00.
        if (length == 0)
        {
            AddMark(current, CONSTRUCTED);
            continue;
        }
        if (depth + 1 > maxDepth)
            return Fail("elements nested too deep", tagAt);
        CElementNode* child = new CElementNode(0);
        bool childComplete = false;
        bool parsed = ParseLevel(scanner, valueEnd, child, depth + 1, tolerant, childComplete);
        // A definite length claims every octet of the contents: an octet 00 or FF where an
        // element should start would leave the rest unread, and the element would be written
        // back shorter than it came.
        if (parsed && !childComplete && !tolerant)
            parsed = Fail("octets the element around them does not account for", scanner.GetPosition());
        if (parsed)
        {
            current->SetContent(child);
            // The encoder sets the constructed bit by itself only when the first child is a DER
            // kind. A first child of unknown or blank type needs the mark.
            if (!IsDerKind(child->GetType()))
                AddMark(current, CONSTRUCTED);
        }
        else
        {
            // In tolerant mode the partly read chain is dropped and the element stays without
            // content. The IMPLICIT mark makes the encoder treat it as primitive, and reading goes
            // on at valueEnd.
            delete child;
            if (!tolerant)
                return false;
            LogGlobalLine(CString("Invalid TLV found inside constructed element; Forced to 'IMPLICIT'"));
            AddMark(current, IMPLICIT);
        }
        // Whatever follows a 00 or FF inside the contents is passed over.
        if (!scanner.Seek(valueEnd))
            return false;
    }
}

// Turns the octets of a primitive element into child nodes of node. Zero length is valid for every
// type here and leaves node without content, so the cases below can count on at least one octet.
bool CDerParser::ParsePrimitive(CDERScanner& scanner, CElementNode* node, unsigned length, int depth)
{
    if (length == 0)
        return true;
    const unsigned start = scanner.GetPosition();
    const unsigned end = start + length;
    switch (node->GetType())
    {
    case DER_INTEGER:
    {
        CElement value(INTEGER);
        if (!scanner.ReadValue(value, static_cast<int>(length)))
            return false;
        // The top bit of the first octet is the two's complement sign: 80 is negative, while 00 80
        // is positive.
        value.SetNegative((value.Bytes().data[0] & 0x80) != 0);
        node->SetContent(value);
        return true;
    }
    case DER_BIT_STRING:
    {
        unsigned char unused = 0;
        if (!scanner.ReadByte(unused))
            return false;
        // The count of unused bits is always the first child, as a BINARY of one octet. What the
        // string holds follows as its sibling.
        CElementNode* first = node->SetContent(CElement(&unused, 1, BINARY));
        if (length == 1)
        {
            first->AppendSibling(CElement(DER_NULL));
            return true;
        }
        // The limit leaves out an element with empty contents such as 05 00: after the count octet
        // at least three octets must remain.
        if (m_exploreBitStrings && length > 3)
        {
            if (CElementNode* chain = Explore(scanner, end, depth))
            {
                first->AppendSibling(chain);
                AddMark(node, PRIMITIVE);
                return true;
            }
        }
        // A failed Explore has put the scanner back behind the count octet, so the plain read
        // starts at the right place.
        CElement rest(BINARY);
        if (!scanner.ReadValue(rest, static_cast<int>(length - 1)))
            return false;
        first->AppendSibling(rest);
        return true;
    }
    case DER_OCTET_STRING:
    {
        if (m_exploreOctetStrings && length > 2)
        {
            if (CElementNode* chain = Explore(scanner, end, depth))
            {
                node->SetContent(chain);
                // The first child is now a DER kind, so without this mark the encoder would write
                // the OCTET STRING as constructed, 24 instead of 04.
                AddMark(node, PRIMITIVE);
                return true;
            }
        }
        break;
    }
    case DER_OBJECT_IDENTIFIER:
    {
        CElement value(BINARY);
        if (!scanner.ReadValue(value, static_cast<int>(length)))
            return false;
        CString text;
        if (!OidBytesToText(value, text))
            return false;
        // Stored as text: the contents 2A 86 48 become "1.2.840". An arc that OidBytesToText
        // refuses fails the whole element.
        node->SetContent(CElement(text, STRING));
        return true;
    }
    case DER_UTF8String:
    {
        CElement value(STRING);
        if (!scanner.ReadValue(value, static_cast<int>(length)))
            return false;
        node->SetContent(value);
        return true;
    }
    default:
        break;
    }
    // Kinds without a case of their own, primitive class-tagged elements and OCTET STRINGs that
    // were not opened up keep their octets unchanged.
    CElement value(BINARY);
    if (!scanner.ReadValue(value, static_cast<int>(length)))
        return false;
    node->SetContent(value);
    return true;
}

// Tries to read the octets up to end as DER elements. Success gives a chain the caller owns, with
// the scanner at end; null means they are to be kept as octets, with the scanner back at the
// start, except when the depth limit ends the attempt before anything is read.
CElementNode* CDerParser::Explore(CDERScanner& scanner, unsigned end, int depth)
{
    if (depth + 1 > maxDepth)
        return nullptr;
    const unsigned start = scanner.GetPosition();
    CElementNode* chain = new CElementNode(0);
    bool complete = false;
    // Octets that are no DER are no failure here: they stay octets.
    const CString error = m_error;
    // The walk is strict even under a tolerant parser, since a tolerant one could drop contents. A
    // stop at 00 or FF, or short of end, also rules the chain out.
    bool keep = ParseLevel(scanner, end, chain, depth + 1, false, complete) && complete &&
                scanner.GetPosition() == end;
    if (keep)
    {
        // Octets that would not come back the same stay octets: key bytes must
        // survive a round trip whatever they look like.
        CByteArray again;
        // The octets 30 02 02 00 parse as a SEQUENCE with an empty INTEGER but encode as 30 03 02
        // 01 00, so they stay octets. Reading the original again also brings the scanner back to
        // end.
        AppendChain(chain, again);
        CElement original(BINARY);
        keep = scanner.Seek(start) && scanner.ReadValue(original, static_cast<int>(end - start)) &&
               again == original.Bytes();
    }
    m_error = error;
    if (!keep)
    {
        delete chain;
        scanner.Seek(start);
        return nullptr;
    }
    return chain;
}

// Replaces what out held, whereas AppendDerElements adds to it. The result is always true, and a
// null root gives an empty array.
bool EncodeDerTree(const CElementNode* root, CByteArray& out)
{
    out = CByteArray();
    AppendChain(root, out);
    return true;
}

// An empty encoding causes no write to the stream at all.
bool EncodeDerElements(const CElementNode* first, CStream& out)
{
    CByteArray bytes;
    AppendChain(first, bytes);
    if (bytes.count)
        out.WriteBytes(bytes);
    return true;
}

void AppendDerElements(const CElementNode* first, CByteArray& out) { AppendChain(first, out); }

// Encodes this node with its children but not its siblings, unlike AppendDerElements.
void AppendDerElement(const CElementNode* node, CByteArray& out)
{
    if (node)
        AppendOne(node, out);
}

void AppendDerLength(CByteArray& out, unsigned length)
{
    // One octet for the count and up to four for the value is the longest form PutLength produces.
    unsigned char buffer[5];
    PutLength(buffer, length);
    out.Append(buffer, LengthOctets(length));
}

void WriteDerLength(CStream& out, unsigned length)
{
    CByteArray bytes;
    AppendDerLength(bytes, length);
    out.WriteBytes(bytes);
}

// The identifier is written as given, so the caller must already have set its class and
// constructed bits.
void WriteDerElement(CStream& out, unsigned char identifier, const CByteArray& contents)
{
    CByteArray bytes;
    bytes.Append(identifier, 1);
    AppendDerLength(bytes, contents.count);
    bytes.Append(contents, 0);
    out.WriteBytes(bytes);
}

// The arithmetic needs the token values for tags 1 to 10 and 16 to 28 to be consecutive and in tag
// order: 6 becomes DER_BOOLEAN + 5, 17 becomes DER_SEQUENCE + 1. DerIdentifierOfKind is the
// inverse and must change with it.
CTokens::Token DerTagToKind(unsigned tag)
{
    if (tag >= 1 && tag <= 10)
        return static_cast<CTokens::Token>(CTokens::DER_BOOLEAN + (tag - 1));
    if (tag == 12)
        return CTokens::DER_UTF8String;
    if (tag >= 16 && tag <= 28)
        return static_cast<CTokens::Token>(CTokens::DER_SEQUENCE + (tag - 16));
    if (tag == 30)
        return CTokens::DER_BMPString;
    return CTokens::UNKNOWN;
}

// A kind can be given as a token or as a label; a label counts as its keyword.
CTokens::Token DerKindOf(const CElement& element)
{
    return element.GetType() == CTokens::LABEL ? element.KeywordType() : element.GetType();
}

// Relies on the class kinds and the universal kinds lying in one unbroken range of token values.
bool IsDerKind(CTokens::Token kind) { return kind >= CTokens::ASN1_APPLICATION && kind <= CTokens::DER_BMPString; }

// 0 means the element is no DER kind. The constructed bit is not included: a SEQUENCE gives 10
// hex, and AppendOne turns it into 30 where it applies.
unsigned char DerIdentifierOfKind(const CElement& element)
{
    const CTokens::Token kind = DerKindOf(element);
    switch (kind)
    {
    case CTokens::ASN1_APPLICATION:
        return 0x40;
    case CTokens::ASN1_CONTEXT:
        return 0x80;
    case CTokens::ASN1_PRIVATE:
        return 0xC0;
    case CTokens::DER_UTF8String:
        return 12;
    case CTokens::DER_BMPString:
        return 30;
    default:
        break;
    }
    if (kind >= CTokens::DER_BOOLEAN && kind <= CTokens::DER_ENUMERATED)
        return static_cast<unsigned char>(1 + (kind - CTokens::DER_BOOLEAN));
    if (kind >= CTokens::DER_SEQUENCE && kind <= CTokens::DER_UniversalString)
        return static_cast<unsigned char>(16 + (kind - CTokens::DER_SEQUENCE));
    return 0;
}

unsigned char DerIdentifierOfNode(const CElementNode* node) { return node ? DerIdentifierOfKind(node->element) : 0; }

// The first deciding mark in the list wins, ahead of the contents; other entries, such as a tag
// number, are passed over. Without a mark, a first child that is a DER kind makes the element
// constructed.
bool IsDerConstructed(const CElementNode* indexList, const CElement& firstContent)
{
    for (const CElementNode* item = indexList; item; item = item->next)
    {
        switch (DerKindOf(item->element))
        {
        case CTokens::PRIMITIVE:
        case CTokens::IMPLICIT:
            return false;
        case CTokens::EXPLICIT:
        case CTokens::CONSTRUCTED:
            return true;
        default:
            break;
        }
    }
    return IsDerKind(DerKindOf(firstContent));
}

// One matching entry anywhere in the list is enough, as a token or as text.
bool HasSkipMark(const CElementNode* parameterList)
{
    for (const CElementNode* item = parameterList; item; item = item->next)
        if (item->element.GetType() == CTokens::OPTIONAL || item->element == "OPTIONAL" ||
            item->element == "EXCLUDE")
            return true;
    return false;
}

// An arc that is no number makes the result false but is still encoded, as 0, so out is filled
// either way. "1.2.840" gives 2A 86 48.
bool OidTextToBytes(const CString& dotted, CByteArray& out)
{
    out = CByteArray();
    bool numbers = true;
    const int length = dotted.Length();
    Limbs first;
    int begin = 0;
    int arc = 0;
    // The loop runs one step past the text so that its end closes the last arc just as a dot does.
    for (int i = 0; i <= length; ++i)
    {
        if (i < length && dotted.GetAt(i).Value() != '.')
            continue;
        Limbs value;
        if (!ParseArc(dotted, begin, i, value))
            numbers = false;
        if (arc == 0)
        {
            first = value;
            MulAdd(first, 40, 0);
        }
        else if (arc == 1)
        {
            // 40 X + Y
            Limbs sum = first;
            unsigned long long carry = 0;
            // The second arc may be longer than the first product, so the sum gets the size of the
            // larger one. For "2.999" it is 80 + 999 = 1079, encoded as 88 37.
            if (sum.size() < value.size())
                sum.resize(value.size(), 0);
            for (size_t k = 0; k < sum.size(); ++k)
            {
                const unsigned long long t = static_cast<unsigned long long>(sum[k]) + (k < value.size() ? value[k] : 0) + carry;
                sum[k] = static_cast<unsigned>(t);
                carry = t >> 32;
            }
            if (carry)
                sum.push_back(static_cast<unsigned>(carry));
            AppendBase128(sum, out);
        }
        else
            AppendBase128(value, out);
        ++arc;
        begin = i + 1;
    }
    // The first arc is normally written together with the second. With only one, it goes out alone
    // as 40 X: "2" gives 50 hex.
    if (arc == 1)
        AppendBase128(first, out);
    return numbers;
}

bool OidBytesToText(const CElement& contents, CString& out)
{
    return OidBytesToText(contents.Bytes().data, contents.Length(), out);
}

// Every failure leaves out empty, even when earlier arcs had already been written to it.
bool OidBytesToText(const unsigned char* data, unsigned length, CString& out)
{
    out.Clear();
    if (!data || length == 0)
        return false;
    bool firstArc = true;
    unsigned i = 0;
    while (i < length)
    {
        // An arc that starts with 80 has a leading zero group. The text could not show it, and
        // encoding that text again would give fewer octets.
        if (data[i] == 0x80)
        {
            out.Clear();
            return false;
        }
        unsigned k = i;
        while (k < length && (data[k] & 0x80))
            ++k;
        // The last octet of an arc has its top bit clear; running off the end means the arc is cut
        // short.
        if (k == length)
        {
            out.Clear();
            return false;
        }
        const unsigned octets = k - i + 1;
        if (octets > (maxOidArcBits + 7) / 7)
        {
            out.Clear();
            return false;
        }
        // Nine octets carry 63 bits and fit in 64; longer arcs take the slower path over Limbs.
        if (octets <= 9)
        {
            unsigned long long v = 0;
            for (unsigned j = i; j <= k; ++j)
                v = (v << 7) | (data[j] & 0x7F);
            if (firstArc)
            {
                // Only 0 and 1 limit the second arc to 39, so from 80 on the first arc is 2. 42
                // gives 1.2, 79 gives 1.39 and 1079 gives 2.999.
                if (v < 80)
                {
                    AppendDecimal(v / 40, out);
                    out.Append(CString("."));
                    AppendDecimal(v % 40, out);
                }
                else
                {
                    out.Append(CString("2."));
                    AppendDecimal(v - 80, out);
                }
            }
            else
            {
                out.Append(CString("."));
                AppendDecimal(v, out);
            }
        }
        else
        {
            Limbs v;
            for (unsigned j = i; j <= k; ++j)
                MulAdd(v, 128, data[j] & 0x7F);
            Trim(v);
            if (firstArc)
            {
                // Nine or more octets hold more than 80.
                out.Append(CString("2."));
                SubSmall(v, 80);
            }
            else
                out.Append(CString("."));
            AppendDecimal(v, out);
        }
        firstArc = false;
        i = k + 1;
    }
    return true;
}

// ---- strict DER ------------------------------------------------------------

namespace
{
// Walks one level of elements between at and end; every element must be in its one DER form.
class CStrictDer
{
public:
    // Both the octets and the message string are referred to, not copied, so they must outlive the
    // walk.
    CStrictDer(const unsigned char* data, CString& why) : m_data(data), m_why(why) {}

    // Positions are offsets into the whole array, so messages give absolute octets at any depth.
    // Level and Element call each other through Nested, and the first failure ends the walk.
    bool Level(unsigned at, unsigned end, int depth, bool ordered)
    {
        unsigned previous = 0, previousEnd = 0;
        bool first = true;
        while (at < end)
        {
            unsigned next = 0;
            if (!Element(at, end, depth, next))
                return false;
            // A SET is sorted by the encodings of its elements (X.690 11.6; for a SET of
            // distinct types this is the order of their tags).
            if (ordered && !first && Compare(previous, previousEnd, at, next) > 0)
                return Fail("a SET whose elements are out of order", at);
            previous = at;
            previousEnd = next;
            first = false;
            at = next;
        }
        return true;
    }

private:
    bool Fail(const char* what, unsigned at)
    {
        m_why = CString("% at octet %").Arg(CString(what)).Arg(static_cast<int>(at));
        return false;
    }

    // Shorter encodings count as padded with zero octets at their end.
    int Compare(unsigned a, unsigned aEnd, unsigned b, unsigned bEnd) const
    {
        // 02 01 05 sorts before 02 02 01 00 because the second octet already decides.
        const unsigned n = aEnd - a > bEnd - b ? aEnd - a : bEnd - b;
        for (unsigned i = 0; i < n; ++i)
        {
            const unsigned x = a + i < aEnd ? m_data[a + i] : 0;
            const unsigned y = b + i < bEnd ? m_data[b + i] : 0;
            if (x != y)
                return x < y ? -1 : 1;
        }
        return 0;
    }

    // Reads the header, then checks the contents by type. at must lie below end; next is set only
    // once the length is known to fit.
    bool Element(unsigned at, unsigned end, int depth, unsigned& next)
    {
        unsigned p = at;
        const unsigned char identifier = m_data[p++];
        const unsigned cls = identifier >> 6;
        const bool constructed = (identifier & 0x20) != 0;
        unsigned tag = identifier & 0x1Fu;
        if (tag == 0x1F)
        {
            if (p >= end || m_data[p] == 0x80)
                return Fail("a tag number with a leading zero group", at);
            tag = 0;
            do
            {
                // A tag of at most FFFFFF can be shifted by 7 without losing bits from the 32.
                if (p >= end || tag > 0xFFFFFF)
                    return Fail("a tag number that does not end", at);
                tag = tag << 7 | (m_data[p] & 0x7Fu);
            } while (m_data[p++] & 0x80);
            // 5F 1E would be tag 30, which belongs in the identifier octet itself; 5F 1F, tag 31,
            // is the smallest long form.
            if (tag < 0x1F)
                return Fail("a tag number in the long form that fits in one octet", at);
        }
        if (p >= end)
            return Fail("an element without its length", at);
        unsigned length = m_data[p++];
        if (length == 0x80)
            return Fail("an indefinite length", at);
        if (length > 0x80)
        {
            const unsigned n = length & 0x7Fu;
            // p does not exceed end here, so the subtraction cannot wrap, and the check covers the
            // octets read below.
            if (n > 4 || end - p < n)
                return Fail("a length that cannot be read", at);
            if (m_data[p] == 0)
                return Fail("a length with a leading zero octet", at);
            length = 0;
            for (unsigned i = 0; i < n; ++i)
                length = length << 8 | m_data[p++];
            // 200 must be written as 81 C8: 82 00 C8 fails on its leading zero, and 81 05 fails
            // here because 05 alone would do.
            if (length < 0x80)
                return Fail("a length in the long form below 128", at);
        }
        if (length > end - p)
            return Fail("an element longer than the element around it", at);
        next = p + length;
        const unsigned char* v = m_data + p;
        // The type behind an application, context or private tag is unknown. Primitive contents
        // are accepted as they are; constructed ones must be elements in strict form, but no SET
        // order is asked of them.
        if (cls != 0)
            return !constructed || Nested(p, next, depth, false);
        switch (tag)
        {
        case 16:
        case 17:
            if (!constructed)
                return Fail("a primitive SEQUENCE or SET", at);
            return Nested(p, next, depth, tag == 17);
        case 0:
            return Fail("tag 0 of the universal class", at);
        default:
            break;
        }
        // Only SEQUENCE and SET get past this point as constructed, so an OCTET STRING in pieces,
        // 24, is refused.
        if (constructed)
            return Fail("a constructed form of a primitive type", at);
        switch (tag)
        {
        case 1:
            if (length != 1 || (v[0] != 0x00 && v[0] != 0xFF))
                return Fail("a BOOLEAN other than 00 or FF", at);
            return true;
        case 2:
        case 10:
            if (length == 0)
                return Fail("an empty INTEGER", at);
            // 00 7F and FF 80 could drop their first octet. 00 80 and FF 7F need it, since without
            // it the sign would change.
            if (length > 1 && ((v[0] == 0x00 && v[1] < 0x80) || (v[0] == 0xFF && v[1] >= 0x80)))
                return Fail("an INTEGER with a redundant leading octet", at);
            return true;
        case 3:
            if (length == 0 || v[0] > 7 || (length == 1 && v[0] != 0))
                return Fail("a BIT STRING without a valid count of unused bits", at);
            // With 3 unused bits the mask is 7: a last octet A8 passes, A9 does not.
            if (length > 1 && (v[length - 1] & ((1u << v[0]) - 1)) != 0)
                return Fail("a BIT STRING whose unused bits are not zero", at);
            return true;
        case 5:
            if (length != 0)
                return Fail("a NULL with contents", at);
            return true;
        case 6:
        case 13:
            if (length == 0 || (v[length - 1] & 0x80))
                return Fail("an OBJECT IDENTIFIER that does not end", at);
            // 80 is wrong only where an arc begins, that is at the start or after an octet without
            // the top bit. 2A 80 01 is refused, while 2A 81 80 01 passes.
            for (unsigned i = 0; i < length; ++i)
                if (v[i] == 0x80 && (i == 0 || !(v[i - 1] & 0x80)))
                    return Fail("an OBJECT IDENTIFIER arc with a leading zero group", at);
            return true;
        // For the remaining types only the header is checked, not the characters or values inside.
        default:
            return true;
        }
    }

    bool Nested(unsigned from, unsigned to, int depth, bool ordered)
    {
        // Bounds the recursion, which is driven by the input. The outermost level has depth 0.
        if (depth + 1 > kMaxDepth)
            return Fail("elements nested too deep", from);
        return Level(from, to, depth + 1, ordered);
    }

    static constexpr int kMaxDepth = 256;
    const unsigned char* m_data;
    CString& m_why;
};
} // namespace

bool CheckStrictDer(const CByteArray& bytes, CString& why)
{
    why.Clear();
    // The walk would accept an empty range, so no input at all is refused here.
    if (bytes.count == 0)
    {
        why = CString("no element");
        return false;
    }
    CStrictDer walk(bytes.data, why);
    // Several elements in a row pass at the top level, in any order. On success why stays empty.
    return walk.Level(0, bytes.count, 0, false);
}
