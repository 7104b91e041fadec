#pragma once
// Holds one element tree and turns text into trees and back: script pages
// with their top-level include files, settings text and ASN.1 templates.
// Searches by key, path and template, creates missing keys and replaces
// subtrees. Owns its tree; one thread at a time. The include folder is shared
// by all threads under a lock. Built into lw_parser.

#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "common/script/CElement.h"

class CByteArray;
class CElementNode;
class CStream;

class CParser : public CTokens, public CResult
{
public:
    // How operator[] treats keys.
    enum Mode
    {
        TEMPLATE = 0,
        SETTINGS = 1,
        JSON = 2
    };

    CParser();
    CParser(const CParser& other);
    CParser& operator=(const CParser&) = delete;
    virtual ~CParser();

    void Clear();
    bool HasTree() const { return m_root != nullptr; }
    bool IsEmpty() const { return m_root == nullptr; }
    CString GetErrorText() const { return m_errorText; }
    CElementNode* GetRoot() const { return m_root; }
    int GetMode() const { return m_mode; }
    void SetMode(int mode) { m_mode = mode; }
    CParser& SetTree(CElementNode* root);
    CElementNode* TakeTree();
    void Append(CParser& other);
    CElementNode* AppendAsContent(CParser& other);
    void ResetCursor();
    CElementNode* NextNode();

    // The folder put in front of relative include paths; "/" is added to a
    // folder that lacks it.
    static void SetIncludeRoot(const CString& folder);
    static CString GetIncludeRoot();

    CElementNode* Find(const CString& path);
    CElementNode* Find(const CElement& key, const CString& path);
    CElementNode* FindNext(const CElement& key, const CString& path);
    CElementNode* FindByTemplate(const CParser& templ, const CElement& name);
    // The value of the first name = value or name : value.
    CElement GetValue(const CString& name);

    // The element that holds the key's value, made when missing (see Mode).
    CElement& operator[](const CElement& key);
    bool Replace(const CElement& key, CElementNode* node);
    bool Replace(const CElement& key, CParser& other);
    bool Replace(const CElement& key, const CElement& value);
    // Takes "(OPTIONAL)" off the node and every node that holds its chain.
    static void RemoveOptional(CElementNode* node);

    bool LoadAscii(CStream& in);
    bool LoadAscii(const CString& text);
    bool SaveAscii(CByteArray& out, bool unused);
    CString toAscii(bool unused);
    // As toAscii, with every string written so that LoadAscii reads it back unchanged: a quote
    // as \", a string ending in a backslash inside '...'. For texts that must survive a reload
    // whatever their values hold (the decoder settings).
    CString toAsciiExact();

    // JSON text into the tree (mode JSON). With unwrap, the members of one
    // outer object become the top-level chain. A failure leaves no tree and
    // the scanner's message in the error text.
    bool LoadJson(CStream& in, bool unwrap);
    bool LoadJson(const CByteArray& bytes, bool unwrap);
    bool LoadJson(const CString& text, bool unwrap);
    // The tree as compact JSON, inside "{" and "}" with braces. Every LABEL
    // of the tree becomes a STRING first (the tree is changed).
    bool SaveJson(CByteArray& out, bool formatted, bool braces);
    CString toJson(bool formatted, bool braces);

    // DER through the codec of lw_pki (CParserDer.cpp); a program that calls
    // them links lw_pki. LoadDer drops the tree first; when the elements do not
    // decode no tree is left.
    bool LoadDer(const CByteArray& bytes, bool exploreOctetStrings, bool exploreBitStrings, bool tolerant);
    bool SaveDer(CByteArray& out);
    // Appends to the stream only when encoding succeeded.
    bool SaveDer(CStream& out);
    // Empty on failure.
    CByteArray toDer();
    // The DER of a copy of the node and its following siblings; empty for null.
    static CByteArray NodeToDer(const CElementNode* node);

private:
    bool LoadAsciiNested(CStream& in, int nesting);
    bool ExpandIncludes(int nesting);
    bool FailJson(const CString& errorText);

    CElementNode* m_cursor; // not owned: a node of the tree, or null
    CString m_errorText;
    CElementNode* m_root; // owned
    int m_mode;
};

// Decoder settings sections; a parser under another name.
class CConfig : public CParser
{
};

// The value of the node the dotted path finds: the content of its colon
// operator when it has one, else its own element; empty when nothing is found.
CElement GetNodeValue(CElementNode* node, const CString& path);
