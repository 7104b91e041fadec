#pragma once
// Posts one results document to a web service as JSON and tells whether the service took it:
// a run's race state, a heat table, championship standings, or ready JSON bytes. Lives for one
// upload on the calling thread, which it blocks for the exchange; owns its headers and the
// reply, and an HTTP client only while a post runs.

#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CByteArray.h"
#include "common/base/CString.h"

class CRaceState;
class CRow;
class CRows;

class CUploadClient
{
public:
    // The full address every document goes to: scheme, host, optional port, path and query.
    explicit CUploadClient(const CString& url);

    CUploadClient(const CUploadClient&) = delete;
    CUploadClient& operator=(const CUploadClient&) = delete;

    // The bytes as they are. True when the service answered "ok" exactly, or with a reply that
    // holds "\"statusCode\":200".
    bool Upload(const CByteArray& json);
    // The run's JSON form from its start, with header and lap details; rentalMode 0 lets the
    // records decide whether the run is marked rental, 1 marks it, 2 never.
    bool Upload(const CRaceState& run, int rentalMode);
    // A heat table of the run; true without a request when rows is empty.
    bool Upload(const CRow& header, const CRows& rows, const CRaceState& run, const CString& typeName,
                const CString& heat);
    // Championship (6) or constructors (7) standings; true without a request when rows is empty.
    bool Upload(int standingsType, const CRow& header, const CRows& rows, const CString& name,
                const CString& racingClass);

    // The documents the two table forms post, compact. False, logged, when the rows' JSON does
    // not read back or the document cannot be written.
    static bool HeatTableDocument(const CRow& header, const CRows& rows, const CRaceState& run,
                                  const CString& typeName, const CString& heat, CByteArray& out);
    static bool StandingsDocument(int standingsType, const CRow& header, const CRows& rows,
                                  const CString& name, const CString& racingClass, CByteArray& out);

    const CString& GetUrl() const { return m_url; }
    // Whether the last post went out and a whole answer came back; reply holds only leftovers
    // when not.
    bool Posted() const { return m_posted; }

    // Sent with every post; "Content-Type" is always "application/json", whatever is set here.
    CAvlThreadSafeTree<CString, CString> headers;
    // The body of the last answer, kept for the caller after a failed upload.
    CByteArray reply;
    // Off for documents that must not reach the log: a failure then logs the sizes alone.
    bool dumpBodies = true;

private:
    CString m_url;
    bool m_posted = false;
};
