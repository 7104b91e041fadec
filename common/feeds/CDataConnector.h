#pragma once
// The data connector: a decoder without hardware that asks the competitor registry over HTTP
// for the competitor of a transponder the program does not know, once per transponder and run,
// and queues what it finds as a competitor-data event. Its own thread is the only user of its
// queue's reading side and of its HTTP client; the GUI thread pushes control events and reads
// isConnected. Owns its client and its cache of asked transponders.

#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CThread.h"
#include "common/decoders/CDecoder.h"
#include "common/web/CHttpClient.h"

#include <atomic>

class CDataConnector : public CDecoder, public CThread
{
public:
    // owner: the queue found competitors go to; not owned. Starts the thread.
    CDataConnector(CEvents* owner, const CDecoderSettings& settings);
    // Ends a request under way, then returns once the thread has ended.
    ~CDataConnector() override;

    bool isConnected() override { return connected.load(); }

    // The password sent when the connector's own setting is empty; process-wide, set by the
    // program from its protected settings. Any thread.
    static void SetDefaultPassword(const CString& password);
    static CString GetDefaultPassword();

    // The path and query of the lookup of one transponder, each value percent-encoded.
    static CString QueryPath(const CString& username, const CString& password, const CString& transponder);

protected:
    void run() override;

private:
    bool OpenClient(int idleTimeOut);
    void HandleEvent(const CEvent& event);
    void QueryDriverData(const CString& transponder);

    std::atomic<bool> connected;
    CHttpClient client;
    // Transponders asked in this run; emptied at the end of a run.
    CAvlThreadSafeTree<CString, bool> queried;
};

// Makes the decoder factory build a CDataConnector for the data-connector type. The programs
// call it once at start, before the decoders start.
void RegisterDataConnector();
