#include "common/feeds/CRaceCombineScript.h"

#include "common/base/CByteArray.h"
#include "common/base/CDateTime.h"
#include "common/base/CLogger.h"
#include "common/base/CThread.h"
#include "common/feeds/CRaceScript.h"
#include "common/race/CRaceCombiner.h"
#include "common/web/CWebSession.h"

#include <memory>

CRaceScript* CRaceCombineScript::Create(CRaceCombiner& combiner, CWebSession& session,
                                        const CString* emailServer, const CString* authenticationServer)
{
    CRaceScript* script = new CRaceScript(nullptr, &combiner.Combined(), emailServer, authenticationServer);
    session.variables.Clear();
    session.datasets.Clear();
    script->SetSession(&session);
    script->GetVariables()[CElement(CString("races").toByteArray(0), CTokens::VARIABLE)] =
        CVariant(combiner.RunCount());
    CRow firstHeader;
    for (unsigned i = 0; i < combiner.RunCount(); ++i)
    {
        CRows rows = combiner.Run(i).toRows(0);
        // A run without records still gives its script a row to read: an empty one.
        if (rows.GetCount() == 0)
            rows.AppendCopy(CRow());
        rows.SetHeader(rows.data[0]);
        if (i == 0)
            firstHeader = rows.Header();
        session.datasets[CString("in_%").Arg(i)] = rows;
    }
    CRows out;
    out.SetHeader(firstHeader);
    session.datasets[CString("out")] = out;
    return script;
}

CRaceCombineScript::SResult CRaceCombineScript::Run(CRaceCombiner& combiner, CWebSession& session,
                                                    const CString& text, unsigned timeLimitMs,
                                                    const CString* emailServer,
                                                    const CString* authenticationServer)
{
    CLogger log("processRacesToLapRecords");
    SResult result;
    if (text.Trim().IsEmpty())
    {
        result.errors.Append(CString("No user script is stored: write one in the script editor"), 1);
        log.Log(result.errors.data[0]);
        return result;
    }
    CRaceScript* script = Create(combiner, session, emailServer, authenticationServer);
    if (!script->Load(text))
    {
        script->GetErrors(result.errors);
        delete script;
        log.Log(CString("User script does not load"));
        return result;
    }
    // The worker owns the script from here; its stack is the evaluator's.
    std::unique_ptr<CScriptThread> worker(new CScriptThread(script));
    const long long started = CurrentDateTimeUtc().ToEpochMs();
    worker->Start(true);
    while (worker->IsRunning())
    {
        if (timeLimitMs && CurrentDateTimeUtc().ToEpochMs() - started >= static_cast<long long>(timeLimitMs))
        {
            result.stopped = true;
            script->Stop();
            break;
        }
        CThread::SleepMs(5);
    }
    worker->Stop();
    script->GetErrors(result.errors);
    result.output = worker->GetOutput().toByteArray().toString();
    // A run that reported errors (a function that is not defined, say) went only part of its
    // way: its rows are not taken.
    result.ok = worker->GetResult() && !result.stopped && result.errors.count == 0;
    if (!result.ok)
    {
        log.Log(result.stopped ? CString("User script stopped after % ms").Arg(timeLimitMs)
                               : CString("User script failed"));
        return result;
    }
    CRows* out = session.datasets.Find(CString("out"));
    if (out)
        combiner.AppendFromRows(*out);
    return result;
}

CString CRaceCombineScript::ExampleScript()
{
    CByteArray bytes;
    bytes.SetBase64(CString(kExampleBase64));
    return bytes.toString();
}

