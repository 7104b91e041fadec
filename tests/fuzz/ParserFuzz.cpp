// Script, settings and template text from anywhere: loading never crashes,
// a failed load leaves no tree, and what was read is a well-linked tree that
// writes back.
#include "common/base/CStream.h"
#include "common/script/CElementNode.h"
#include "common/script/CParser.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstring>

LW_FUZZ_TARGET(ParserLoadAscii, data, size)
{
    // An include may name any file (a device that never ends, too): inputs
    // that could include are left to the tests.
    if (size > 1 << 20 || memmem(data, size, "include", 7))
        return;
    CStream in(CByteArray(data, static_cast<unsigned>(size)), 0);
    CParser parser;
    if (!parser.LoadAscii(in))
    {
        if (parser.HasTree() && parser.GetErrorText().Find("Loading failed: ") != 0)
            __builtin_trap();
        return;
    }
    // Everything the grammar reads, the writer writes.
    CByteArray text;
    if (!parser.SaveAscii(text, false))
        __builtin_trap();
    for (CElementNode* node = parser.GetRoot(); node; node = node->NextNode(parser.GetRoot()))
        if (node->link != CElementNode::NONE && !node->OwnerSlot())
            __builtin_trap();
}
