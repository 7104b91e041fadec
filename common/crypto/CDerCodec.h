#pragma once
// DER (X.690) for element trees: one node per DER element, its kind naming the
// universal tag or the class, marks in its index list deciding primitive or
// constructed, its content holding the children or the contents octets. Reads
// what peers send, so decoding stays within its input and its depth bound.
// No state beyond the switches; each call works on its own tree. Built into lw_pki.

#include "common/base/CStream.h"
#include "common/base/CString.h"
#include "common/script/CTokens.h"

class CByteArray;
class CDERScanner;
class CElement;
class CElementNode;

class CDerParser : public CTokens
{
public:
    // Nested levels a decoding may open: constructed elements and explored
    // strings together. A constructed element beyond fails the decoding, a
    // string beyond keeps its octets.
    static constexpr int maxDepth = 64;

    CDerParser(bool exploreOctetStrings, bool exploreBitStrings, bool tolerant);
    virtual ~CDerParser() {}

    // Replaces the tree at root with the decoded bytes. When the elements do
    // not decode the tree is deleted and root is null; when only the trailing
    // octets are wrong (one octet left, or a stop at FF) the tree stays and the
    // result is false.
    bool Parse(const CByteArray& bytes, CElementNode*& root);
    // The elements up to the end of the scanner's data or a 00 / FF octet; the
    // first fills node, each further one a new sibling.
    bool ParseElements(CDERScanner& scanner, CElementNode* node);
    // Why the last Parse failed: what stood at which octet. Empty after a success.
    const CString& GetError() const { return m_error; }

private:
    // Keeps the first reason; returns false for the caller to pass on.
    bool Fail(const char* what, unsigned at);
    // The elements between the scanner's position and end. complete tells
    // whether they used every octet up to end (no stop at 00 or FF).
    bool ParseLevel(CDERScanner& scanner, unsigned end, CElementNode* node, int depth, bool tolerant,
                    bool& complete);
    bool ParsePrimitive(CDERScanner& scanner, CElementNode* node, unsigned length, int depth);
    // Reads the octets between the position and end as DER (tolerant off);
    // the chain only when it encodes back to exactly those octets.
    CElementNode* Explore(CDERScanner& scanner, unsigned end, int depth);

    bool m_exploreOctetStrings;
    bool m_exploreBitStrings;
    bool m_tolerant;
    CString m_error;
};

// The stream the encoder writes: over the caller's array, most significant
// byte first.
class CDerStream : public CStream
{
public:
    explicit CDerStream(CByteArray* out) : CStream(out, 0) {}
    virtual ~CDerStream() {}
};

// Empties out and writes the tree's top-level chain; always true.
bool EncodeDerTree(const CElementNode* root, CByteArray& out);
// Writes first and every following sibling; always true.
bool EncodeDerElements(const CElementNode* first, CStream& out);
// The same, appending to a byte array (the encoder's own path).
void AppendDerElements(const CElementNode* first, CByteArray& out);
// The node alone, without its following siblings.
void AppendDerElement(const CElementNode* node, CByteArray& out);
void WriteDerElement(CStream& out, unsigned char identifier, const CByteArray& contents);
// Below 128 one octet, else 80 + n and n octets (1 to 4), as few as possible.
void WriteDerLength(CStream& out, unsigned length);
void AppendDerLength(CByteArray& out, unsigned length);

// The kind of a universal tag number; UNKNOWN outside 1..30 and for 11, 13,
// 14, 15 and 29.
CTokens::Token DerTagToKind(unsigned tag);
// The identifier bits of the element's kind (a LABEL by the keyword it names),
// without the constructed bit; 0 for an element that is no DER kind.
unsigned char DerIdentifierOfKind(const CElement& element);
unsigned char DerIdentifierOfNode(const CElementNode* node);
// The kind an element stands for: a LABEL's keyword, else its own kind.
CTokens::Token DerKindOf(const CElement& element);
bool IsDerKind(CTokens::Token kind);
// The first mark of the index list decides; without one, whether the first
// content element is a DER element.
bool IsDerConstructed(const CElementNode* indexList, const CElement& firstContent);
// An OPTIONAL or EXCLUDE item in the parameter list: the node is not written.
bool HasSkipMark(const CElementNode* parameterList);

// Whether the bytes are elements in their one DER form (X.690 clause 10), all of them: definite
// lengths in the fewest octets, tags in the short form below 31, SEQUENCE and SET constructed
// and the other universal types primitive, BOOLEAN 00 or FF, INTEGER without a redundant
// leading octet, BIT STRING with zero unused bits, NULL empty, OBJECT IDENTIFIER arcs without
// leading zero groups, the elements of a SET in the order of their encodings. why says what
// stood where when not. Defaults left out cannot be seen here: that is the structure's part.
bool CheckStrictDer(const CByteArray& bytes, CString& why);

// OBJECT IDENTIFIER contents from the dotted text; arcs of any size. A part
// that is no number counts as 0, and the result is then false.
bool OidTextToBytes(const CString& dotted, CByteArray& out);
// The dotted text of OBJECT IDENTIFIER contents. False (out empty) for
// contents that are not DER: empty, a subidentifier starting with 80, an
// incomplete last subidentifier, or an arc of more than maxOidArcBits bits.
bool OidBytesToText(const CElement& contents, CString& out);
bool OidBytesToText(const unsigned char* data, unsigned length, CString& out);
const unsigned maxOidArcBits = 4096;