// The example in the script language, as one line of Base64 (the literal is only split for the
// editor's sake).
const char* const CRaceCombineScript::kExampleBase64 =
    "Ly8gRXhhbXBsZTogbG9vcHMgdGhyb3VnaCBhbGwgcnVucyBhbmQgbWFrZXMgbmV3IHJlc3VsdHMgd2hvc2UgdGltZSBpcyB0aGUg"
    "c3VtIG9mIHRoZSBiZXN0Ci8vIGFuZCB0aGUgc2Vjb25kIGJlc3QgbGFwIHRpbWUgKHRoZSBydW4ncyB0aW1lIGZvciBhIGNvbXBl"
    "dGl0b3Igd2l0aG91dCBib3RoKSwgc29ydGVkIGJ5Ci8vIHRoYXQgdGltZS4gVGhlIHNjcmlwdCBsYW5ndWFnZSBpcyBkZXNjcmli"
    "ZWQgb24gaGVscC5zY3JpcHQgb2YgdGhpcyBwcm9ncmFtJ3Mgd2ViIHNlcnZlci4KLy8gSW5wdXQ6ICAkcmFjZXMgPSBudW1iZXIg"
    "b2YgaW5wdXQgcnVucwovLyAgICAgICAgIGRhdGFzZXRzIGluXzAsIGluXzEsIC4uLiA9IHJlc3VsdCByb3dzIG9mIGVhY2ggcnVu"
    "Ci8vIE91dHB1dDogZGF0YXNldCBvdXQgPSBoYW5kbGVkIHJvd3MKJHJlY29yZHMgPSAwOwoKLy8gV2hldGhlciBhIHJvdyBuYW1l"
    "cyBhIGNvbXBldGl0b3I6IHRoZSBvbmUgcm93IG9mIGEgcnVuIHdpdGhvdXQgcmVjb3JkcyBuYW1lcyBub25lLgpuYW1lZCgkbm1T"
    "ZXQsICRubVJvdykgewogICAgaWYgKGNvbHVtbigkbm1TZXQsICRubVJvdywgJ3VpZCcpICsgY29sdW1uKCRubVNldCwgJG5tUm93"
    "LCAnZmlyc3RuYW1lJykgKyBjb2x1bW4oJG5tU2V0LCAkbm1Sb3csICdzdXJuYW1lJykgIT0gJycpIHsKICAgICAgICAxCiAgICB9"
    "IGVsc2UgewogICAgICAgIDAKICAgIH0KfQoKLy8gSW5kZXggb2YgdGhlIGZpcnN0IHJvdyBvZiB0aGUgZGF0YXNldCB3aXRoIHRo"
    "ZSB1aWQsIGVsc2UgLTEuCmZpbmRVaWQoJGZ1U2V0LCAkZnVVaWQpIHsKICAgICRmdUF0ID0gLTE7CiAgICAkZnVDb3VudCA9IHJv"
    "d2NvdW50KCRmdVNldCk7CiAgICBmb3IgKCRmdVJvdyA9IDA7ICRmdVJvdyA8ICRmdUNvdW50OyAkZnVSb3crKykgewogICAgICAg"
    "IGlmICgkZnVBdCA8IDApIHsKICAgICAgICAgICAgaWYgKGNvbHVtbigkZnVTZXQsICRmdVJvdywgJ3VpZCcpID09ICRmdVVpZCkg"
    "ewogICAgICAgICAgICAgICAgaWYgKG5hbWVkKCRmdVNldCwgJGZ1Um93KSA+IDApIHsKICAgICAgICAgICAgICAgICAgICAkZnVB"
    "dCA9ICRmdVJvdzsKICAgICAgICAgICAgICAgIH0KICAgICAgICAgICAgfQogICAgICAgIH0KICAgIH0KICAgICRmdUF0Cn0KCi8v"
    "IEJlc3QgcGx1cyBzZWNvbmQgYmVzdCBsYXAgdGltZSBvZiBhIHJvdywgb3IgaXRzIHRpbWUgd2hlbiB0aGF0IHN1bSBpcyAwLgp0"
    "aW1lVmFsdWUoJHR2U2V0LCAkdHZSb3cpIHsKICAgICR0dlN1bSA9IGNvbHVtbigkdHZTZXQsICR0dlJvdywgJ2Jlc3RsYXB0aW1l"
    "JykgKyBjb2x1bW4oJHR2U2V0LCAkdHZSb3csICdzZWNvbmRiZXN0bGFwdGltZScpOwogICAgaWYgKCR0dlN1bSA+IDApIHsKICAg"
    "ICAgICAkdHZTdW0KICAgIH0gZWxzZSB7CiAgICAgICAgY29sdW1uKCR0dlNldCwgJHR2Um93LCAndGltZScpICsgMAogICAgfQp9"
    "CgovLyBUaGUgbGFyZ2VzdCB0aW1lIHZhbHVlIG92ZXIgdGhlIHJvd3Mgb2YgYSBydW47IDAgZm9yIGEgcnVuIHdpdGhvdXQgcm93"
    "cy4KbGFyZ2VzdFRpbWUoJGx0U2V0KSB7CiAgICAkbHRNYXggPSAwOwogICAgJGx0Q291bnQgPSByb3djb3VudCgkbHRTZXQpOwog"
    "ICAgZm9yICgkbHRSb3cgPSAwOyAkbHRSb3cgPCAkbHRDb3VudDsgJGx0Um93KyspIHsKICAgICAgICAkbHRWYWx1ZSA9IGFicyh0"
    "aW1lVmFsdWUoJGx0U2V0LCAkbHRSb3cpKTsKICAgICAgICBpZiAoJGx0VmFsdWUgPiAkbHRNYXgpIHsKICAgICAgICAgICAgJGx0"
    "TWF4ID0gJGx0VmFsdWU7CiAgICAgICAgfQogICAgfQogICAgJGx0TWF4ICsgMAp9CgovLyBBcHBlbmRzIGEgY29weSBvZiBhIHJv"
    "dyB0byBhbm90aGVyIGRhdGFzZXQgd2l0aCB0aGUgdGltZSBnaXZlbiBhbmQgdGhlIGxhcCBjb2x1bW5zIGNsZWFyZWQuCmNvcHlS"
    "b3coJGNyVG8sICRjckZyb20sICRjclJvdywgJGNyVGltZSkgewogICAgYXBwZW5kUm93KCRjclRvLCAkY3JGcm9tLCAkY3JSb3cp"
    "OwogICAgJGNyQXQgPSByb3djb3VudCgkY3JUbykgLSAxOwogICAgc2V0Q29sdW1uKCRjclRvLCAkY3JBdCwgJ3RpbWUnLCAkY3JU"
    "aW1lKTsKICAgIHNldENvbHVtbigkY3JUbywgJGNyQXQsICdiZXN0bGFwdGltZScsIDApOwogICAgc2V0Q29sdW1uKCRjclRvLCAk"
    "Y3JBdCwgJ3NlY29uZGJlc3RsYXB0aW1lJywgMCk7CiAgICBzZXRDb2x1bW4oJGNyVG8sICRjckF0LCAndGltZWxpbmUnLCAwKTsK"
    "ICAgIHNldENvbHVtbigkY3JUbywgJGNyQXQsICdkaWZmJywgMCk7CiAgICBzZXRDb2x1bW4oJGNyVG8sICRjckF0LCAnZ2FwJywg"
    "MCk7Cn0KCmZvciAoJHJhY2UgPSAwOyAkcmFjZSA8ICRyYWNlczsgJHJhY2UrKykgewogICAgJGluID0gJ2luXycgKyAkcmFjZTsK"
    "ICAgIGlmICgkcmFjZSA+IDApIHsKICAgICAgICAvLyBXaG8gaXMgbWlzc2luZyBmcm9tIHRoaXMgcnVuIGRyaXZlcyBpdCBpbiBp"
    "dHMgc2xvd2VzdCB0aW1lIGFuZCA1IHNlY29uZHMgbW9yZS4KICAgICAgICAkbWlzc2luZyA9IGxhcmdlc3RUaW1lKCRpbikgKyA1"
    "MDAwOwogICAgICAgICRvdXRDb3VudCA9IHJvd2NvdW50KCdvdXQnKTsKICAgICAgICBmb3IgKCRvID0gMDsgJG8gPCAkb3V0Q291"
    "bnQ7ICRvKyspIHsKICAgICAgICAgICAgaWYgKGZpbmRVaWQoJGluLCBjb2x1bW4oJ291dCcsICRvLCAndWlkJykpIDwgMCkgewog"
    "ICAgICAgICAgICAgICAgY29weVJvdygkaW4sICdvdXQnLCAkbywgJG1pc3NpbmcpOwogICAgICAgICAgICB9CiAgICAgICAgfQog"
    "ICAgfQogICAgJGxhcmdlc3QgPSBsYXJnZXN0VGltZSgkaW4pOwogICAgJGNvdW50ID0gcm93Y291bnQoJGluKTsKICAgIGZvciAo"
    "JHIgPSAwOyAkciA8ICRjb3VudDsgJHIrKykgewogICAgICAgIC8vIFRoZSBvbmUgZW1wdHkgcm93IG9mIGEgcnVuIHdpdGhvdXQg"
    "cmVjb3JkcyBuYW1lcyBubyBjb21wZXRpdG9yLgogICAgICAgIGlmIChuYW1lZCgkaW4sICRyKSA+IDApIHsKICAgICAgICAgICAg"
    "JHZhbHVlID0gdGltZVZhbHVlKCRpbiwgJHIpOwogICAgICAgICAgICBpZiAoJHJhY2UgPT0gMCkgewogICAgICAgICAgICAgICAg"
    "Y29weVJvdygnb3V0JywgJGluLCAkciwgJHZhbHVlKTsKICAgICAgICAgICAgICAgICRyZWNvcmRzKys7CiAgICAgICAgICAgIH0g"
    "ZWxzZSB7CiAgICAgICAgICAgICAgICAkYXQgPSBmaW5kVWlkKCdvdXQnLCBjb2x1bW4oJGluLCAkciwgJ3VpZCcpKTsKICAgICAg"
    "ICAgICAgICAgIGlmICgkYXQgPCAwKSB7CiAgICAgICAgICAgICAgICAgICAgY29weVJvdygnb3V0JywgJGluLCAkciwgJHZhbHVl"
    "ICsgNTAwMCArICRsYXJnZXN0KTsKICAgICAgICAgICAgICAgICAgICAkcmVjb3JkcysrOwogICAgICAgICAgICAgICAgfSBlbHNl"
    "IHsKICAgICAgICAgICAgICAgICAgICBzZXRDb2x1bW4oJ291dCcsICRhdCwgJ3RpbWUnLCBjb2x1bW4oJ291dCcsICRhdCwgJ3Rp"
    "bWUnKSArICR2YWx1ZSk7CiAgICAgICAgICAgICAgICB9CiAgICAgICAgICAgIH0KICAgICAgICB9CiAgICB9Cn0KCnNvcnQoJ291"
    "dCcsICd0aW1lJyk7CmZvciAoJHAgPSAwOyAkcCA8ICRyZWNvcmRzOyAkcCsrKSB7CiAgICBzZXRDb2x1bW4oJ291dCcsICRwLCAn"
    "cG9zJywgJHApOwp9CidSZWNvcmRzOiAnICRyZWNvcmRzCg==";
