// Built into lw_pki.
#include "common/crypto/CAsn1Object.h"

#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/crypto/AlgorithmRegistry.h"
#include "common/crypto/CDerCodec.h"
#include "common/crypto/CLint.h"
#include "common/script/CElement.h"
#include "common/script/CElementNode.h"

#include <vector>

namespace
{
// A failed decoding shows no more than this of what a peer sent.
const unsigned kDumpLimit = 256;

// Template slots are found by LABEL elements, so each name passed as plain text goes through here.
CElement Name(const char* text) { return CElement(text, CTokens::LABEL); }

// A null and an empty keyword both end in the fallback text, so a message has no gap where the
// kind should be.
CString KindText(CTokens::Token kind)
{
    const char* text = CElement::KeywordText(kind);
    return CString(text && *text ? text : "an element of an unknown universal tag");
}

// The tag of a decoded element in words: "SET", "[3]", "APPLICATION 1".
CString TagText(const CElementNode* node)
{
    const CTokens::Token kind = DerKindOf(node->element);
    // The number is the first element of the index list. An element without an index is written
    // with number 0.
    const long long number = node->index ? node->index->element.toInt64() : 0;
    switch (kind)
    {
    case CTokens::ASN1_CONTEXT:
        return CString("[%]").Arg(int(number));
    case CTokens::ASN1_APPLICATION:
        return CString("APPLICATION %").Arg(int(number));
    case CTokens::ASN1_PRIVATE:
        return CString("PRIVATE %").Arg(int(number));
    default:
        return KindText(kind);
    }
}

// A tag number written in a template's index list (not a name slot, not a mark).
bool IsTagNumber(const CElementNode* index)
{
    if (!index)
        return false;
    const CTokens::Token kind = index->element.GetType();
    // Leans on the order of the token codes: everything from PRIMITIVE to OPTIONAL counts as a
    // mark, so a token added inside that range is treated as one too. In CONTEXT_SPECIFIC[context]
    // the index is a label, hence no number to compare.
    return kind != CTokens::LABEL && !(kind >= CTokens::PRIMITIVE && kind <= CTokens::OPTIONAL);
}

// Why the decoded element cannot stand where the template has its item; empty when it can.
// An item that names no DER kind (a name slot, a literal) takes any element. A universal
// kind needs the same tag and, as DER has it, the constructed form for SEQUENCE and SET and
// the primitive one for every other kind; the other classes need the same tag number.
CString Mismatch(const CElementNode* decoded, const CElementNode* item)
{
    const CTokens::Token want = DerKindOf(item->element);
    if (!IsDerKind(want))
        return CString();
    const CTokens::Token have = DerKindOf(decoded->element);
    if (have != want)
        return CString("% where the template has %").Arg(TagText(decoded)).Arg(KindText(want));
    if (want == CTokens::ASN1_APPLICATION || want == CTokens::ASN1_CONTEXT || want == CTokens::ASN1_PRIVATE)
    {
        // The number is compared only where the template writes one. A decoded element without an
        // index then counts as a mismatch, not as number 0.
        if (IsTagNumber(item->index) &&
            (!decoded->index || decoded->index->element.toInt64() != item->index->element.toInt64()))
        {
            // A temporary node made from the template's kind and number, so that TagText words
            // both sides alike, as in "[1] where the template has [0]".
            CElementNode expected(item->element);
            expected.SetIndex(CElement(static_cast<int>(item->index->element.toInt64())));
            return CString("% where the template has %").Arg(TagText(decoded)).Arg(TagText(&expected));
        }
        return CString();
    }
    // Stands in for the content of an element that has none, since IsDerConstructed is given an
    // element and not a pointer.
    static const CElement emptyLabel(CTokens::LABEL);
    const bool constructed =
        IsDerConstructed(decoded->index, decoded->content ? decoded->content->element : emptyLabel);
    const bool needed = want == CTokens::DER_SEQUENCE || want == CTokens::DER_SET;
    if (constructed != needed)
        return CString(constructed ? "a constructed %" : "a primitive %").Arg(KindText(want));
    return CString();
}
} // namespace

// Stores the text only. It is parsed anew at each encoding or decoding, because encoding replaces
// the name slots in the parsed tree. Both parsers need TEMPLATE mode before their first load.
CAsn1Object::CAsn1Object(const CString& templateText) : m_templateText(templateText)
{
    m_template.SetMode(CParser::TEMPLATE);
    m_working.SetMode(CParser::TEMPLATE);
}

