// The participant tables' filters by class, group and search text, and what a change of the main
// page does to them and to the tables. GUI thread only.

#include "timing/window/CApplication.h"

#include "common/base/CByteArray.h"
#include "common/base/CLogger.h"
#include "common/base/Checksum.h"
#include "common/database/CDataBaseHelper.h"
#include "common/decoders/CDecoderFactory.h"
#include "common/feeds/CSlaveEvent.h"
#include "common/race/CEvents.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "common/widgets/WaitCursor.h"
#include "timing/participants/ParticipantCells.h"
#include "ui_CApplication.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <cstdlib>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

using namespace participantcells;

// ---- Filters and search ----

namespace
{

// Names are compared byte for byte, so letter case and blanks count here, unlike in the search,
// which folds both sides.
typedef std::unordered_set<std::string> CNameSet;

// Collects the "name" texts of the rows selected in the class or group table. With nothing
// selected the set is empty, and HideOthers then hides every row of the filtered table.
CNameSet SelectedNames(CTableEditor* editor)
{
    CNameSet names;
    const CArray<unsigned int> selected = editor->GetSelectedRowIndexes();
    const CRows& rows = editor->GetRowsRef();
    for (unsigned s = 0; s < selected.count; ++s)
        if (selected[s] < rows.count)
            names.insert(std::string(Text(rows.data[selected[s]], "name").c_str()));
    return names;
}

// Hides the rows whose column text is not among the names; a table without the column has only
// empty texts.
void HideOthers(CTableEditor* table, const char* column, const CNameSet& names)
{
    // This only hides and never shows a row again, so several calls add up; the caller has to make
    // the rows visible first.
    const CRows& rows = table->GetRowsRef();
    for (unsigned i = 0; i < rows.count; ++i)
        if (names.count(std::string(Text(rows.data[i], column).c_str())) == 0)
            table->SetRowVisible(static_cast<int>(i), false);
}

// Shows every row, then lets each ticked box hide rows, so with both ticked a row must pass both.
// With class A and group 1 selected, a row of class A in group 2 survives the first pass and is
// hidden by the second. Starting from all rows visible is also what brings rows back after a box
// is cleared.
void FilterTable(CTableEditor* table, QCheckBox* byClass, QCheckBox* byGroup, CTableEditor* classes,
                 CTableEditor* groups)
{
    // An earlier call may have left the alpha at 3, so the unfiltered value is set again before
    // the boxes are looked at.
    table->SetAlternateRowAlpha(176);
    const int n = static_cast<int>(table->GetRowCount());
    for (int i = 0; i < n; ++i)
        table->SetRowVisible(i, true);
    if (byClass->isChecked())
    {
        table->SetAlternateRowAlpha(3);
        HideOthers(table, "class", SelectedNames(classes));
    }
    if (byGroup->isChecked())
    {
        table->SetAlternateRowAlpha(3);
        HideOthers(table, "racinggroup", SelectedNames(groups));
    }
}

// Two hex digits make one byte: 24 characters give 12 bytes.
const int kTagCodeCharacters = 24;
const unsigned kTagCodeBytes = 12;

} // namespace

// The participant tables have check boxes of their own but share one selection of classes and
// groups.
void CApplication::setCompetitorFilters()
{
    CLogger log("setCompetitorFilters");
    FilterTable(ui->competitors, ui->filterClass, ui->filterGroup, ui->classes, ui->groups);
}

void CApplication::setTransponderFilters()
{
    CLogger log("setTransponderFilters");
    FilterTable(ui->transponders, ui->transponderClassFilter, ui->transponderGroupFilter, ui->classes,
                ui->groups);
}

void CApplication::setFixedFilters()
{
    CLogger log("setFixedFilters");
    FilterTable(ui->fixed, ui->fixedClassFilter, ui->fixedGroupFilter, ui->classes, ui->groups);
}

// Qt emits clicked for the operator's action, not for setChecked, so code that ticks the box
// itself has to call the setter too.
void CApplication::on_filterClass_clicked()
{
    setCompetitorFilters();
}

void CApplication::on_filterGroup_clicked()
{
    setCompetitorFilters();
}

void CApplication::on_transponderClassFilter_clicked()
{
    setTransponderFilters();
}

void CApplication::on_transponderGroupFilter_clicked()
{
    setTransponderFilters();
}

void CApplication::on_fixedClassFilter_clicked()
{
    setFixedFilters();
}

void CApplication::on_fixedGroupFilter_clicked()
{
    setFixedFilters();
}

