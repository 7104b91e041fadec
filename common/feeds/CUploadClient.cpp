/*
 * Turns race results into JSON and posts them to one address. The run, heat-table and standings
 * forms of Upload build their bytes first and then pass them to the byte form, the only one that
 * opens a connection. Both table documents go through Document, which joins the header members and
 * the rows' JSON into one tree. After a post, m_posted tells whether an answer came back, and
 * reply holds its body.
 */
#include "common/feeds/CUploadClient.h"

#include "common/base/CDateTime.h"
#include "common/base/CLogger.h"
#include "common/database/CJsonMembers.h"
#include "common/database/CRows.h"
#include "common/race/CRaceState.h"
#include "common/script/CParser.h"
#include "common/web/CHttpClient.h"
#include "common/web/CUrl.h"

namespace
{
const int kIdleTimeOutS = 20;
const int kPollIntervalMs = 100;
const int kTlsVersion = 5;

// The run's values are read under its lock, which is the only thing that changes: a caller's
// const run stays as it was.
CRaceState& Locked(const CRaceState& run)
{
    return const_cast<CRaceState&>(run);
}

// The run's stop time as local wall-clock time.
CString StopText(unsigned long long stopTime)
{
    CDateTime date;
    date.SetEpochMs(stopTime, true);
    return date.toString(CString("yyyy-MM-dd hh:mm:ss"));
}

// {"header":{...},"table":{"header":{...},"row_0":{...},...}} from the header members and the
// rows' own JSON, read back and put in place through the document's template.
bool Document(CJsonMembers& headerMembers, const CRow& header, const CRows& rows, CByteArray& out)
{
    CLogger scope("Document");
    CParser headerTree;
    headerTree.SetMode(CParser::JSON);
    headerTree.SetTree(headerMembers.Take());

    // The rows come as text, so they are parsed into a tree of their own first; text that does not
    // parse ends the work here, before anything is put together.
    CParser table;
    if (!table.LoadJson(rows.toJson(header, false), false))
    {
        scope.LogError(CString("toJson failed?"));
        return false;
    }

    // HEADER and TABLE are labels in the template, and each is replaced by a whole tree. The chain
    // stops at the first step that fails, and the log line is the same for all of them.
    CParser document;
    if (!document.LoadJson(CString("{header:{HEADER},table:{TABLE}}"), false) ||
        !document.Replace(CElement("HEADER", CTokens::LABEL), headerTree) ||
        !document.Replace(CElement("TABLE", CTokens::LABEL), table) || !document.SaveJson(out, false, false))
    {
        scope.LogError(CString("SaveJson failed?"));
        return false;
    }
    return true;
}
} // namespace

CUploadClient::CUploadClient(const CString& url) : m_url(url) {}

// m_posted is cleared first, so a failed open reports that nothing was posted. That early return
// comes before reply is emptied, so reply then still holds what an earlier upload left there.
bool CUploadClient::Upload(const CByteArray& json)
{
    CLogger scope("Upload");
    m_posted = false;
    CHttpClient client;
    if (!client.Open(CUrl(m_url), nullptr, kIdleTimeOutS, 0, false, kPollIntervalMs, true, kTlsVersion))
    {
        scope.LogError(CString("Failed to open connection!"));
        return false;
    }
    client.sendHeaders = headers;
    // A caller's entry of any spelling goes: the map tells "content-type" from "Content-Type".
    const CString contentType("Content-Type");
    // The names are taken as a list first, so that removing entries does not disturb a walk over
    // the map itself.
    const CArray<CString> names = client.sendHeaders.GetKeys();
    for (unsigned i = 0; i < names.count; ++i)
        if (names.data[i].CompareNoCase(contentType) == 0)
            client.sendHeaders.Remove(names.data[i]);
    // Set only after every other spelling is gone, so exactly one content type is sent.
    client.sendHeaders[contentType] = CString("application/json");

    // Emptied so that an earlier answer cannot be judged as the answer to this post.
    reply.count = 0;
    const bool posted = client.HttpPost(json, reply);
    // Kept apart from the verdict: a service that answers with a refusal leaves Posted() true,
    // while a broken exchange leaves it false.
    m_posted = posted;
    // A failed post may have left part of an answer behind: only a whole one counts.
    bool accepted = false;
    if (posted)
    {
        const CString text(reply);
        // The search is literal: a reply holding "statusCode": 200 with a blank after the colon is
        // not found and counts as refused.
        accepted = text == CString("ok") || text.Find(CString("\"statusCode\":200"), 0) >= 0;
    }
    if (!accepted && IsGlobalLogOn() && !dumpBodies)
        scope.Log(CString("Request of % bytes, response of % bytes").Arg(json.count).Arg(posted ? reply.count : 0u));
    else if (!accepted && IsGlobalLogOn())
    {
        // The body only: the headers carry the service's key.
        scope.Log(CString("Request:"));
        scope.LogHex(json);
        if (posted)
        {
            scope.Log(CString("Response:"));
            scope.LogHex(reply);
        }
    }
    client.Close();
    return scope.SetResult(accepted);
}

bool CUploadClient::Upload(const CRaceState& run, int rentalMode)
{
    CLogger scope("Upload");
    // The JSON is complete before the connection is opened, so the run is not read during the
    // exchange.
    return scope.SetResult(Upload(Locked(run).toJson(0, true, true, rentalMode)));
}

bool CUploadClient::Upload(const CRow& header, const CRows& rows, const CRaceState& run,
                           const CString& typeName, const CString& heat)
{
    CLogger scope("Upload");
    // An empty table counts as done. Posted() and reply keep the values of the call before.
    if (rows.count == 0)
        return true;
    CByteArray document;
    if (!HeatTableDocument(header, rows, run, typeName, heat, document))
        return scope.SetResult(false);
    return scope.SetResult(Upload(document));
}

bool CUploadClient::Upload(int standingsType, const CRow& header, const CRows& rows, const CString& name,
                           const CString& racingClass)
{
    CLogger scope("Upload");
    if (rows.count == 0)
        return true;
    CByteArray document;
    if (!StandingsDocument(standingsType, header, rows, name, racingClass, document))
        return scope.SetResult(false);
    return scope.SetResult(Upload(document));
}

bool CUploadClient::HeatTableDocument(const CRow& header, const CRows& rows, const CRaceState& run,
                                      const CString& typeName, const CString& heat, CByteArray& out)
{
    CJsonMembers members;
    members.SetText("version", CString("3"));
    members.SetText("typename", typeName);
    members.SetText("heat", heat);
    // The run-type code of heat points.
    members.SetNumber("type", 5);
    {
        CRaceState& state = Locked(run);
        // The lock covers only the reading of these values. It is released before Document renders
        // and parses the rows, so other users of the run do not wait for that work.
        CEnterScope hold(state, "HeatTableDocument");
        members.SetText("start", StopText(state.stopTime));
        members.SetText("track", state.track);
        members.SetText("length", state.length);
        members.SetText("name", state.name);
        members.SetText("group", state.group);
    }
    return Document(members, header, rows, out);
}

bool CUploadClient::StandingsDocument(int standingsType, const CRow& header, const CRows& rows,
                                      const CString& name, const CString& racingClass, CByteArray& out)
{
    // No run is involved, so no lock is needed. The type is written as the caller gave it, without
    // a check.
    CJsonMembers members;
    members.SetText("version", CString("3"));
    members.SetNumber("type", standingsType);
    members.SetText("name", name);
    members.SetText("racingclass", racingClass);
    return Document(members, header, rows, out);
}
