// JSON from anywhere: loading never crashes, a failed load leaves no tree,
// and what was read writes back as JSON that reads again, the second writing
// giving the same text as the first.
#include "common/base/CStream.h"
#include "common/script/CElementNode.h"
#include "common/script/CParser.h"
#include "tests/fuzz/FuzzTarget.h"

LW_FUZZ_TARGET(ParserLoadJson, data, size)
{
    if (size > 1 << 20)
        return;
    const bool unwrap = size > 0 && (data[0] & 1);
    CParser parser;
    if (!parser.LoadJson(CByteArray(data, static_cast<unsigned>(size)), unwrap))
    {
        if (parser.HasTree())
            __builtin_trap();
        return;
    }
    for (CElementNode* node = parser.GetRoot(); node; node = node->NextNode(parser.GetRoot()))
        if (node->link != CElementNode::NONE && !node->OwnerSlot())
            __builtin_trap();
    CByteArray first;
    if (!parser.SaveJson(first, false, unwrap))
        __builtin_trap();
    CParser again;
    CByteArray second, third;
    if (!again.LoadJson(first, false) || !again.SaveJson(second, false, false))
        __builtin_trap();
    CParser last;
    if (!last.LoadJson(second, false) || !last.SaveJson(third, false, false) || third != second)
        __builtin_trap();
}
