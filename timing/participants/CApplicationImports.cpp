// Competitor import from spreadsheets: the rows the operator takes in the spreadsheet import
// view are normalised (name order, birthday, nationality), their new classes added, and each
// stored by registration id as an update of the competitor holding it, or as a new competitor.

#include "timing/window/CApplication.h"

#include "common/base/CDateTime.h"
#include "common/base/CLogger.h"
#include "common/base/CStringArray.h"
#include "common/crypto/CountryCodes.h"
#include "common/database/CRows.h"
#include "common/race/CDriver.h"
#include "common/widgets/CAppFolders.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "timing/dialogs/CExcelView.h"
#include "timing/dialogs/CProcessingEvents.h"
#include "timing/participants/CImportFromWebSite.h"
#include "timing/participants/CQueryUrl.h"
#include "ui_CApplication.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QStringList>
#include <QThread>

#include <map>
#include <vector>

namespace
{

// "Anna Maria Berg" split at single blanks: the first part, and the rest joined with one blank.
void SplitName(const CString& text, CString& first, CString& rest)
{
    const CStringArray parts = text.Split(CString(" "), false);
    first = parts.count > 0 ? parts[0] : CString();
    rest = parts.count > 1 ? parts.Remove(0, 1).Join(CString(" ")) : CString();
}

// The first value of a number column that is no number: "row 3, Number of visits: "12a""; empty
// when there is none. Such a text would be stored as 0 or refused by the database.
QString FirstNonNumber(const CRows& rows, const CRow& columns)
{
    for (unsigned r = 0; r < rows.GetCount(); ++r)
    {
        CRow row;
        rows.GetRow(static_cast<int>(r), row);
        for (unsigned c = 0; c < columns.GetCount(); ++c)
        {
            const CColumn& column = columns.GetColumn(static_cast<int>(c));
            if (column.IsAutoIncrement() || (column.value.GetType() != CVariant::number && column.value.GetType() != CVariant::double_))
                continue;
            const int index = row.IndexOf(column.GetName());
            if (index < 0)
                continue;
            const QString text = toQString(row.GetValue(index).toString()).trimmed();
            bool number = false;
            text.toDouble(&number);
            if (!text.isEmpty() && !number)
                return QCoreApplication::translate("CApplication", "row %1, %2: \"%3\"")
                    .arg(r + 1)
                    .arg(toQString(column.GetCaption()), text);
        }
    }
    return QString();
}

} // namespace

