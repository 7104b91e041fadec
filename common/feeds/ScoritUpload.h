#pragma once
// What goes to the outside results service and how its answer is read: the selected runs as
// one JSON array, and the verdict on the reply. Qt-free; the main window shows the messages.

#include "common/base/CArray.h"
#include "common/base/CByteArray.h"
#include "common/base/CString.h"

// The documents between "[" and "]", separated by ","; "[]" for none.
CByteArray ScoritArray(const CArray<CByteArray>& documents);

struct SScoritVerdict
{
    enum EKind
    {
        Accepted,
        NoResponse, // the post failed, or the answer was empty
        Invalid,    // an answer that is not JSON
        Refused     // JSON that is no acceptance: statusCode and message tell why
    };
    EKind kind = NoResponse;
    unsigned statusCode = 0;
    // The "message" value in its JSON text form, quotes included.
    CString message;
};

// posted: whether the request went out and a whole answer came back. Bytes a failed post left
// behind are not an answer.
SScoritVerdict JudgeScoritReply(bool posted, const CByteArray& reply);
