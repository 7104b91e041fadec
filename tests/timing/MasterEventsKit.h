#pragma once
// The master ring of a live race state as a slave's page reads it: the write position, and the
// events pushed from a position on, in push order.

#include "common/base/CStream.h"
#include "common/feeds/CMasterEventRing.h"
#include "common/feeds/CSlaveEvent.h"
#include "common/race/CRaceState.h"

#include <vector>

namespace masterevents
{

// 0 while the state has no ring yet.
inline unsigned Position(CRaceState& state)
{
    CMasterEventRing* ring = CMasterEventRing::Of(state, false);
    return ring ? ring->GetWritePosition() : 0;
}

inline std::vector<CSlaveEvent> Since(CRaceState& state, unsigned position)
{
    std::vector<CSlaveEvent> events;
    CMasterEventRing* ring = CMasterEventRing::Of(state, false);
    if (!ring)
        return events;
    CStream out;
    ring->WriteSince(position, out);
    CStream in(out.toByteArray(), 0);
    while (in.Count() >= 4)
    {
        CSlaveEvent event;
        if (!event.Read(in))
            break;
        events.push_back(event);
    }
    return events;
}

// The codes of the GUI commands among them, in their order; -1 for every other kind.
inline std::vector<int> Codes(const std::vector<CSlaveEvent>& events)
{
    std::vector<int> codes;
    for (const CSlaveEvent& event : events)
        codes.push_back(event.kind == CSlaveEvent::GuiCommand ? event.command.command : -1);
    return codes;
}

} // namespace masterevents
