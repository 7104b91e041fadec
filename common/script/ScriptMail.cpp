#include "common/script/ScriptMail.h"

#include <atomic>

#include "common/base/CLogger.h"
#include "common/base/CString.h"

namespace
{
std::atomic<const SScriptMailHook*> g_mailHook{nullptr};
} // namespace

void SetScriptMailHook(const SScriptMailHook* hook)
{
    g_mailHook.store(hook);
}

const SScriptMailHook* GetScriptMailHook()
{
    return g_mailHook.load();
}

bool SendScriptMail(const CString& server, const CString& from, const CString& replyTo,
                    const CString& recipient, const CString& subject, const CString& htmlBody,
                    CString& error)
{
    const SScriptMailHook* hook = g_mailHook.load();
    if (!hook || !hook->send)
    {
        error = CString("No mail client");
        LogGlobalError(CString("sendMail: no mail client to send to '%'").Arg(recipient));
        return false;
    }
    return hook->send(server, from, replyTo, recipient, subject, htmlBody, error);
}
