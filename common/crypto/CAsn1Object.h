#pragma once
// Every DER structure is a class with a template text whose name slots give and
// receive its members: writing parses the template, binds each member to its
// name and encodes the tree; reading decodes the bytes and fetches each member
// at its name's place in the template. An object owns its trees, texts and node
// chains; no lock, one thread at a time. Built into lw_pki.

#include "common/base/CByteArray.h"
#include "common/base/CString.h"
#include "common/script/CParser.h"

class CElement;
class CElementNode;
class CLint;
class CStream;

class CAsn1Object
{
public:
    explicit CAsn1Object(const CString& templateText);
    virtual ~CAsn1Object();

    // Resets the members to their initial values.
    virtual void Clear() {}

    // The template with the members bound, as DER; false (out empty) when a
    // name slot is missing or the template does not parse.
    bool Encode(CByteArray& out);
    bool Encode(CStream& out);
    CByteArray toDer();
    // Clear, then the members from the DER bytes. A failed decoding logs
    // "Decoding failed:" with the length and at most the first 256 bytes.
    bool Decode(const CByteArray& bytes);
    // As Decode, but a failure logs the line and the length only: for bytes
    // that may be secret (key imports).
    bool DecodeQuiet(const CByteArray& bytes);
    // Clear, then the members from a copy of the node and its following
    // siblings (an object inside a larger decoded tree); false for null.
    bool DecodeNode(const CElementNode* node);
    // Clear, then the members from template text with the values written in.
    bool LoadText(CStream& text);

    // Why the last decoding failed, when the decoder could tell: the slot and what stood
    // in its place. Empty after a decoding that worked.
    const CString& GetError() const { return m_error; }
    // Keeps the first reason a decoding gives for failing.
    void NoteError(const CString& why);

    const CString& GetTemplateText() const { return m_templateText; }
    // The tree last written or decoded.
    const CParser& GetWorkingTree() const { return m_working; }
    const CParser& GetTemplateTree() const { return m_template; }

    // Binding (from setValues): replaces the first node equal to the name
    // (a LABEL of the slot's text) and takes OPTIONAL off it and what holds
    // it; false when the name is not in the working tree.
    bool SetBytes(const CElement& name, const CByteArray& bytes);
    bool SetString(const CElement& name, const CString& text);
    bool SetByte(const CElement& name, unsigned char value);
    // The DER INTEGER contents of the number.
    bool SetInteger(const CElement& name, const CLint& value);
    // The magnitude, zero-padded to at least bits / 8 octets.
    bool SetUnsigned(const CElement& name, const CLint& value, unsigned bits);
    // A copy of the chain with its siblings; an empty chain removes the slot.
    bool SetNode(const CElement& name, const CElementNode* chain);

    bool SetBytes(const char* name, const CByteArray& bytes);
    bool SetString(const char* name, const CString& text);
    bool SetByte(const char* name, unsigned char value);
    bool SetInteger(const char* name, const CLint& value);
    bool SetUnsigned(const char* name, const CLint& value, unsigned bits);
    bool SetNode(const char* name, const CElementNode* chain);

    // Fetching (from getValues): the node of the working tree at the name's
    // place in the template; false, output unchanged, when there is none.
    // out is null first; then a copy of the node (with its siblings when set).
    bool GetNode(const CElement& name, CElementNode*& out, bool withSiblings);
    // The same into an owner of one chain, whose previous chain is deleted.
    bool GetNode(const CElement& name, CElementNode** owner, bool withSiblings);
    // The DER of the node (and of its siblings with the flag): a leaf's raw
    // bytes, a DER element's whole encoding.
    bool GetBytes(const CElement& name, CByteArray& out, bool withSiblings);
    CByteArray GetBytes(const CElement& name, bool withSiblings);
    bool GetString(const CElement& name, CString& out, bool withSiblings);
    bool GetInt(const CElement& name, int& out);
    bool GetByte(const CElement& name, unsigned char& out);
    // The bytes as an unsigned big-endian number.
    bool GetInteger(const CElement& name, CLint& out);

