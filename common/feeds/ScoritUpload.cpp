/*
 * Pastes the documents unparsed into one array, so each must be valid JSON itself, and sorts a
 * reply by a chain of tests in which the first match decides.
 */
#include "common/feeds/ScoritUpload.h"

#include "common/script/CParser.h"

CByteArray ScoritArray(const CArray<CByteArray>& documents)
{
    CByteArray out("[", 1);
    for (unsigned i = 0; i < documents.count; ++i)
    {
        if (i != 0)
            out = out + CByteArray(",", 1);
        out = out + documents.data[i];
    }
    out = out + CByteArray("]", 1);
    return out;
}

SScoritVerdict JudgeScoritReply(bool posted, const CByteArray& reply)
{
    SScoritVerdict verdict;
    // The verdict starts as NoResponse, so a failed post ends here even when reply holds bytes.
    if (!posted || reply.count == 0)
        return verdict;
    const CString text(reply);
    // Searched in the raw text before any parsing: only "statusCode":200 without a space after the
    // colon matches here.
    if (text == CString("ok") || text.Find(CString("\"statusCode\":200"), 0) >= 0)
    {
        verdict.kind = SScoritVerdict::Accepted;
        return verdict;
    }
    CParser parser;
    if (!parser.LoadJson(reply, true))
    {
        verdict.kind = SScoritVerdict::Invalid;
        return verdict;
    }
    const CElement message = GetNodeValue(parser.GetRoot(), CString("message"));
    if (message.toString(false).Find(CString("We got your result"), 0) >= 0)
    {
        verdict.kind = SScoritVerdict::Accepted;
        return verdict;
    }
    verdict.kind = SScoritVerdict::Refused;
    verdict.statusCode = GetNodeValue(parser.GetRoot(), CString("statusCode")).toUInt32();
    verdict.message = message.toString(true);
    return verdict;
}
