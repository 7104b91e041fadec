#pragma once
// Reads JSON text into the element trees the script grammar builds, leniently
// where the system's own peers need it (single quotes, bare words, missing
// and trailing commas, semicolons), and writes trees as JSON through the
// grammar's writer with the list-separator flag set. One parser per load and
// thread. Built into lw_parser.

#include "common/script/CCommonParser.h"

class CjsonParser : public CCommonParser
{
public:
    CjsonParser();
    ~CjsonParser() override;

    // The caller has read the first token (with a scanner in JSON mode) into
    // CurrentToken() and passes an empty node. True with the stopping
    // terminator still current; false with the reason in the scanner's error
    // text (the partial tree is the caller's).
    bool Parse(CLexicalScanner& scanner, const CArray<Token>& terminators, CElementNode* node);
    // The value to store for a scalar token: escapes resolved, integers as
    // they are.
    static CElement DecodeValue(const CElement& token);
    // Every LABEL of the node, its chain and everything linked below them
    // becomes a STRING.
    static void LabelsToStrings(CElementNode* node);

private:
    bool ParseLevel(CLexicalScanner& scanner, const STerminators& terminators, CElementNode* node, int depth);
};