void CApplication::importCompetitorExcel()
{
    CLogger log("importCompetitorExcel");
    CTableEditor* competitors = ui->competitors;
    CTableEditor* classes = ui->classes;

    const CRow stored = competitors->GetColumns();
    CRow columns = stored;
    columns.Append(toCString(tr("Firstname Surname")), CString("FS"), CVariant::string);
    columns.Append(toCString(tr("Surname Firstname")), CString("SF"), CVariant::string);
    // Without a header of its own the set takes the view's text columns: a text in a number
    // column stays as written until it is checked below.
    CRows rows;
    std::vector<unsigned> sheetRows;
    {
        CExcelView view(this, columns, &rows);
        if (execDialog(&view) != QDialog::Accepted)
            return;
        sheetRows = view.GetResultSheetRows();
    }
    const QString nonNumber = FirstNonNumber(rows, stored);
    if (!nonNumber.isEmpty())
    {
        // Nothing is stored: the operator mends the sheet or the column choice and imports again.
        log.LogError(CString("Not a number: %").Arg(toCString(nonNumber)));
        showWarning(this, tr("Error"), tr("A number column holds a text (%1). Nothing was imported.").arg(nonNumber));
        return;
    }

    // Both maps keyed by the lower-case text: found without regard to letter case.
    CAvlTree<CString, int> classNames;
    for (unsigned i = 0; i < classes->GetRowCount(); ++i)
        classNames.Add(classes->GetRow(static_cast<int>(i))["name"].toString().toLower(), 1);
    CAvlTree<CString, unsigned> registrations;
    for (unsigned i = 0; i < competitors->GetRowCount(); ++i)
    {
        const CString id = competitors->GetRow(static_cast<int>(i))["regid"].toString();
        if (id.IsEmpty())
            continue;
        const CString key = id.toLower();
        if (unsigned* position = registrations.Find(key))
            *position = i; // the last row holding the id wins
        else
            registrations.Add(key, i);
    }
    const CString defaultNationality = GetCountryAlpha2(toCString(ui->defaultNationality->currentText()));

    // The row editor's checks. A required column counts only when the workbook fills it in
    // some row: a sheet without, say, birthdays is no reason to refuse every competitor.
    std::vector<bool> filled(stored.GetCount(), false);
    for (unsigned r = 0; r < rows.GetCount(); ++r)
    {
        CRow row;
        rows.GetRow(static_cast<int>(r), row);
        for (unsigned c = 0; c < stored.GetCount(); ++c)
        {
            const int index = row.IndexOf(stored.GetColumn(static_cast<int>(c)).GetName());
            if (index >= 0 && !row.GetValue(index).toString().Trim().IsEmpty())
                filled[c] = true;
        }
    }
    const auto caption = [&](const char* name) {
        const int index = stored.IndexOf(CString(name));
        return index >= 0 ? toQString(stored.GetColumn(index).GetCaption()) : QString::fromLatin1(name);
    };
    QStringList refusals;
    unsigned insertedCount = 0, updatedCount = 0;
    std::map<CString, unsigned> numbers; // number text -> the workbook row holding it

    for (unsigned r = 0; r < rows.GetCount(); ++r)
    {
        CRow imported;
        rows.GetRow(static_cast<int>(r), imported);
        const unsigned sheetRow = r < sheetRows.size() ? sheetRows[r] : r + 1;
        const CString regid = imported["regid"].toString();
        const CString sf = imported["SF"].toString();
        const CString fs = imported["FS"].toString();
        if (!sf.IsEmpty())
        {
            CString surname, firstname;
            SplitName(sf, surname, firstname);
            imported["surname"] = CVariant(surname);
            imported["firstname"] = CVariant(firstname);
        }
        else if (!fs.IsEmpty())
        {
            CString firstname, surname;
            SplitName(fs, firstname, surname);
            imported["firstname"] = CVariant(firstname);
            imported["surname"] = CVariant(surname);
        }
        imported["birdthday"] = CVariant(imported["birdthday"].toDateTime().toString(CString("yyyy-MM-dd")));

        // The stored columns by name: "FS" and "SF" stay behind, and so does the key, which
        // the database gives.
        CRow row = stored;
        row.CopyValuesFrom(imported);
        for (unsigned c = 0; c < row.GetCount(); ++c)
            if (row.GetColumn(static_cast<int>(c)).IsAutoIncrement())
                row.GetValue(static_cast<int>(c)) = stored.GetValue(static_cast<int>(c));

        QString column, why;
        for (unsigned c = 0; c < row.GetCount() && why.isEmpty(); ++c)
        {
            const CColumn& definition = row.GetColumn(static_cast<int>(c));
            const CString text = row.GetValue(static_cast<int>(c)).toString();
            if (c < filled.size() && filled[c] && definition.IsRequired() && definition.IsEditable() &&
                text.Trim().IsEmpty())
                why = tr("can't be empty");
            else if (CDriver::IsTransponderColumn(definition.GetName()) && !CDriver::IsTransponderCode(text))
                why = tr("\"%1\" is no transponder code: a code has digits only").arg(toQString(text));
            if (!why.isEmpty())
                column = toQString(definition.GetCaption());
        }
        if (why.isEmpty() && row["firstname"].toString().Trim().IsEmpty() && row["surname"].toString().Trim().IsEmpty())
        {
            column = tr("%1 and %2").arg(caption("firstname"), caption("surname"));
            why = tr("no name");
        }
        const CString number = row["number"].toString().Trim();
        if (why.isEmpty() && !number.IsEmpty())
        {
            const auto held = numbers.find(number);
            if (held != numbers.end())
            {
                column = caption("number");
                why = tr("%1 is also the number of row %2").arg(toQString(number)).arg(held->second);
            }
        }
        if (!why.isEmpty())
        {
            refusals.append(tr("row %1, %2: %3").arg(sheetRow).arg(column, why));
            log.Log(CString("Refused: %").Arg(toCString(refusals.back())));
            continue;
        }
        if (!number.IsEmpty())
            numbers.emplace(number, sheetRow);

        const CString className = row["class"].toString();
        if (!classNames.Find(className.toLower()))
        {
            // An empty class counts as one: the first row without a class adds it.
            classNames.Add(className.toLower(), 1);
            CRow classRow = classes->GetColumns();
            classRow["name"] = CVariant(className);
            classes->Insert(classRow);
        }

        const CString nationality = row["nationality"].toString();
        if (nationality.IsEmpty())
            row["nationality"] = CVariant(defaultNationality);
        else if (nationality.Length() == 3)
            row["nationality"] = CVariant(GetCountryAlpha2(nationality));

        if (!regid.IsEmpty())
            if (const unsigned* position = registrations.Find(regid.toLower()))
            {
                // Columns the workbook leaves empty keep what is stored.
                competitors->Update(static_cast<int>(*position), row, false);
                ++updatedCount;
                continue;
            }
        if (!competitors->Insert(row))
        {
            log.LogError(CString("Insert failed at row %").Arg(r + 1));
            showWarning(this, tr("Error"), tr("Database insert failed?"));
            return;
        }
        ++insertedCount;
    }
    QString summary = tr("Imported %1, updated %2, refused %3 competitor rows.")
                          .arg(insertedCount)
                          .arg(updatedCount)
                          .arg(refusals.size());
    if (!refusals.isEmpty())
        summary += QStringLiteral("\n\n") + refusals.join(QLatin1Char('\n'));
    showInformation(this, tr("Import"), summary);
}