// Copies the template text but neither tree nor the error text, so the copy has nothing decoded in
// its parsers. Values held in members are the business of the derived class's copy constructor.
CAsn1Object::CAsn1Object(const CAsn1Object& other) : m_templateText(other.m_templateText)
{
    m_template.SetMode(CParser::TEMPLATE);
    m_working.SetMode(CParser::TEMPLATE);
}

CAsn1Object::~CAsn1Object() {}

// Fills a fresh copy of the template in m_working: setValues replaces the name slots through the
// Set methods, then the tree is written as DER. out is emptied first, so a template that does not
// load or a refused value leaves it empty.
bool CAsn1Object::Encode(CByteArray& out)
{
    out = CByteArray();
    if (!m_working.LoadAscii(m_templateText))
        return false;
    if (!setValues())
        return false;
    return m_working.SaveDer(out);
}

// Encodes into an array first, so a failed encoding writes nothing to the stream.
bool CAsn1Object::Encode(CStream& out)
{
    CByteArray bytes;
    if (!Encode(bytes))
        return false;
    return out.WriteBytes(bytes);
}

// A failure shows only as an empty array. Callers that must tell the reason apart use Encode.
CByteArray CAsn1Object::toDer()
{
    CByteArray out;
    if (!Encode(out))
        out = CByteArray();
    return out;
}

bool CAsn1Object::Decode(const CByteArray& bytes) { return DecodeBytes(bytes, false); }

bool CAsn1Object::DecodeQuiet(const CByteArray& bytes) { return DecodeBytes(bytes, true); }

// Parses the bytes into m_working, lets getValues of the derived class pull its members out by
// template name, then gives checkDecoded the raw bytes for a last say. The members count only when
// the result is true: a getValues that stops half way leaves what it has read so far, while a
// refusal by checkDecoded clears them again.
bool CAsn1Object::DecodeBytes(const CByteArray& bytes, bool quiet)
{
    // Clears the members of an earlier decoding, so that an optional part missing from these bytes
    // does not keep its old value.
    Clear();
    m_error.Clear();
    m_checkTags = true;
    LoadTemplate();
    if (!m_working.LoadDer(bytes, m_exploreStrings, m_exploreStrings, false))
    {
        NoteError(CString("no DER: %").Arg(m_working.GetErrorText()));
        // Bytes that are no DER are logged even when quiet; quiet only leaves out the dump. The
        // second log below is dropped as a whole when quiet.
        CLogger log("Decode");
        log.LogError(CString("Decoding failed: %").Arg(m_error));
        log.Log(CString("% bytes").Arg(bytes.count));
        if (!quiet)
            log.LogHex(bytes.count > kDumpLimit ? bytes.Left(kDumpLimit) : bytes);
        return false;
    }
    if (getValues())
    {
        if (checkDecoded(bytes))
        {
            // getValues may succeed after a lookup of an absent part has noted a mismatch. That
            // reason must not outlive a successful decoding.
            m_error.Clear();
            return true;
        }
        Clear();
    }
    // Only what could tell why: the key imports try one layout after the other quietly.
    if (!quiet && m_error.IsNotEmpty())
    {
        CLogger log("Decode");
        log.LogError(CString("Decoding failed: %").Arg(m_error));
        log.Log(CString("% bytes").Arg(bytes.count));
        log.LogHex(bytes.count > kDumpLimit ? bytes.Left(kDumpLimit) : bytes);
    }
    return false;
}

// Decodes from a tree already parsed. The working parser gets a clone, siblings included, so the
// caller's node is left alone. No raw bytes exist here, hence checkDecoded is not called, and a
// failure is not logged.
bool CAsn1Object::DecodeNode(const CElementNode* node)
{
    if (!node)
        return false;
    Clear();
    m_error.Clear();
    m_checkTags = true;
    LoadTemplate();
    m_working.SetTree(node->Clone(true));
    if (!getValues())
        return false;
    m_error.Clear();
    return true;
}

