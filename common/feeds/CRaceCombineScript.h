#pragma once
// The user script of a race combination: a race interpreter over the combined run that sees
// the number of runs as $races, each run's result rows as the dataset in_0, in_1, ... and
// fills the dataset out, whose rows become the combined records. The session and the server
// texts are the caller's and outlive the script. GUI thread; the run itself goes to a worker
// thread so that a script that never ends is stopped after its time limit.

#include "common/base/CString.h"
#include "common/base/CStringArray.h"

class CRaceCombiner;
class CRaceScript;
class CWebSession;

class CRaceCombineScript
{
public:
    // A new interpreter (the caller's) over the combiner's combined run, with the session's
    // variables and datasets emptied and the inputs set. Without a connection: the operator's
    // own script, as the script console runs it.
    static CRaceScript* Create(CRaceCombiner& combiner, CWebSession& session, const CString* emailServer,
                               const CString* authenticationServer);

    struct SResult
    {
        bool ok = false;
        bool stopped = false; // ran past the time limit
        CString output;       // what the script wrote, as UTF-8
        CStringArray errors;  // the interpreter's error lines
    };
    // Loads and runs the text; on success (loaded, run through without an error line, within
    // the limit) every row of out is appended to the combiner's records, in order. An empty
    // text fails with an error line saying so. timeLimitMs 0: no limit.
    static SResult Run(CRaceCombiner& combiner, CWebSession& session, const CString& text,
                       unsigned timeLimitMs, const CString* emailServer, const CString* authenticationServer);

    // The example that the script editor offers while no script is stored.
    static CString ExampleScript();
    static const char* const kExampleBase64;
};
