#pragma once
// Ordered list of name/value pairs behind every name=value text of HTTP: URL
// queries, form fields, cookies and MIME header parameters. Each owner fixes the
// two separators, the coding of names and values and the quoting of values.
// Owns its strings; copies are deep. Not locked: one thread at a time.

#include "common/base/CArray.h"
#include "common/base/CString.h"
#include "common/base/CTypeValue.h"

#include <functional>
#include <vector>

class CByteArray;

class CTypeValueList
{
public:
    // coding 0: as they stand; 1: percent coding; 2: form coding ("+" for a space).
    CTypeValueList(const CString& valueSeparator, const CString& itemSeparator, int coding, bool quoted);
    CTypeValueList(const CTypeValueList& other);
    // Takes over the other list's entries and its configuration.
    CTypeValueList& operator=(const CTypeValueList& other);

    // No entries; the storage stays.
    void Clear();
    unsigned int Count() const { return pairs.count; }
    bool IsEmpty() const { return pairs.count == 0; }
    bool IsNotEmpty() const { return pairs.count != 0; }

    // The value of the first entry of that name (exact comparison), or null. Valid until the
    // next change of the list.
    CString* Find(const CString& name);
    CString GetValue(const CString& name) const;
    // Appends (name, "") when the name is absent.
    CString& operator[](const CString& name);
    CString GetName(unsigned int index) const;
    CString GetValue(unsigned int index) const;
    // Extends the list with empty pairs up to the index.
    CString ValueAt(unsigned int index);

    void Remove(const CString& name);
    // False, changing nothing, for an empty name.
    bool Add(const CString& name, const CString& value, bool replace);
    // "name<valueSeparator>value", split and trimmed but not decoded.
    bool AddItem(const CString& item, bool replace);
    // Adds the entries of the text, the last occurrence of a name winning. Always true.
    bool Parse(const CString& text, bool clearFirst);
    // The same over UTF-8 bytes, without holding the whole text as code points; what is not
    // UTF-8 becomes U+FFFD. The separators must be ASCII.
    bool Parse(const CByteArray& text, bool clearFirst);
    // The entries Parse(text, true) would hold, in their order, handed to visit one by one
    // instead, as UTF-8 bytes (what is not UTF-8 as U+FFFD); visit may take the value's storage.
    // Only the kept occurrence of a name has its value decoded, so a form is never held twice.
    // The list itself is not changed. The separators must be ASCII.
    void ParseEach(const CByteArray& text,
                   const std::function<void(const CByteArray& name, CByteArray& value)>& visit) const;
    CString toString(bool trailingSeparator, bool includeEmptyValues, bool separatorForEmptyValues) const;

    CArray<CTypeValue<CString, CString> > pairs;
    CString valueSeparator;
    CString itemSeparator;
    int coding;
    bool quoted;

private:
    CString Decode(const CString& text) const;
    // Decoded by the coding into UTF-8 bytes, ill-formed sequences replaced.
    void DecodeBytes(const unsigned char* bytes, unsigned n, CByteArray& out) const;
    // Merges the entries from first on into the list as Add with replace would have added
    // them one after the other.
    void MergeTail(unsigned first);
    // Adds the parsed pairs as Add with replace would, one after the other.
    void Merge(std::vector<CTypeValue<CString, CString> >& parsed);
    CString Encode(const CString& text) const;
    CString Unquote(const CString& value) const;
    void RemoveAt(unsigned int index);
};