bool CAsn1Object::LoadText(CStream& text)
{
    Clear();
    m_error.Clear();
    // Text names its kinds by keyword and marks; the DER forms are not checked.
    m_checkTags = false;
    // Loaded before getValues, as Found looks up each name in the template tree and follows its
    // place in the working tree.
    LoadTemplate();
    if (!m_working.LoadAscii(text))
        return false;
    return getValues();
}

// Keeps the first reason only; a later one is mostly a consequence and would hide where the
// decoding went wrong.
void CAsn1Object::NoteError(const CString& why)
{
    if (m_error.IsEmpty())
        m_error = why;
}

bool CAsn1Object::LoadTemplate() { return m_template.LoadAscii(m_templateText); }

// Takes over the node in both outcomes: on success it belongs to the working tree, on failure it
// is deleted here. Callers may therefore pass a new node and must not touch it afterwards.
bool CAsn1Object::Bind(const CElement& name, CElementNode* node)
{
    if (!m_working.Replace(name, node))
    {
        delete node;
        return false;
    }
    return true;
}

// The decoded node at the name's place in the template, as CParser::FindByTemplate finds it;
// on the way every element must have the tag its template item names, so that a member is
// never read from an element of another kind (and written back as the kind it should have
// been). A mismatch is noted as the reason of the failure.
CElementNode* CAsn1Object::Found(const CElement& name)
{
    // Set to false by LoadText alone; then the parser's own search is used and no mismatch is
    // noted.
    if (!m_checkTags)
        return m_working.FindByTemplate(m_template, name);
    CElementNode* root = m_working.GetRoot();
    CElementNode* templ = m_template.GetRoot();
    if (!root || !templ)
        return nullptr;
    CElementNode* named = templ->FindElement(name);
    if (!named)
        return nullptr;
    std::vector<CElementNode*> levels; // levels[0] is the named item, the last the template's root
    // Here parent is the node a link comes from, which for a NEXT link is the sibling before. For
    // "parameters" in SEQUENCE[CONSTRUCTED]{algorithm, parameters} the path is parameters,
    // algorithm, SEQUENCE.
    for (CElementNode* t = named; t; t = t == templ ? nullptr : t->parent)
        levels.push_back(t);
    const CElement optional("OPTIONAL", CTokens::LABEL);
    CElementNode* current = root;
    // Replays the path from the root down on the decoded tree: for "parameters", from the SEQUENCE
    // to its content and from there to the next element. Each element passed is checked on the
    // way.
    for (int level = int(levels.size()) - 1; level >= 0; --level)
    {
        CElementNode* t = levels[level];
        // Applies only to items passed on the way, hence level >= 1. The named item itself,
        // optional or not, must match, else the lookup fails.
        if (level >= 1 && t->params && t->params->FindElement(optional))
        {
            // A string read as nested DER carries [PRIMITIVE]; the template names the plain string.
            const bool explored = !t->index && current->index && !current->index->next &&
                                  current->index->element.GetType() == CTokens::PRIMITIVE;
            const bool present = CElementNode::NodesEqual(current, t) &&
                                 (explored || CElementNode::NodesEqual(current->index, t->index));
            if (!present)
            {
                // Absent: the same element stands for the item after it; what lies inside
                // the item is not there.
                if (levels[level - 1]->link != CElementNode::NEXT)
                    return nullptr;
                continue;
            }
        }
        const CString why = Mismatch(current, t);
        if (why.IsNotEmpty())
        {
            NoteError(CString("'%': %").Arg(name.toString(false)).Arg(why));
            return nullptr;
        }
        if (level == 0)
            break;
        current = CElementNode::Link(current, levels[level - 1]->link);
        // The decoded tree ends before the named place. The part is absent and not of a wrong
        // kind, so no reason is noted.
        if (!current)
            return nullptr;
    }
    // The node still belongs to the working tree and is gone after the next load. The Get methods
    // therefore clone it or copy its value.
    return current;
}

// Serves for the content of a primitive, such as the octets of an OCTET STRING, and also for whole
// encoded elements, as CAsn1Signature does with the DER of its two parts.
bool CAsn1Object::SetBytes(const CElement& name, const CByteArray& bytes)
{
    return Bind(name, new CElementNode(CElement(bytes, CTokens::BINARY)));
}

bool CAsn1Object::SetString(const CElement& name, const CString& text)
{
    return Bind(name, new CElementNode(CElement(text, CTokens::STRING)));
}