    bool GetNode(const char* name, CElementNode*& out, bool withSiblings);
    bool GetNode(const char* name, CElementNode** owner, bool withSiblings);
    bool GetBytes(const char* name, CByteArray& out, bool withSiblings);
    CByteArray GetBytes(const char* name, bool withSiblings);
    bool GetString(const char* name, CString& out, bool withSiblings);
    bool GetInt(const char* name, int& out);
    bool GetByte(const char* name, unsigned char& out);
    bool GetInteger(const char* name, CLint& out);

protected:
    // Copies the template text only; trees start empty.
    CAsn1Object(const CAsn1Object& other);
    CAsn1Object& operator=(const CAsn1Object&) { return *this; }

    // Binds every member into the working tree.
    virtual bool setValues() = 0;
    // Fetches every member from the working tree.
    virtual bool getValues() = 0;
    // After getValues took bytes that Decode read: whether they are the object's one
    // encoding; false with a reason noted refuses them. Every encoding is taken by default.
    virtual bool checkDecoded(const CByteArray&) { return true; }

    // Decoding reads the contents of bit and octet strings as nested DER when they parse as
    // such (on by default). An object whose strings hold raw values (an EC point) turns it off:
    // a point that happens to look like DER is still a point.
    void SetExploreStrings(bool explore) { m_exploreStrings = explore; }

private:
    bool DecodeBytes(const CByteArray& bytes, bool quiet);
    bool LoadTemplate();
    bool Bind(const CElement& name, CElementNode* node);
    CElementNode* Found(const CElement& name);

    CParser m_template; // parsed template, for reading
    CParser m_working;  // the tree being written, or the decoded tree
    CString m_templateText;
    CString m_error;
    bool m_exploreStrings = true;
    bool m_checkTags = true; // the working tree came from DER
};

// The objects of a SEQUENCE OF or SET OF: a chain of nodes, each usually one
// BINARY element with the DER of one object. Written in the order added.
class CAsn1ListOfObjects : public CAsn1Object
{
public:
    CAsn1ListOfObjects(const CAsn1ListOfObjects& other);
    CAsn1ListOfObjects& operator=(const CAsn1ListOfObjects& other);
    virtual ~CAsn1ListOfObjects();

    void Clear() override;
    // Appends a node holding the element.
    void Add(const CElement& element);
    // Appends the chain and takes it over.
    void Add(CElementNode* chain);
    const CElementNode* GetObjects() const { return m_objects; }
    unsigned Count() const;

protected:
    explicit CAsn1ListOfObjects(const CString& templateText);
    bool setValues() override;
    bool getValues() override;

private:
    CElementNode* m_objects; // owned chain
};

class CAsn1SequenceOfObjects : public CAsn1ListOfObjects
{
public:
    CAsn1SequenceOfObjects();
    CAsn1SequenceOfObjects(const CAsn1SequenceOfObjects& other) = default;
    CAsn1SequenceOfObjects& operator=(const CAsn1SequenceOfObjects& other) = default;
};

class CAsn1SetOfObjects : public CAsn1ListOfObjects
{
public:
    CAsn1SetOfObjects();
    CAsn1SetOfObjects(const CAsn1SetOfObjects& other) = default;
    CAsn1SetOfObjects& operator=(const CAsn1SetOfObjects& other) = default;
};

class CAsn1OctetString : public CAsn1Object
{
public:
    CAsn1OctetString();
    void Clear() override { m_octets = CByteArray(); }
    void SetOctets(const CByteArray& octets) { m_octets = octets; }
    const CByteArray& GetOctets() const { return m_octets; }

protected:
    bool setValues() override;
    bool getValues() override;

private:
    CByteArray m_octets;
};

