#pragma once
// The grammar behind script pages, include files, settings text and ASN.1
// templates: tokens of a CLexicalScanner become a tree of CElementNode, with
// groups on the params, index and content links and every operator grouping
// to its right. Also writes trees back in the compact script form. One parser
// per load and thread. Built into lw_parser.

#include "common/base/CArray.h"
#include "common/base/CAvlTree.h"
#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "common/script/CElement.h"

#include <cstdint>

class CElementNode;
class CLexicalScanner;
class CStream;

class CCommonParser : public CTokens, public CResult
{
public:
    CCommonParser();
    virtual ~CCommonParser();

    // The caller has read the first token into CurrentToken() and passes an
    // empty node. True with the stopping terminator still current; false with
    // the reason in the scanner's error text (the partial tree is the caller's).
    bool Parse(CLexicalScanner& scanner, const CArray<Token>& terminators, CElementNode* node);
    // Stores a value into a blank node, or as a new next sibling that becomes
    // current; the node filled gets the scanner's row and column.
    static bool AddValue(CLexicalScanner& scanner, CElementNode*& node, const CElement& value);
    // The node, its chain and everything linked below them, appended to out.
    // False only for a tree nested deeper than the parsers read. With the
    // list-separator flag (a CjsonParser) the text is JSON: blocks are
    // separated by commas and strings are quoted as JSON strings.
    bool Write(CElementNode* node, CStream& out);

    CElement& CurrentToken() { return m_token; }
    bool GetListSeparator() const { return m_listSeparator; }
    // Strings of the script form written so that the scanner reads them back unchanged (off by
    // default: the script form is otherwise written as it stands).
    void SetExactStrings(bool exact) { m_exactStrings = exact; }

protected:
    // A set of token kinds (END_OF_INPUT included).
    struct STerminators
    {
        uint64_t bits[2] = {0, 0};
        bool Has(int t) const { return t >= 0 && t < 128 && (bits[t >> 6] >> (t & 63)) & 1u; }
        void Add(int t)
        {
            if (t >= 0 && t < 128)
                bits[t >> 6] |= uint64_t(1) << (t & 63);
        }
        void Remove(int t)
        {
            if (t >= 0 && t < 128)
                bits[t >> 6] &= ~(uint64_t(1) << (t & 63));
        }
    };

    bool ParseLevel(CLexicalScanner& scanner, const STerminators& terminators, CElementNode* node, int depth);
    bool Fold(CElementNode* current, Token op, CElementNode* operand);
    bool WriteChain(CElementNode* node, CByteArray& out, int depth);
    // One element's JSON text.
    void AppendJson(const CElement& element, CByteArray& out);
    // One element's script text, after a blank where the scanner would
    // otherwise read it and the token before it as other tokens. afterNode:
    // the element follows another node of its chain.
    void AppendScript(const CElement& element, CByteArray& out, bool afterNode);
    static void AppendQuoted(const CByteArray& value, CByteArray& out);
    static bool Joins(Token last, unsigned char lastByte, unsigned char lastSingle, unsigned char next);

    CAvlTree<Token, Token> m_closers;
    CElement m_token;
    bool m_listSeparator;
    bool m_exactStrings = false;
    // Scratch texts of the JSON writer, reused from string to string.
    CString m_decoded;
    CString m_quoted;
    // The script writer's last token: its kind (UNKNOWN after a bracket or a
    // comma), its last byte, and its only byte when it has just one.
    CByteArray m_text;
    Token m_lastType = UNKNOWN;
    unsigned char m_lastByte = 0;
    unsigned char m_lastSingle = 0;
};
