#pragma once
// How the interpreter's sendMail reaches the mail client. The mail client sits above the
// interpreter's library, so it registers itself here at start; until it does, every send fails
// with a log line. Any thread may send; the hook is set once, before other threads use it.
// Built into lw_script.

class CString;

struct SScriptMailHook
{
    // Sends one HTML mail to one recipient. from and replyTo are address texts ("name <address>"
    // or a bare address); replyTo is empty when there is none. False fills error with the mail
    // client's last error text.
    bool (*send)(const CString& server, const CString& from, const CString& replyTo,
                 const CString& recipient, const CString& subject, const CString& htmlBody,
                 CString& error);
};

// Not owned; null removes the hook.
void SetScriptMailHook(const SScriptMailHook* hook);
const SScriptMailHook* GetScriptMailHook();

// Sends through the hook; without one, logs the refusal and gives the error "No mail client".
bool SendScriptMail(const CString& server, const CString& from, const CString& replyTo,
                    const CString& recipient, const CString& subject, const CString& htmlBody,
                    CString& error);