class CAsn1ObjectIdentifier : public CAsn1Object
{
public:
    CAsn1ObjectIdentifier();
    CAsn1ObjectIdentifier(const CAsn1ObjectIdentifier& other);
    CAsn1ObjectIdentifier& operator=(const CAsn1ObjectIdentifier& other);
    void Clear() override { m_text.Clear(); }
    // The dotted identifier, "1.2.840.113549.1.1.1".
    void SetText(const CString& dotted) { m_text = dotted; }
    const CString& GetText() const { return m_text; }

protected:
    bool setValues() override;
    bool getValues() override;

private:
    CString m_text;
};

// A context-specific tagged value: the tag number and the chain inside.
class CAsn1Context : public CAsn1Object
{
public:
    CAsn1Context();
    virtual ~CAsn1Context();
    void Clear() override;
    void SetTag(unsigned char tag) { m_tag = tag; }
    unsigned char GetTag() const { return m_tag; }
    // Takes the chain over; the previous one is deleted.
    void SetData(CElementNode* chain);
    const CElementNode* GetData() const { return m_data; }

protected:
    bool setValues() override;
    bool getValues() override;

private:
    CAsn1Context(const CAsn1Context&) = delete;
    CAsn1Context& operator=(const CAsn1Context&) = delete;

    unsigned char m_tag;
    CElementNode* m_data; // owned chain
};

class CAsn1BitString : public CAsn1Object
{
public:
    CAsn1BitString();
    void Clear() override;
    // With countUnused the unused-bit count is taken from the trailing zero
    // bits when written (8 for the bits 00).
    void SetBits(const CByteArray& bits, bool countUnused)
    {
        m_bits = bits;
        m_countUnused = countUnused;
    }
    void SetUnusedBits(unsigned char count) { m_unusedBits = count; }
    const CByteArray& GetBits() const { return m_bits; }
    unsigned char GetUnusedBits() const { return m_unusedBits; }

protected:
    bool setValues() override;
    bool getValues() override;

private:
    bool m_countUnused;
    unsigned char m_unusedBits;
    CByteArray m_bits;
};

// AlgorithmIdentifier: an OID and the DER of its parameters. With the
// NULL-parameters flag, empty parameters are written as NULL; after a
// decoding the flag tells whether any parameters were there.
class CAsn1AlgorithmIdentifier : public CAsn1Object
{
public:
    explicit CAsn1AlgorithmIdentifier(bool nullParameters);
    void Clear() override;

    // The id's OID; false when the id has none.
    bool SetAlgorithm(int id);
    // Clear, then SetAlgorithm.
    CAsn1AlgorithmIdentifier& operator=(int id);
    bool operator==(int id) const;
    bool operator!=(int id) const { return !(*this == id); }
    // The registry's id of the OID; 0 when unknown.
    int GetAlgorithmId() const;
    CString GetOid() const { return m_identifier.GetText(); }
    void SetOid(const CString& dotted) { m_identifier.SetText(dotted); }
    // The parameters' DER, stored unchanged.
    bool SetParameters(const CByteArray& der);
    // Template text with its values written in, stored as its DER; false when
    // the text does not parse.
    bool SetParameters(const CString& text);
    const CByteArray& GetParameters() const { return m_parameters; }
    bool HasNullParameters() const { return m_nullParameters; }
    void SetNullParameters(bool on) { m_nullParameters = on; }

protected:
    bool setValues() override;
    bool getValues() override;

private:
    bool m_nullParameters;
    CAsn1ObjectIdentifier m_identifier;
    CByteArray m_parameters;
};

// DigestInfo: the hash's AlgorithmIdentifier (NULL parameters) and the digest.
class CAsn1Signature : public CAsn1Object
{
public:
    CAsn1Signature();
    void Clear() override;
    CAsn1AlgorithmIdentifier& Aid() { return m_aid; }
    const CAsn1AlgorithmIdentifier& Aid() const { return m_aid; }
    CAsn1OctetString& Digest() { return m_digest; }
    const CAsn1OctetString& Digest() const { return m_digest; }

protected:
    bool setValues() override;
    bool getValues() override;

private:
    CAsn1AlgorithmIdentifier m_aid;
    CAsn1OctetString m_digest;
};
