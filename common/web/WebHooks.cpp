/*
 * Sends mail through CSendMail and downloads pictures through CHttpClient, behind two tables of
 * function pointers that RegisterWebHooks hands to the script and database libraries. Control
 * enters through those pointers afterwards. Both workers return false on failure: the mail one
 * fills an error text, the picture one notes the reason in its log scope.
 */
#include "common/web/WebHooks.h"

#include "common/base/CFile.h"
#include "common/base/CLogger.h"
#include "common/database/ImageDownload.h"
#include "common/script/ScriptMail.h"
#include "common/web/CHttpClient.h"
#include "common/web/CSendMail.h"

namespace
{
bool SendMailHook(const CString& server, const CString& from, const CString& replyTo,
                  const CString& recipient, const CString& subject, const CString& htmlBody, CString& error)
{
    CSendMail mail(CSendMail::autoDetect);
    mail.server = server;
    mail.from = CMailAddress(from);
    if (replyTo.IsNotEmpty())
        mail.replyTo = CMailAddress(replyTo);
    mail.recipients.Append(CMailAddress(recipient), 1);
    mail.subject = subject;
    mail.body = htmlBody;
    if (mail.Send(true, false))
        return true;
    // The error text is written only here, so after a successful send it still holds whatever the
    // caller had in it.
    error = mail.GetLastError();
    return false;
}

CString ImageFileName(const CString& address)
{
    const CUrl url(address);
    return url.host.IsEmpty() ? CString() : url.file.UrlDecode();
}

// A picture server that stops answering holds up the row being appended no longer than this,
// in seconds of silence.
const int kImageIdleTimeOut = 10;

bool FetchImage(const CString& address, const CString& localPath)
{
    CLogger scope("FetchImage", CUrl(address).toString(false));
    CHttpClient client;
    if (!client.Open(CUrl(address), nullptr, kImageIdleTimeOut, 0, false, 100, true, 5))
        return scope.Return(false, CString("No connection"));
    CByteArray body;
    const bool got = client.HttpGet(body);
    const unsigned status = client.statusCode.toUInt();
    client.Close();
    // An error page is not a picture.
    if (!got || status < 200 || status > 299)
        return scope.Return(false, CString("No picture: status %").Arg(client.statusCode));
    return scope.Return(SaveFile(localPath, body), CString("Could not save the picture"));
}

// These tables live as long as the program because RegisterWebHooks passes on their addresses; a
// table local to that function could leave a dangling pointer behind.
const SScriptMailHook kMailHook = {&SendMailHook};
const SImageDownloadHook kImageHook = {&ImageFileName, &FetchImage};
} // namespace

void RegisterWebHooks()
{
    SetScriptMailHook(&kMailHook);
    SetImageDownloadHook(&kImageHook);
}