bool CAsn1Object::SetByte(const CElement& name, unsigned char value)
{
    return Bind(name, new CElementNode(CElement(value)));
}

bool CAsn1Object::SetInteger(const CElement& name, const CLint& value)
{
    // INTEGER content in DER is two's complement, where 128 takes the two bytes 00 80, so the
    // signed bytes are taken and not the bare magnitude.
    return SetBytes(name, value.toSignedBytes());
}

bool CAsn1Object::SetUnsigned(const CElement& name, const CLint& value, unsigned bits)
{
    // The width is cut down to whole bytes: 256 stays 256, but 260 also becomes 256. Pass a
    // multiple of 8.
    return SetBytes(name, value.toByteArray(true, (bits / 8) * 8));
}

// Binds a clone of the whole chain, so the caller keeps its own. A null chain or a single blank
// node removes the slot, which is how an absent optional part or an empty list is encoded.
bool CAsn1Object::SetNode(const CElement& name, const CElementNode* chain)
{
    if (chain && !(chain->IsBlank() && !chain->next))
        return Bind(name, chain->Clone(true));
    // Nothing to bind: the slot goes, its followers move up.
    CElementNode* root = m_working.GetRoot();
    CElementNode* slot = root ? root->FindElement(name) : nullptr;
    if (!slot)
        return false;
    // A slot at the root has no node before it to close the gap. Its followers are taken off first
    // and become the new tree, since SetTree replaces the one they hang in.
    if (slot == root)
    {
        CElementNode* following = slot->DetachNext();
        m_working.SetTree(following);
        return true;
    }
    delete slot->Detach(true);
    return true;
}

bool CAsn1Object::GetNode(const CElement& name, CElementNode*& out, bool withSiblings)
{
    // Overwritten without being deleted: pass a pointer that owns nothing. On success the caller
    // owns the clone.
    out = nullptr;
    const CElementNode* found = Found(name);
    if (!found)
        return false;
    out = found->Clone(withSiblings);
    return true;
}

// The variant for members that own a chain: *owner must be null or an owned chain, which is
// deleted and replaced. When the name is not found it stays as it was.
bool CAsn1Object::GetNode(const CElement& name, CElementNode** owner, bool withSiblings)
{
    const CElementNode* found = Found(name);
    if (!found || !owner)
        return false;
    CElementNode* copy = found->Clone(withSiblings);
    delete *owner;
    *owner = copy;
    return true;
}

// Writes the found element, or with withSiblings also those after it, back to bytes. out changes
// only when the name was found.
bool CAsn1Object::GetBytes(const CElement& name, CByteArray& out, bool withSiblings)
{
    const CElementNode* found = Found(name);
    if (!found)
        return false;
    CByteArray bytes;
    if (withSiblings)
        AppendDerElements(found, bytes);
    else
        AppendDerElement(found, bytes);
    out = bytes;
    return true;
}

// Gives an empty array both for a missing name and for empty content; use the other form where the
// difference matters.
CByteArray CAsn1Object::GetBytes(const CElement& name, bool withSiblings)
{
    CByteArray out;
    GetBytes(name, out, withSiblings);
    return out;
}

bool CAsn1Object::GetString(const CElement& name, CString& out, bool withSiblings)
{
    CByteArray bytes;
    if (!GetBytes(name, bytes, withSiblings))
        return false;
    out = bytes.toString();
    return true;
}

bool CAsn1Object::GetInt(const CElement& name, int& out)
{
    const CElementNode* found = Found(name);
    if (!found)
        return false;
    // Cut to the size of an int without a range check. For numbers that may be longer, GetInteger
    // works on the bytes.
    out = static_cast<int>(found->element.toInt64());
    return true;
}

bool CAsn1Object::GetByte(const CElement& name, unsigned char& out)
{
    int value = 0;
    if (!GetInt(name, value))
        return false;
    // Keeps the low 8 bits: 300 would be read as 44.
    out = static_cast<unsigned char>(value);
    return true;
}

bool CAsn1Object::GetInteger(const CElement& name, CLint& out)
{
    CByteArray bytes;
    if (!GetBytes(name, bytes, false))
        return false;
    out = CLint(bytes, false);
    return true;
}

