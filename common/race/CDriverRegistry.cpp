// The competitor registry client of the competitor record. Built into lw_feeds, which links
// the HTTP client and the certificate reader; lw_race stays below them.
// The registry takes its password in the query, so a request goes out only on a TLS
// connection whose certificate names the configured host, checked again on every new
// connection; the client's own reconnect, which would skip that check, is never used.

#include "common/base/CByteArray.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CLogger.h"
#include "common/crypto/X509Certificate.h"
#include "common/crypto/X509Validate.h"
#include "common/race/CDriver.h"
#include "common/script/CParser.h"
#include "common/web/CHttpClient.h"
#include "common/web/CUrl.h"

#include <memory>

namespace
{
const int kIdleTimeOutS = 10;
const int kLookupLogLevel = 2;
const int kUpdateLogLevel = 0;
const int kPollIntervalMs = 100;
const int kTlsVersion = 5;
// A competitor is a few short texts: an answer anywhere near this is none of the registry's.
const unsigned kMaxAnswerBytes = 1u << 20;
const char* const kCommonNameOid = "2.5.4.3";

struct SRegistrySettings
{
    CString baseUrl;
    CString account;
    CString password;
};

CCriticalSection& SettingsLock()
{
    static CCriticalSection lock;
    return lock;
}

SRegistrySettings& StoredSettings()
{
    static SRegistrySettings settings;
    return settings;
}

SRegistrySettings CurrentSettings()
{
    CEnterScope hold(SettingsLock(), "CurrentSettings");
    return StoredSettings();
}

// The client the lookups share: made by the first, used by one at a time, deleted at exit.
struct SSharedClient
{
    ~SSharedClient()
    {
        if (client)
            client->Close();
    }
    CCriticalSection lock;
    std::unique_ptr<CHttpClient> client;
};

SSharedClient& Shared()
{
    static SSharedClient shared;
    return shared;
}

CString Encoded(const CString& value)
{
    return CString(value.PercentEncode(false));
}

// The start every query shares. Joined rather than filled in: an encoded value holds "%"
// signs of its own.
CString QueryStart(const SRegistrySettings& settings, const char* mode)
{
    return settings.baseUrl + CString("/query.php?mode=") + Encoded(CString(mode)) + CString("&username=") +
           Encoded(settings.account) + CString("&password=") + Encoded(settings.password);
}

// The common name equal to the host; a certificate without one (alternative names only) is
// judged by its DNS names, one of which must equal the host. Exact comparisons both.
bool NamesHost(const CByteArray& der, const CString& host)
{
    const X509::CCertificate certificate(der);
    const CString commonName = certificate.subject.GetAttribute(CString(kCommonNameOid));
    if (commonName.IsNotEmpty())
        return commonName == host;
    CArray<CString> names;
    X509::SubjectDnsNames(der, names);
    for (unsigned i = 0; i < names.count; ++i)
        if (names.data[i] == host)
            return true;
    return false;
}

// Opens the client on the URL and checks the server it reached. Any failure closes the
// client, so that nothing goes to that server.
bool OpenConnection(CHttpClient& client, const CString& url, const CString& host, int logLevel)
{
    CLogger scope("OpenConnection");
    const CUrl target(url);
    if (target.host.IsEmpty())
        return scope.Return(false, CString("Open failed"));
    if (target.scheme != CString("https"))
    {
        scope.Log(CString("The registry is only asked over https, not over %").Arg(target.scheme));
        return scope.Return(false, CString("No peer certificate?"));
    }
    client.SetDumpsAllowed(false);
    if (!client.Open(target, nullptr, kIdleTimeOutS, logLevel, false, kPollIntervalMs, true, kTlsVersion))
    {
        client.Close();
        return scope.Return(false, CString("Open failed"));
    }
    const CByteArray der = client.GetPeerCertificate();
    if (der.count == 0)
    {
        client.Close();
        return scope.Return(false, CString("No peer certificate?"));
    }
    if (!NamesHost(der, host))
    {
        client.Close();
        return scope.Return(false, CString("Invalid peer"));
    }
    return scope.Return(true);
}

// Opens the shared client, keeping its connection when it is still alive. A kept connection the
// server ends while it is being opened fails the open; then one fresh, checked connection is
// tried, as for a request that meets a closed connection.
bool OpenKeptOrNew(CLogger& scope, CHttpClient& client, const CString& url, const CString& host, int logLevel)
{
    const bool kept = client.IsAlive();
    if (OpenConnection(client, url, host, logLevel))
        return true;
    if (!kept)
        return false;
    scope.Log(CString("Retry..."));
    return OpenConnection(client, url, host, logLevel);
}

// One request on the opened client. A GET whose connection the server had closed meanwhile
// (a kept-alive one) goes once more on a new, checked connection; a POST never twice.
bool Ask(CLogger& scope, CHttpClient& client, const CString& url, const CString& host, int logLevel,
         const CByteArray* postBody, CByteArray& answer)
{
    const CString line =
        CString(postBody ? "POST % HTTP/1.1" : "GET % HTTP/1.1").Arg(client.url.GetRequestTarget());
    const CByteArray noBody;
    bool ok = client.httpTransmitAndReceive(line, postBody ? *postBody : noBody, answer);
    if (!ok && !postBody && !client.IsAlive())
    {
        scope.Log(CString("Retry..."));
        client.Close();
        ok = OpenConnection(client, url, host, logLevel) &&
             client.httpTransmitAndReceive(line, noBody, answer);
    }
    if (!ok)
        return false;
    const unsigned status = client.statusCode.toUInt();
    if (status >= 300)
    {
        answer.count = 0;
        scope.LogError(CString("Answered with status % %").Arg(client.statusCode).Arg(client.methodOrReason));
        return false;
    }
    return true;
}

bool TooLarge(CLogger& scope, const CByteArray& answer)
{
    if (answer.count <= kMaxAnswerBytes)
        return false;
    scope.LogError(CString("Server response too large (% bytes)").Arg(answer.count));
    return true;
}

void AppendMember(CString& json, const char* key, const CString& value)
{
    if (json.Count() > 1)
        json += CString(",");
    CString::AppendJsonString(json, key);
    json += CString(":");
    value.AppendJsonString(json);
}
} // namespace

