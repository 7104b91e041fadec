#pragma once
// The small X.509 structures a certificate is made of: one name attribute, a
// distinguished name, an extension and the extension list, and the issuer with
// a serial number. Each owns its members by value; no lock, one thread at a time
// (the two shared tables behind IsPrintableString and toString are built once and
// only read). Built into lw_pki.

#include "common/base/CArray.h"
#include "common/base/CByteArray.h"
#include "common/base/CString.h"
#include "common/crypto/CAsn1Object.h"
#include "common/crypto/CLint.h"

// Every character of the text is in the PrintableString set (true for the empty text).
bool IsPrintableString(const CString& text);

namespace X509
{
// One attribute of a distinguished name, written as a relative distinguished
// name of its own.
class CName : public CAsn1Object
{
public:
    CName();
    // Decodes the bytes; a failure leaves the members empty.
    explicit CName(const CByteArray& der);
    CName(const CString& oid, const CString& value);
    CName(const CName& other);
    CName(int) = delete; // keeps arrays' zero fill away from the byte constructor
    CName& operator=(const CName& other);
    ~CName() override;

    // Empties oid and value; type keeps its text.
    void Clear() override;

    CString oid; // dotted attribute type, "2.5.4.3"
    // The string type to write the value with ("PrintableString", "UTF8String" ...);
    // empty: chosen from the value. After a decoding it holds the value element's
    // DER as text, and the element is written back as it was read.
    CString type;
    CString value;

protected:
    bool setValues() override;
    bool getValues() override;

private:
    // The value element as decoded, and the type text made of it: written again
    // byte for byte while type still holds that text.
    CByteArray m_decodedElement;
    CString m_decodedType;
};

class CDistinquistName : public CAsn1SequenceOfObjects
{
public:
    CDistinquistName();
    explicit CDistinquistName(const CByteArray& der);
    CDistinquistName(const CDistinquistName& other);
    CDistinquistName(int) = delete;
    CDistinquistName& operator=(const CDistinquistName& other);
    ~CDistinquistName() override;

    void Clear() override;
    // The value of the first name with exactly this oid; empty when none.
    CString GetAttribute(const CString& oid) const;
    // "c=DE,o=Org,cn=host" over the known attribute types, in list order;
    // ",", "=", "+", "\" and control characters in values are escaped.
    CString toString() const;

    CArray<CName> names; // in encoding order

protected:
    bool setValues() override;
    bool getValues() override;
};

class CExtension : public CAsn1Object
{
public:
    CExtension();
    explicit CExtension(const CByteArray& der);
    CExtension(const CExtension& other);
    CExtension(int) = delete;
    CExtension& operator=(const CExtension& other);
    ~CExtension() override;

    void Clear() override;
    CString GetOid() const { return identifier.GetText(); }

    CAsn1ObjectIdentifier identifier;
    bool mandatory;   // critical
    CByteArray value; // the contents of extnValue

protected:
    bool setValues() override;
    bool getValues() override;
};

class CExtensions : public CAsn1SequenceOfObjects
{
public:
    CExtensions();
    explicit CExtensions(const CByteArray& der);
    CExtensions(const CExtensions& other);
    CExtensions(int) = delete;
    CExtensions& operator=(const CExtensions& other);
    ~CExtensions() override;

    void Clear() override;
    // The first extension with this OID, owned by the list; null when none.
    CExtension* Find(const CString& oid);
    const CExtension* Find(const CString& oid) const;
    void Add(const CExtension& extension);

    CArray<CExtension> extensions; // in encoding order

protected:
    bool setValues() override;
    bool getValues() override;
};

// IssuerAndSerialNumber in its one-SEQUENCE form.
class CIssuerAndSerialNumber : public CAsn1Object
{
public:
    CIssuerAndSerialNumber();
    ~CIssuerAndSerialNumber() override;

    void Clear() override;

    CDistinquistName issuer;
    CLint serialNumber;

protected:
    bool setValues() override;
    bool getValues() override;
};

// Decodes the named item of a decoded object into a member object.
bool DecodeItem(CAsn1Object& from, const char* name, CAsn1Object& into);
} // namespace X509
