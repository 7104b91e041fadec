// The judgement form: a print template run over the competitors selected in the shown results.
#include "common/base/CLogger.h"
#include "common/base/CStream.h"
#include "common/base/CStringArray.h"
#include "common/web/CWebSession.h"
#include "common/widgets/CTableEditor.h"
#include "timing/printing/CPrintScript.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <QCheckBox>
#include <QSpinBox>

void CApplication::printJudgementForm()
{
    CLogger log("printJudgementForm");
    const CRows rows = ui->selectedResult->GetSelectedRows();

    // A print template sends no mail and asks no server.
    const CString noEmailServer;
    const CString noAuthenticationServer;
    CPrintScript script(&raceState, &noEmailServer, &noAuthenticationServer);
    script.parentWindow = this;
    script.owner = this;
    script.printerName = printerName();
    script.fontSize = ui->printerFontSize->value();
    script.pdf = ui->printToPdf->isChecked();
    script.preview = ui->printPreview->isChecked();
    script.showOptions = ui->printShowOptions->isChecked();

    const CString path(":/templates/penalty.script");
    CByteArray text;
    if (!readFileBytes(text, path))
    {
        log.LogError(CString("Template % does not read").Arg(path));
        return;
    }
    if (!script.Load(CString(text)))
    {
        log.LogError(CString("Template % does not load").Arg(path));
        return;
    }

    // Only a carrier of the rows: never in the session map, gone with the form.
    CWebSession session{CString()};
    script.SetSession(&session);
    session.datasets[CString("rows")] = rows;

    // What the template writes is not read: it prints and asks through its built-ins.
    CStream unread;
    script.Run(unread);
    CStringArray errors;
    script.GetErrors(errors);
    for (unsigned i = 0; i < errors.count; ++i)
        log.LogError(CString("Template %: %").Arg(path).Arg(errors.data[i]));
}