// These forms only wrap the name in a LABEL element and pass on to the methods above.
bool CAsn1Object::SetBytes(const char* name, const CByteArray& bytes) { return SetBytes(Name(name), bytes); }
bool CAsn1Object::SetString(const char* name, const CString& text) { return SetString(Name(name), text); }
bool CAsn1Object::SetByte(const char* name, unsigned char value) { return SetByte(Name(name), value); }
bool CAsn1Object::SetInteger(const char* name, const CLint& value) { return SetInteger(Name(name), value); }
bool CAsn1Object::SetUnsigned(const char* name, const CLint& value, unsigned bits)
{
    return SetUnsigned(Name(name), value, bits);
}
bool CAsn1Object::SetNode(const char* name, const CElementNode* chain) { return SetNode(Name(name), chain); }
bool CAsn1Object::GetNode(const char* name, CElementNode*& out, bool withSiblings)
{
    return GetNode(Name(name), out, withSiblings);
}
bool CAsn1Object::GetNode(const char* name, CElementNode** owner, bool withSiblings)
{
    return GetNode(Name(name), owner, withSiblings);
}
bool CAsn1Object::GetBytes(const char* name, CByteArray& out, bool withSiblings)
{
    return GetBytes(Name(name), out, withSiblings);
}
CByteArray CAsn1Object::GetBytes(const char* name, bool withSiblings) { return GetBytes(Name(name), withSiblings); }
bool CAsn1Object::GetString(const char* name, CString& out, bool withSiblings)
{
    return GetString(Name(name), out, withSiblings);
}
bool CAsn1Object::GetInt(const char* name, int& out) { return GetInt(Name(name), out); }
bool CAsn1Object::GetByte(const char* name, unsigned char& out) { return GetByte(Name(name), out); }
bool CAsn1Object::GetInteger(const char* name, CLint& out) { return GetInteger(Name(name), out); }

// Lists of objects.

CAsn1ListOfObjects::CAsn1ListOfObjects(const CString& templateText) : CAsn1Object(templateText), m_objects(nullptr) {}

// Clones the whole chain, since each list deletes its own.
CAsn1ListOfObjects::CAsn1ListOfObjects(const CAsn1ListOfObjects& other)
    : CAsn1Object(other), m_objects(other.m_objects ? other.m_objects->Clone(true) : nullptr)
{
}

CAsn1ListOfObjects& CAsn1ListOfObjects::operator=(const CAsn1ListOfObjects& other)
{
    // Without this test, assigning a list to itself would delete the chain before cloning it. The
    // template text is not assigned; this list keeps its own.
    if (this != &other)
    {
        Clear();
        m_objects = other.m_objects ? other.m_objects->Clone(true) : nullptr;
    }
    return *this;
}

CAsn1ListOfObjects::~CAsn1ListOfObjects() { delete m_objects; }

void CAsn1ListOfObjects::Clear()
{
    delete m_objects;
    // Reset because Add, Count and the destructor all go by this pointer.
    m_objects = nullptr;
}

void CAsn1ListOfObjects::Add(const CElement& element) { Add(new CElementNode(element)); }

// Takes ownership of the chain, which may hold several siblings; Count then counts each of them.
// Null is ignored.
void CAsn1ListOfObjects::Add(CElementNode* chain)
{
    if (!chain)
        return;
    if (m_objects)
        m_objects->AppendSibling(chain);
    else
        m_objects = chain;
}

unsigned CAsn1ListOfObjects::Count() const
{
    unsigned n = 0;
    for (const CElementNode* node = m_objects; node; node = node->next)
        ++n;
    return n;
}

// For an empty list m_objects is null, and SetNode removes the slot: the SEQUENCE or SET is
// written without content.
bool CAsn1ListOfObjects::setValues() { return SetNode("objects", m_objects); }

bool CAsn1ListOfObjects::getValues()
{
    if (GetNode("objects", &m_objects, true))
        return true;
    // An empty list has no content to find the slot in.
    const CElementNode* root = GetWorkingTree().GetRoot();
    // Accepts an empty list only when the root stands alone, has no content and has the template's
    // identifier. An empty SET is thus still refused where a SEQUENCE is due.
    const CElementNode* templ = GetTemplateTree().GetRoot();
    if (!root || !templ || root->next || root->content ||
        DerIdentifierOfKind(root->element) != DerIdentifierOfKind(templ->element))
        return false;
    Clear();
    return true;
}

