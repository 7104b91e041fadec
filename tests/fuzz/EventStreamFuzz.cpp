// The stored and queued form of a timing event: whatever reads back as an event writes a
// form that reads back as the same event.

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "common/race/CEvent.h"

LW_FUZZ_TARGET(EventStream, data, size)
{
    const CByteArray form = lwfuzz::CheckedForm(data, size);
    CStream in(form, 0);
    CEvent event;
    if (!event.Read(in))
        return;
    const CByteArray written = event.toByteArray();
    lwfuzz::Require(written.count != 0);
    CStream again(written, 0);
    CEvent copy;
    lwfuzz::Require(copy.Read(again));
    lwfuzz::Require(copy.toByteArray() == written);
    CEvent assigned;
    lwfuzz::Require(assigned.Assign(event));
    lwfuzz::Require(assigned.toByteArray() == written);
}
