// Results sent out on the operator's command: saved runs, heat points and heat starting orders
// to our own results site, official results to the outside results service, runs to the timing
// vendor's service through its dialog, and the championship tables. A row is marked published
// only after the service accepted it; every failure is shown.

#include "timing/window/CApplication.h"

#include "common/base/CLogger.h"
#include "common/database/CRows.h"
#include "common/feeds/CMyLapsUpload.h"
#include "common/feeds/CUploadClient.h"
#include "common/feeds/ScoritUpload.h"
#include "common/race/CRaceState.h"
#include "common/web/CUrl.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "common/widgets/WaitCursor.h"
#include "ui_CApplication.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>

namespace
{
// The own results site: a base address (shared with the upload after a run) and its page.
const char* const kOwnAddressKey = "resultsUploadUrl";
const char* const kOwnPage = "upload.php";
// The outside service: a host with an optional ":port"; always HTTPS, its path fixed.
const char* const kScoritHostKey = "scoritHost";
// It begins with a slash because scoritUploadUrl joins it straight onto the host.
const char* const kScoritPath = "/v1/events/officialResult/lapwright";
// In milliseconds, so the warning of showUploadFailed closes by itself after five seconds.
const int kUploadFailedCloseMs = 5000;

// Local time as text, down to the millisecond, with a colon before the milliseconds as well:
// 14:03:07:250. Anything that reads the published column has to expect this form.
CVariant Now()
{
    return CVariant(toCString(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz"))));
}

// True only for an explicit Yes; any other way out of the question counts as a refusal, and the
// callers then send nothing.
bool AskUpload(QWidget* parent, const QString& text)
{
    const bool yes = askQuestion(parent, CApplication::tr("Question"), text, QMessageBox::Yes | QMessageBox::No) ==
                     QMessageBox::Yes;
    // The question is gone from the screen before the transfer blocks the window.
    if (yes)
        QCoreApplication::processEvents();
    return yes;
}

// An empty setting leaves the question without a host and the transfer without a target: the
// operator is told which setting to fill instead.
bool NoHostSet(QWidget* parent, const QString& host, const char* key)
{
    // True means the caller has to stop. The test is on the host and not on the whole URL, because
    // scoritUploadUrl returns a non-empty text even when its setting is empty.
    if (!host.isEmpty())
        return false;
    CLogger log("NoHostSet");
    log.LogError(CString("No upload host is set in \"%\"; nothing sent").Arg(CString(key)));
    showWarning(parent, CApplication::tr("Information"),
                CApplication::tr("No upload host is set (setting \"%1\"); nothing was sent.")
                    .arg(QString::fromLatin1(key)));
    return true;
}
} // namespace

// Builds the target from the setting at each call, so a changed setting counts from the next
// upload on. An empty setting gives an empty URL, which uploadHost turns into an empty host and
// NoHostSet then reports.
CString CApplication::ownUploadUrl()
{
    CString address = toCString(getSetting(QString::fromLatin1(kOwnAddressKey)).toString().trimmed());
    if (address.IsEmpty())
        return address;
    // The setting may be typed with or without the closing slash: "host/results" and
    // "host/results/" both end as "host/results/upload.php".
    if (address.Right(1) != CString("/"))
        address += CString("/");
    return address + CString(kOwnPage);
}

CString CApplication::scoritUploadUrl()
{
    const CString host = toCString(getSetting(QString::fromLatin1(kScoritHostKey)).toString().trimmed());
    return CString("https://") + host + CString(kScoritPath);
}

// The host part alone serves two purposes: it is the text shown in the questions, and its
// emptiness is the sign of a missing setting. An empty URL is answered without parsing.
QString CApplication::uploadHost(const CString& url)
{
    return url.IsEmpty() ? QString() : toQString(CUrl(url).host);
}

void CApplication::showUploadFailed()
{
    showTimedWarning(nullptr, tr("Warning"), tr("Upload failed; Please check network connection!"),
                     kUploadFailedCloseMs);
}

// For callers that are still inside their wait cursor. The arrow is set for the time of the box
// and the restore takes it away again; Qt stacks override cursors, so the two calls must stay
// paired or the cursors of the caller get out of step.
void CApplication::uploadWarning(const QString& text)
{
    setArrowCursor();
    showWarning(this, tr("Warning"), text);
    QGuiApplication::restoreOverrideCursor();
}

// Takes the row index in resultSummary, not the uid of the run. Call it only after a successful
// transfer, since the cell is what tells the operator that the run went out.
void CApplication::markPublished(int row, const CVariant& when)
{
    ui->resultSummary->SetValue(row, CString("published"), when);
}

// Shared by the heat points and the starting orders. It sends the visible columns with the rows of
// the table, and the run gives the document its context. Success is only logged, failure is logged
// and shown; nothing is returned, so a caller can't build further steps on the outcome.
void CApplication::PublishTableToServer(CTableEditor* table, const CRaceState& run, const CString& typeName,
                                        const CString& heat)
{
    CLogger log("PublishTableToServer");
    const CRows rows = table->GetRows();
    if (rows.count == 0)
        return;
    setWaitCursor();
    CWaitCursor wait;
    // An unset address cannot be reached: the client fails to open it, as an unknown host.
    CUploadClient client(ownUploadUrl());
    const bool uploaded = client.Upload(table->GetVisibleColumns(), rows, run, typeName, heat);
    if (uploaded)
    {
        log.Log(CString("% of % rows uploaded to %").Arg(typeName).Arg(rows.count).Arg(client.GetUrl()));
        return;
    }
    log.LogError(CString("Upload of % to % failed").Arg(typeName).Arg(client.GetUrl()));
    uploadWarning(tr("Upload failed; Please check network connection!"));
}

void CApplication::on_uploadHeatPoints_clicked()
{
    CLogger log("on_uploadHeatPoints_clicked");
    if (NoHostSet(this, uploadHost(ownUploadUrl()), kOwnAddressKey))
        return;
    if (!AskUpload(this, tr("Upload scores to ") + uploadHost(ownUploadUrl()) + QStringLiteral("?")))
        return;
    // The index below is count - 1, so an empty list has to leave before it.
    if (viewSoSettings.heats.count == 0)
        return;
    // The table is sent in the name of the last heat in the list: with three heats that is
    // data[2]. The loadRaceState used here takes the id of a result, while the one with three
    // arguments takes a table row and hands the id back.
    const int id = static_cast<int>(viewSoSettings.heats.data[viewSoSettings.heats.count - 1]);
    CRaceState run;
    if (!loadRaceState(id, run))
    {
        log.LogError(CString("The run of heat result % does not load; nothing uploaded").Arg(id));
        return;
    }
    // No heat name goes along; only the starting order is tied to one group.
    PublishTableToServer(ui->soHeatPoints, run, toCString(tr("Heat points")), CString());
}

void CApplication::on_publishQualifyingStartingOrder_clicked()
{
    CLogger log("on_publishQualifyingStartingOrder_clicked");
    CRaceState run;
    // Loaded before any question, so the operator isn't asked about an upload that has no run to
    // go with.
    if (!loadRaceState(static_cast<int>(viewSoSettings.qualifyUid), run))
    {
        log.LogError(CString("The qualifying run % does not load; nothing uploaded").Arg(viewSoSettings.qualifyUid));
        return;
    }
    if (NoHostSet(this, uploadHost(ownUploadUrl()), kOwnAddressKey))
        return;
    if (!AskUpload(this, tr("Upload starting order to ") + uploadHost(ownUploadUrl()) + QStringLiteral("?")))
        return;
    // The shown text of the group names the heat, while its index shifts the stop time below:
    // index 0 adds 1000, index 2 adds 3000, and no current group (index -1) adds 0.
    const CString heat = toCString(ui->soHeatGroup->currentText());
    // The groups of one qualifying go with distinct times: the document's "start" is the stop.
    // Only this loaded copy moves; the stored run stays as it is.
    run.stopTime += static_cast<unsigned long long>(ui->soHeatGroup->currentIndex() + 1) * 1000ULL;
    PublishTableToServer(ui->soHeatCompetitors, run, toCString(tr("Starting order")), heat);
}

// Sends the selected runs one by one and marks each as soon as it is accepted. A failed transfer
// ends the loop: with five rows and a failure at the third, the first two stay marked and the last
// two are never tried.
void CApplication::on_uploadLapwright_clicked()
{
    CLogger log("on_uploadLapwright_clicked");
    const CArray<unsigned int> rows = ui->resultSummary->GetSelectedRowIndexes();
    if (rows.count == 0)
        return;
    // Read once, so the host that is checked, the host named in the question and the target of
    // each transfer are the same.
    const CString url = ownUploadUrl();
    if (NoHostSet(this, uploadHost(url), kOwnAddressKey))
        return;
    if (!AskUpload(this, tr("Upload selected results to ") + uploadHost(url) + QStringLiteral("?")))
        return;
    setWaitCursor();
    CWaitCursor wait;
    // Asked once before the loop, so the runs of one click all go out with the same kind.
    const int kind = uploadKind();
    for (unsigned i = 0; i < rows.count; ++i)
    {
        const int row = static_cast<int>(rows.data[i]);
        CRaceState run;
        int id = -1;
        // A run that can't be loaded is only logged and skipped, unlike a failed transfer, since
        // it says nothing about the connection for the next row.
        if (!loadRaceState(row, run, id))
        {
            log.LogError(CString("Results row % (uid %) does not load; not uploaded").Arg(row).Arg(id));
            continue;
        }
        CUploadClient client(url);
        if (!client.Upload(run, kind))
        {
            log.LogError(CString("Upload of result % to % failed; the rest is not sent").Arg(id).Arg(url));
            uploadWarning(tr("Upload failed; Please check network connection!"));
            return;
        }
        log.Log(CString("Result % uploaded").Arg(id));
        // Must stay behind the check of Upload. Each row gets the time of its own transfer.
        markPublished(row, Now());
    }
}

// Gathers the selected runs into one JSON array and sends it in a single request, so there is one
// verdict for the whole selection and not one for each row.
void CApplication::on_uploadScorit_clicked()
{
    CLogger log("on_uploadScorit_clicked");
    const CArray<unsigned int> rows = ui->resultSummary->GetSelectedRowIndexes();
    if (rows.count == 0)
        return;
    const CString url = scoritUploadUrl();
    if (NoHostSet(this, uploadHost(url), kScoritHostKey))
        return;
    if (!AskUpload(this, tr("Upload selected results to ") + uploadHost(url) + QStringLiteral("?")))
        return;
    setWaitCursor();
    CWaitCursor wait;
    CArray<CByteArray> documents;
    for (unsigned i = 0; i < rows.count; ++i)
    {
        const int row = static_cast<int>(rows.data[i]);
        CRaceState run;
        int id = -1;
        // A run that fails to load doesn't hold back the others: with three selected and one
        // unreadable, two documents go out, and the log counts two.
        if (!loadRaceState(row, run, id))
        {
            log.LogError(CString("Results row % (uid %) does not load; left out").Arg(row).Arg(id));
            continue;
        }
        documents.Append(run.toJson(0, true, true, 0), 1);
    }
    CUploadClient client(url);
    // Sent as typed, empty too; neither the key nor the results reach the log.
    client.headers[CString("x-API-key")] = toCString(ui->scoritKey->text());
    client.dumpBodies = false;
    // The result of Upload is not used here; the verdict comes from what Posted and the reply say
    // afterwards, which also separates silence, a reply that isn't JSON and a refusal.
    client.Upload(ScoritArray(documents));
    const SScoritVerdict verdict = JudgeScoritReply(client.Posted(), client.reply);
    switch (verdict.kind)
    {
    case SScoritVerdict::Accepted:
        log.Log(CString("% results uploaded to %").Arg(documents.count).Arg(url));
        return;
    case SScoritVerdict::NoResponse:
        log.LogError(CString("No answer from %").Arg(url));
        uploadWarning(tr("Upload failed; No response from the server. Please check network connection!"));
        return;
    case SScoritVerdict::Invalid:
        log.LogError(CString("The answer of % is not JSON").Arg(url));
        uploadWarning(tr("Upload failed; Invalid response from the server"));
        return;
    // The service answered and said no, so its own code and message are shown instead of the
    // advice to check the network.
    case SScoritVerdict::Refused:
        log.LogError(CString("% refused the upload: % %").Arg(url).Arg(verdict.statusCode).Arg(verdict.message));
        uploadWarning(tr("Upload failed; error code = %1 (%2)")
                          .arg(verdict.statusCode)
                          .arg(toQString(verdict.message)));
        return;
    }
}

void CApplication::on_uploadMyLaps_clicked()
{
    CRows rows = ui->resultSummary->GetSelectedRows();
    if (rows.count == 0)
    {
        showWarning(this, tr("Information"), tr("Please select results to upload"));
        return;
    }
    // Taken together with the rows, before the dialog opens, so that the marks go to the runs
    // handed to it.
    const CArray<unsigned int> indexes = ui->resultSummary->GetSelectedRowIndexes();
    bool uploaded = false;
    {
        // The dialog gets a pointer to rows, so rows has to outlive it; the inner block ends the
        // dialog first.
        CMyLapsUpload dialog(this, &rows);
        execDialog(&dialog);
        // Read only once the dialog is closed.
        uploaded = dialog.isUploaded();
    }
    if (!uploaded)
        return;
    // One time for the whole selection, as the dialog reports a single outcome for it.
    const CVariant when = Now();
    for (unsigned i = 0; i < indexes.count; ++i)
        markPublished(static_cast<int>(indexes.data[i]), when);
}

// Publishes the table of the open championship tab under the name and class of the first selected
// championship; further selected rows are ignored.
void CApplication::on_championshipPublish_clicked()
{
    CLogger log("on_championshipPublish_clicked");
    const CArray<unsigned int> selected = ui->championships->GetSelectedRowIndexes();
    if (selected.count == 0)
        return;
    const CString url = ownUploadUrl();
    if (NoHostSet(this, uploadHost(url), kOwnAddressKey))
        return;
    if (askQuestion(this, tr("Question"), tr("Upload selected results to ") + uploadHost(url) + QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) != QMessageBox::Yes)
        return;
    CRow championship = ui->championships->GetRow(static_cast<int>(selected.data[0]));
    const CString name = championship["name"].toString();
    CString racingClass = championship["class"].toString();
    int type = 0;
    CTableEditor* table = nullptr;
    // The open tab decides the type number and the table together: the first sends 6 with
    // championshipResults, the second 7 with constructorsResult. A new tab needs its own case, or
    // the click ends without sending.
    switch (ui->tabWidgetChampionships->currentIndex())
    {
    case 0:
        type = 6;
        table = ui->championshipResults;
        break;
    case 1:
        type = 7;
        table = ui->constructorsResult;
        // Drops the class read from the championship row, so the constructors' table goes out
        // without one.
        racingClass = CString();
        break;
    default:
        return;
    }
    const CRow columns = table->GetVisibleColumns();
    const CRows rows = table->GetRows();
    CUploadClient client(url);
    bool uploaded = false;
    {
        // The block limits the wait cursor to the transfer; the warning after it therefore needs
        // no arrow cursor of its own.
        setWaitCursor();
        CWaitCursor wait;
        uploaded = client.Upload(type, columns, rows, name, racingClass);
    }
    if (uploaded)
        return;
    log.LogError(CString("Upload failed: ") + CString(client.reply));
    showUploadFailed();
}