CAsn1SequenceOfObjects::CAsn1SequenceOfObjects() : CAsn1ListOfObjects(CString("SEQUENCE[CONSTRUCTED]{ objects }")) {}

CAsn1SetOfObjects::CAsn1SetOfObjects() : CAsn1ListOfObjects(CString("SET[CONSTRUCTED]{ objects }")) {}

// OCTET STRING.

CAsn1OctetString::CAsn1OctetString() : CAsn1Object(CString("OCTET_STRING[PRIMITIVE]{ octetString }")) {}

bool CAsn1OctetString::setValues() { return SetBytes("octetString", m_octets); }

// With its siblings: octets that decode as several elements are all octets.
bool CAsn1OctetString::getValues() { return GetBytes("octetString", m_octets, true); }

// OBJECT IDENTIFIER.

CAsn1ObjectIdentifier::CAsn1ObjectIdentifier()
    : CAsn1Object(CString("OBJECT_IDENTIFIER[PRIMITIVE]{ objectIdentifier }"))
{
}

CAsn1ObjectIdentifier::CAsn1ObjectIdentifier(const CAsn1ObjectIdentifier& other)
    : CAsn1Object(other), m_text(other.m_text)
{
}

CAsn1ObjectIdentifier& CAsn1ObjectIdentifier::operator=(const CAsn1ObjectIdentifier& other)
{
    // Only the text is assigned, since the template is the same for each object of this class.
    m_text = other.m_text;
    return *this;
}

bool CAsn1ObjectIdentifier::setValues() { return SetString("objectIdentifier", m_text); }

bool CAsn1ObjectIdentifier::getValues() { return GetString("objectIdentifier", m_text, false); }

// Context-specific value.

CAsn1Context::CAsn1Context() : CAsn1Object(CString("CONTEXT_SPECIFIC[context]{data}")), m_tag(0), m_data(nullptr) {}

CAsn1Context::~CAsn1Context() { delete m_data; }

void CAsn1Context::Clear()
{
    m_tag = 0;
    delete m_data;
    m_data = nullptr;
}

// Takes ownership of the chain and deletes the former one. Passing the chain already held changes
// nothing, as deleting it would leave m_data dangling.
void CAsn1Context::SetData(CElementNode* chain)
{
    if (chain == m_data)
        return;
    delete m_data;
    m_data = chain;
}

// The tag number goes into the index slot and the chain into the content. A null m_data removes
// the data slot.
bool CAsn1Context::setValues() { return SetByte("context", m_tag) && SetNode("data", m_data); }

// The template has a name in place of a tag number, so any context tag is accepted, and the caller
// must look at m_tag to learn which one came. It is kept as one byte.
bool CAsn1Context::getValues()
{
    int tag = 0;
    if (!GetInt("context", tag))
        return false;
    m_tag = static_cast<unsigned char>(tag);
    return GetNode("data", &m_data, true);
}

// BIT STRING.

CAsn1BitString::CAsn1BitString() : CAsn1Object(CString("BIT_STRING{ unusedBits, bitString }")), m_countUnused(false), m_unusedBits(0) {}

void CAsn1BitString::Clear()
{
    m_countUnused = false;
    m_unusedBits = 0;
    m_bits = CByteArray();
}

bool CAsn1BitString::setValues()
{
    if (m_countUnused)
    {
        unsigned count = 0;
        CByteArray copy = m_bits;
        while (count < 8 * copy.count && (copy.data[copy.count - 1] & 1) == 0)
        {
            copy.ShiftRight();
            ++count;
        }
        m_unusedBits = static_cast<unsigned char>(count);
    }
    // BIT STRING content begins with the count of unused bits, so that byte goes in front. Unless
    // m_countUnused is set, it is written as last set or decoded.
    return SetBytes("unusedBits", CByteArray(&m_unusedBits, 1)) && SetBytes("bitString", m_bits);
}

bool CAsn1BitString::getValues()
{
    int unused = 0;
    if (!GetInt("unusedBits", unused))
        return false;
    m_unusedBits = static_cast<unsigned char>(unused);
    CElementNode* bits = nullptr;
    if (!GetNode("bitString", bits, true))
        return false;
    // The decoder's stand-in for no bits at all is no bit.
    const bool none = bits->GetType() == CTokens::DER_NULL && bits->IsEmpty() && !bits->HasLinks();
    // The clone was needed for the test only. none is worked out before this line because it reads
    // the clone.
    delete bits;
    if (none)
    {
        m_bits = CByteArray();
        return true;
    }
    // With its siblings, as for OCTET STRING.
    return GetBytes("bitString", m_bits, true);
}

