// Stored runs to and from JSON files, and the shown run's results mailed to its competitors with
// the results PDF attached.
#include "common/base/CFile.h"
#include "common/base/CLogger.h"
#include "common/database/CRows.h"
#include "common/race/CDriver.h"
#include "common/race/CRaceState.h"
#include "common/web/CSendMail.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/FolderPaths.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "common/widgets/WaitCursor.h"
#include "timing/results/ResultFiles.h"
#include "timing/results/ResultMail.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>

#include <algorithm>
#include <vector>

namespace
{
// Starting folder of both the save and the import dialog.
QString UserFolder()
{
    return toQString(GetAppUserFolderPath());
}
} // namespace

// Writes one file for each selected run that loads. A file that can't be written doesn't stop the
// others; the failures are counted and reported once at the end.
void CApplication::on_saveToFile_clicked()
{
    CLogger log("on_saveToFile_clicked");
    const CArray<unsigned int> selected = ui->resultSummary->GetSelectedRowIndexes();
    if (selected.count == 0)
        return;
    const QString folder = getExistingDirectory(this, tr("Save selected results to folder"), UserFolder(),
                                                QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    // Copied and sorted so that the files are written in table order, whatever order the selection
    // comes in. The failure named as first is then the topmost one.
    std::vector<unsigned int> rows(selected.data, selected.data + selected.count);
    std::sort(rows.begin(), rows.end());
    unsigned failed = 0;
    CString first;
    {
        setWaitCursor();
        CWaitCursor wait;
        for (const unsigned int row : rows)
        {
            CRaceState run;
            int id = -1;
            if (!loadRaceState(static_cast<int>(row), run, id))
                continue;
            // Filled in by Save, which makes up the file name; the messages below quote it.
            CString path;
            if (resultfiles::Save(toCString(folder), id, run, path))
                continue;
            log.LogError(CString("Failed to write the result file %").Arg(path));
            // The counter is compared before it grows, so only the first failure stores its path.
            // Three failures give the count 3 and the path of the first.
            if (failed++ == 0)
                first = path;
        }
    }
    if (failed > 0)
        showWarning(this, tr("Warning"),
                    tr("Failed to save %1 result file(s); first: %2").arg(failed).arg(toQString(first)));
}

void CApplication::on_importJsonRaces_clicked()
{
    importJsonRaces();
}

// Adds the runs of the chosen files to the results table. Each file is handled on its own: one
// that isn't JSON gets its warning and the loop goes on with the next. An empty choice does
// nothing.
void CApplication::importJsonRaces()
{
    CLogger log("importJsonRaces");
    const QStringList files = getOpenFileNames(this, tr("Import .json races"), UserFolder(), QStringLiteral("*.json"));
    CRaceState scratch;
    for (const QString& file : files)
    {
        const CString path = toCString(file);
        resultfiles::EImport kind;
        {
            // Wait cursor for one file only, so it is gone before a warning about that file
            // appears.
            setWaitCursor();
            CWaitCursor wait;
            std::vector<CRow> rows;
            // One file can yield several rows, or none. Each row is inserted separately, so a
            // failed insert leaves the others in place.
            kind = resultfiles::ImportRows(LoadFile(path), scratch, rows);
            for (const CRow& row : rows)
                if (!ui->resultSummary->Insert(row))
                    log.LogError(CString("Failed to insert race: %").Arg(path));
        }
        if (kind == resultfiles::EImport::NotJson)
            showWarning(this, tr("Error"), tr("Error while loading: %1").arg(file));
    }
}

// Cheap checks come first: the server and the sender, then the recipients, then the question. The
// PDF is made only after a Yes, and nothing is sent without it.
void CApplication::on_emailResults_clicked()
{
    CLogger log("on_emailResults_clicked");
    const CString organizer = toCString(getSetting(QStringLiteral("organizerName")).toString());
    CSendMail mail(CSendMail::autoDetect);
    mail.server = toCString(ui->emailServer->text());
    mail.from = CMailAddress(toCString(getSetting(QStringLiteral("organizerEmail")).toString().trimmed()), organizer);
    if (mail.server.IsEmpty())
        return showWarning(this, tr("Information"), tr("Please define eMail (SMTP) server first!"));
    if (mail.from.address.IsEmpty())
        return showWarning(this, tr("Information"), tr("Please define organizer eMail address first!"));

    // A selection limits the mail to those competitors; without one, the whole table is taken.
    CRows rows = ui->selectedResult->GetSelectedRows();
    if (rows.count == 0)
        rows = ui->selectedResult->GetRows();
    CString list;
    CString missing;
    for (unsigned i = 0; i < rows.count; ++i)
    {
        CRow& row = rows.data[i];
        CDriver competitor;
        if (!competitor.fromRow(row, false))
            continue;
        // The run keeps its own copy of the competitor data: an address given after the run is
        // only in the competitor's row.
        unsigned index = 0;
        const CRow current = findCompetitorRow(competitor, index);
        const int emailAt = current.IndexOf(CString("email"));
        // The current row wins when it has an email column, even if the value there is empty: the
        // competitor then counts as having no address. Without the column, the address stored with
        // the run stays.
        if (emailAt >= 0)
            competitor.email = current.GetValue(emailAt).toString(CString()).Trim();
        if (competitor.email.IsEmpty())
        {
            // Label for the list of missing addresses: number 12 gives "#12 " before the name, and
            // without a number the name stands alone.
            CString named = competitor.number.IsEmpty() ? CString() : CString("#") + competitor.number + CString(" ");
            named += competitor.GetName(true);
            missing.AppendSeparator(CString(", "));
            missing += named.Trim();
            continue;
        }
        // Reading a row names a competitor without names after its transponder; a mail
        // addresses the team then.
        if (row["firstname"].toString(CString()).Trim().IsEmpty() &&
            row["surname"].toString(CString()).Trim().IsEmpty())
            competitor.firstname = CString();
        // Built after the first name may have been cleared above, because GetName reads it; moved
        // up, the transponder would end up in the address.
        const CMailAddress recipient(competitor.email, competitor.GetName(true));
        // By row number only: the address is what could not be trusted.
        if (!resultmail::IsSafeRecipient(recipient.address, recipient.name))
        {
            log.LogError(CString("Competitor of row % left out: the address or name would change the mail").Arg(i + 1));
            continue;
        }
        // The recipient and its text in the question are added together, so the operator confirms
        // exactly the people the mail goes to.
        mail.recipients.Append(recipient, 1);
        list.AppendSeparator(CString(","));
        list += recipient.toString();
    }
    // Reached when each row was unreadable, had no address or was left out by the check above.
    if (mail.recipients.count == 0)
        return showWarning(this, tr("Information"), tr("Competitors doesn't have email addresses?"));
    QString question = tr("Send eMail to: %1").arg(toQString(list));
    // The operator sees who will not be reached before deciding, and can still answer No and fill
    // in the addresses.
    if (!missing.IsEmpty())
        question += QStringLiteral("\n\n") + tr("No eMail address: %1").arg(toQString(missing));
    if (askQuestion(this, tr("Question"), question, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;

    CString pdfName;
    CByteArray pdf;
    // Fills pdfName and pdf. An empty pdf is the sign of failure tested next, so no mail goes out
    // without its attachment.
    printResults(*ui->selectedResult, shownRaceState, CString(), true, pdfName, pdf, -1);
    if (pdf.count == 0)
        return showWarning(this, tr("Information"), tr(".pdf generation failed to '%1'?").arg(toQString(pdfName)));

    mail.subject = shownRaceState.GetRaceTitle(true, true, true);
    // The body is HTML, as its line breaks show, so the organizer name is escaped: an ampersand or
    // angle bracket in it stays text. The subject takes no such step.
    mail.body = toCString(tr("Please find results from the attachment!<br><br>%1").arg(toQString(organizer).toHtmlEscaped()));
    mail.AddAttachment(CString("pdf"), pdfName, pdf);
    setWaitCursor();
    CWaitCursor wait;
    // The checkbox says hide and the argument is its opposite: ticked passes false.
    if (mail.Send(!ui->hideRecipientNames->isChecked(), false))
    {
        log.Log(CString("Results mailed to % competitors").Arg(mail.recipients.count));
        return;
    }
    // The error text can quote the dialogue, addresses included.
    log.LogError(CString("Results not mailed"));
    // The wait cursor is still in force here, so the arrow is set for the warning and taken back
    // after it, as uploadWarning does.
    setArrowCursor();
    showWarning(this, tr("Warning"), tr("Failed to email results: %1").arg(toQString(mail.GetLastError())));
    QGuiApplication::restoreOverrideCursor();
}