void CApplication::on_competitorsSearchFilter_textChanged(const QString& text)
{
    // A keyboard-emulating tag reader types the tag's code: a registration, not a search.
    if (text.size() == kTagCodeCharacters)
    {
        CByteArray bytes;
        bytes.SetHex(toCString(text));
        // A text of 24 characters that does not give 12 bytes falls through and is searched for
        // like any other.
        if (bytes.count == kTagCodeBytes)
        {
            CLogger log("on_competitorsSearchFilter_textChanged");
            // The checksum brings the 12 bytes down to a number from 0 to 65535, and that number
            // is what is kept and logged.
            registrationTransponder = CalcCrc16Ccitt(bytes);
            log.Log(CString("Registration event: %").Arg(registrationTransponder));
            // Clearing emits textChanged, so this slot runs once more, nested, with an empty text
            // and shows all rows. The registration is already stored by then.
            ui->competitorsSearchFilter->clear();
            return;
        }
    }
    // Folded alike on both sides, so a capital Ł, Ж or Π finds its name.
    const CString needle = toCString(text).Folded();
    CTableEditor* competitors = ui->competitors;
    const CRows& rows = competitors->GetRowsRef();
    for (unsigned i = 0; i < rows.count; ++i)
    {
        // An empty needle shows every row; otherwise one matching column is enough. The match may
        // lie anywhere in the text: "12" finds number 12 as well as 112.
        bool shown = needle.IsEmpty();
        for (const char* column : {"firstname", "surname", "number"})
            shown = shown || Text(rows.data[i], column).Folded().Contains(needle);
        competitors->SetRowVisible(static_cast<int>(i), shown);
    }
}

void CApplication::setFilters()
{
    CLogger log("setFilters");
    const QWidget* page = ui->tabDatabases->currentWidget();
    const QString name = page ? page->objectName() : QString();
    if (name == QLatin1String("tabCompetitors"))
    {
        // A search text takes the place of the class and group filters; the two are not combined.
        const QString text = ui->competitorsSearchFilter->text();
        if (!text.isEmpty())
            on_competitorsSearchFilter_textChanged(text);
        else
            setCompetitorFilters();
    }
    else if (name == QLatin1String("tabTransponders"))
        setTransponderFilters();
    else if (name == QLatin1String("tabFixed"))
        setFixedFilters();
}

void CApplication::on_randomizeCompetitorView_clicked()
{
    CLogger log("on_randomizeCompetitorView_clicked");
    CTableEditor* competitors = ui->competitors;
    // The view's rows only: nothing is written.
    CRows& rows = competitors->GetRowsRef();
    const unsigned n = rows.count;
    // Swaps random pairs five times per row, so 40 rows take 200 draws. The test of n also keeps
    // an empty table away from the remainder by zero below.
    for (unsigned k = 0; n != 0 && k < 5 * n; ++k)
    {
        const unsigned a = static_cast<unsigned>(std::rand()) % n;
        const unsigned b = static_cast<unsigned>(std::rand()) % n;
        if (a != b)
            std::swap(rows.data[a], rows.data[b]);
    }
    // Visibility is set by row index and the rows have moved to other indexes, so the filters must
    // run again after the reset.
    competitors->ResetView();
    setFilters();
}

// ---- Main page changes ----

void CApplication::on_tabWidget_currentChanged(int)
{
    ui->copyGroupToRun->setText(tr("Prepare"));
    ui->quickStart->setText(tr("Start"));
    ui->quickStop->setText(tr("Stop"));
    const QWidget* page = ui->tabWidget->currentWidget();
    const QString name = page ? page->objectName() : QString();
    if (name == previousMainPage)
        return;
    // The page being left is tested here, so previousMainPage may only take the new name after
    // this block.
    if (previousMainPage == QLatin1String("tabSetupWiget") ||
        previousMainPage == QLatin1String("selectDatabases"))
    {
        saveTrack();
        SaveSettings();
    }
    previousMainPage = name;
    if (name == QLatin1String("tabGrids"))
    {
        if (!startingUp)
            updateSOView();
    }
    else if (name == QLatin1String("tabParticipants"))
        setFilters();
    else if (name == QLatin1String("tabTimer"))
    {
        ui->copyGroupToRun->setText(tr("Prepare (F6)"));
        // The keys are added to the words, never put in their place: a button of "(F1)" alone
        // does not say what it does.
        ui->quickStart->setText(tr("Start (F1)"));
        ui->quickStop->setText(tr("Stop (ESC)"));
        ui->logPanel->setCurrentIndex(0);
    }
    else if (name == QLatin1String("tabResults"))
    {
        ui->logPanel->setCurrentIndex(1);
        // The button shows only when the key is stored and not empty; without the setting the
        // secret is not read at all.
        ui->uploadScorit->setVisible(hasSetting(QStringLiteral("scoritKey")) &&
                                     !getSecretSetting(QStringLiteral("scoritKey")).isEmpty());
    }
}