void CApplication::importCompetitorsFromWebSiteClicked()
{
    CLogger log("importCompetitorsFromWebSiteClicked");
    // The slot runs events while it waits: a second start then would import the same entries twice.
    static bool running = false;
    if (running)
        return log.Log(CString("An import runs already"));
    running = true;
    struct SDone
    {
        ~SDone() { running = false; }
    } done;

    QString address;
    {
        CQueryUrl query(this, ui->racekernelURL->text());
        if (execDialog(&query) != QDialog::Accepted)
            return;
        address = query.url.trimmed();
    }
    if (address.isEmpty())
        return;
    ui->racekernelURL->setText(address);
    setSetting(QStringLiteral("importCompetitorsFromWebSite"), address);

    CPleaseWait wait(nullptr, 1);
    wait.show();
    wait.setInfoText(tr("Loading data from server..."), true);
    CImportFromWebSite import(this, ui->competitors, ui->classes, toCString(ui->defaultNationality->currentText()),
                              userFolderPath(CString("photos/")));
    QDir().mkpath(toQString(userFolderPath(CString("photos/"))));
    if (import.Start(toCString(address)))
    {
        unsigned shown = 0;
        while (import.IsRunning())
        {
            import.ApplyPending();
            const unsigned count = import.GetCount();
            if (count != shown)
            {
                shown = count;
                wait.setMaximum(static_cast<int>(import.GetTotal()));
                wait.setValue(static_cast<int>(count));
                wait.setInfoText(toQString(import.GetCurrentDisplayName()), false);
            }
            QThread::msleep(100);
            QCoreApplication::processEvents();
        }
        import.ApplyPending();
    }
    switch (import.status)
    {
    case 7:
        showWarning(this, tr("Error"), tr("Failed to open connection?"));
        break;
    case 8:
        showWarning(this, tr("Error"), tr("Competitor data not found from the response?"));
        break;
    case 9:
        showWarning(this, tr("Error"), tr("Failed to parse response?"));
        break;
    case 10:
        showWarning(this, tr("Error"), tr("Failed to get competitor data from server?"));
        break;
    case 11:
        showWarning(this, tr("Error"), tr("Database insert failed?"));
        break;
    case 12:
        showWarning(this, tr("Error"), tr("Database update failed?"));
        break;
    default:
        break;
    }
}