// AlgorithmIdentifier.

CAsn1AlgorithmIdentifier::CAsn1AlgorithmIdentifier(bool nullParameters)
    : CAsn1Object(CString("SEQUENCE[CONSTRUCTED]{algorithm, parameters}")), m_nullParameters(nullParameters)
{
}

// m_nullParameters stays, so an object made for NULL parameters still writes them after being
// cleared. Decoding sets it anew.
void CAsn1AlgorithmIdentifier::Clear()
{
    m_identifier.Clear();
    m_parameters = CByteArray();
}

// An id without an OID empties the identifier and gives false; the former algorithm is not kept.
bool CAsn1AlgorithmIdentifier::SetAlgorithm(int id)
{
    const CString oid = GetAlgorithmOid(id);
    m_identifier.SetText(oid);
    return oid.IsNotEmpty();
}

// Drops the parameters too, since they belonged to the former algorithm. The result of
// SetAlgorithm is not passed on, so an unknown id shows only as an empty identifier.
CAsn1AlgorithmIdentifier& CAsn1AlgorithmIdentifier::operator=(int id)
{
    Clear();
    SetAlgorithm(id);
    return *this;
}

// Compares OID texts, so an id without an OID equals an object whose identifier is empty.
bool CAsn1AlgorithmIdentifier::operator==(int id) const { return m_identifier.GetText() == GetAlgorithmOid(id); }

// Gives 0 for an OID not in the registry. Where several rows share an OID, the id is that of the
// first.
int CAsn1AlgorithmIdentifier::GetAlgorithmId() const { return GetAlgorithmIdByName(m_identifier.GetText()); }

bool CAsn1AlgorithmIdentifier::SetParameters(const CByteArray& der)
{
    m_parameters = der;
    return true;
}

// Parses the text with a parser of its own, so the working tree is not disturbed. Text that does
// not load leaves the parameters unchanged.
bool CAsn1AlgorithmIdentifier::SetParameters(const CString& text)
{
    CParser parser;
    parser.SetMode(CParser::TEMPLATE);
    if (!parser.LoadAscii(text))
        return false;
    m_parameters = parser.toDer();
    return true;
}

bool CAsn1AlgorithmIdentifier::setValues()
{
    // 05 00 is the DER of NULL: tag 5, length 0. It is stored in m_parameters and so stays there
    // after the encoding.
    if (m_nullParameters && m_parameters.count == 0)
        m_parameters.SetHex(CString("0500"));
    CByteArray identifier;
    if (!m_identifier.Encode(identifier))
        return false;
    return SetBytes("algorithm", identifier) && SetBytes("parameters", m_parameters);
}

bool CAsn1AlgorithmIdentifier::getValues()
{
    CByteArray identifier;
    const bool found = GetBytes("algorithm", identifier, false);
    // Remembers whether parameters were there at all, so that encoding again does not add a NULL
    // the source lacked. Read before the test of found, so both lookups are made in each case.
    m_nullParameters = GetBytes("parameters", m_parameters, true);
    if (!found)
        return false;
    return m_identifier.Decode(identifier);
}

// DigestInfo.

CAsn1Signature::CAsn1Signature() : CAsn1Object(CString("SEQUENCE[CONSTRUCTED]{aid,digest}")), m_aid(true) {}

void CAsn1Signature::Clear()
{
    m_aid.Clear();
    m_digest.Clear();
}

// Each part encodes itself with its own template, and the finished DER is put into the slot here.
bool CAsn1Signature::setValues() { return SetBytes("aid", m_aid.toDer()) && SetBytes("digest", m_digest.toDer()); }

bool CAsn1Signature::getValues()
{
    CByteArray bytes;
    // The nested object gets the element's own bytes and checks them against its own template. The
    // first part that fails ends the decoding.
    if (!GetBytes("aid", bytes, false) || !m_aid.Decode(bytes))
        return false;
    if (!GetBytes("digest", bytes, false))
        return false;
    return m_digest.Decode(bytes);
}