void CDriver::SetRegistrySettings(const CString& baseUrl, const CString& account, const CString& password)
{
    CEnterScope hold(SettingsLock(), "SetRegistrySettings");
    SRegistrySettings& settings = StoredSettings();
    settings.baseUrl = baseUrl;
    settings.account = account;
    settings.password = password;
}

bool CDriver::LoadFromServer()
{
    CLogger scope("LoadFromServer");
    if (transponder_1.IsEmpty() && email.IsEmpty() && regid.IsEmpty())
        return scope.Return(false, CString("Query is empty"));
    const CString keptEmail(email);
    const CString keptRegid(regid);
    const CString keptTransponder(transponder_1);
    ClearKeepingIdentity();
    email = keptEmail;
    regid = keptRegid;
    transponder_1 = keptTransponder;

    const SRegistrySettings settings = CurrentSettings();
    CString url = QueryStart(settings, "user");
    if (email.IsNotEmpty() || regid.IsNotEmpty())
        url += CString("&email=") + Encoded(email) + CString("&user_id=") + Encoded(regid);
    else
        url += CString("&transponder=") + Encoded(transponder_1);
    const CString host = CUrl(settings.baseUrl).host;

    SSharedClient& shared = Shared();
    CEnterScope hold(shared.lock, "LoadFromServer");
    if (!shared.client)
        shared.client.reset(new CHttpClient());
    CHttpClient& client = *shared.client;
    CByteArray answer;
    if (!OpenKeptOrNew(scope, client, url, host, kLookupLogLevel) ||
        !Ask(scope, client, url, host, kLookupLogLevel, nullptr, answer))
        return scope.Return(false, CString("OpenConnection failed"));
    if (TooLarge(scope, answer))
        return false;
    if (FromJson(answer))
        return scope.Return(true);
    CParser parser;
    if (!parser.LoadJson(answer, false))
        return scope.Return(false, CString("Server response is not JSON: %").Arg(parser.GetErrorText()));
    scope.Log(CString("The registry knows no such competitor"));
    return false;
}

bool CDriver::SaveToServer(CString& message)
{
    CLogger scope("SaveToServer");
    if (email.IsEmpty())
        return scope.Return(false, CString("eMail address missing"));
    CString json("{");
    AppendMember(json, "user_id", regid);
    AppendMember(json, "email", email);
    AppendMember(json, "first", firstname);
    AppendMember(json, "last", surname);
    AppendMember(json, "nationality", nationality);
    AppendMember(json, "class", classname);
    AppendMember(json, "number", number);
    AppendMember(json, "transponder", transponder_1);
    json += CString("}");

    const SRegistrySettings settings = CurrentSettings();
    const CString url = QueryStart(settings, "userupdate") + CString("&email=") + Encoded(email);
    const CString host = CUrl(settings.baseUrl).host;
    CHttpClient client;
    client.sendHeaders[CString("Content-Type")] = CString("application/json");
    CByteArray answer;
    if (OpenConnection(client, url, host, kUpdateLogLevel))
    {
        const CByteArray body = json.toByteArray(0);
        if (!Ask(scope, client, url, host, kUpdateLogLevel, &body, answer))
            return scope.Return(false, CString("Failed to connect?"));
    }
    if (answer.count == 0)
        return scope.Return(false, CString("Server response is empty"));
    if (TooLarge(scope, answer))
        return false;
    if (answer.count >= 2 && answer.data[answer.count - 2] == 'o' && answer.data[answer.count - 1] == 'k')
        return scope.Return(true);
    message = CString(answer);
    return scope.Return(false, CString("Update refused: %").Arg(message));
}
