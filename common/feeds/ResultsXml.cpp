// Built into lw_feeds.
#include "common/feeds/ResultsXml.h"

#include "common/base/CByteArray.h"
#include "common/database/CRows.h"
#include "common/race/CRaceState.h"

bool loadResultRun(const CRows& rows, unsigned int index, CRaceState& run)
{
    (void)rows;
    (void)index;
    (void)run;
    return false;
}

bool generateResultsXml(const CRows& rows, const SResultsXmlEvent& event, CByteArray& out,
                        ResultsXmlPendingEvents pending, void* context)
{
    (void)rows;
    (void)event;
    (void)pending;
    (void)context;
    out.count = 0;
    return false;
}

CString timeDifference(unsigned long long from, unsigned long long to)
{
    (void)from;
    (void)to;
    return CString();
}
