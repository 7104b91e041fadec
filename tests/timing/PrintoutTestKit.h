#pragma once
// The printouts of the main window under test: the whole window with a temporary home, the
// print settings off their dialogs, a print folder for PDF files; a recorder that keeps each
// job's header race state; a table editor's HTML of many rows.
#include "common/race/CRaceState.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Settings.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/timing/EventPumpTestKit.h"
#include "tests/timing/PrintTestKit.h"
#include "timing/printing/PagedTable.h"
#include "timing/printing/PrintJobs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace printout
{
using printkit::PdfInfo;
using printkit::PdfPages;
using printkit::PdfPageText;

// The recorder, also keeping the header race state each job is made with (it dies with the job).
class CHeaderRecorder : public CPrintJobRecorder
{
public:
    std::unique_ptr<CPrintJob> create(const SPrintJobTexts& texts) override
    {
        CRaceState copy;
        if (texts.raceState)
        {
            copy.name = texts.raceState->name;
            copy.group = texts.raceState->group;
            copy.heat = texts.raceState->heat;
            copy.track = texts.raceState->track;
            copy.runType = texts.raceState->runType;
        }
        headers.push_back(copy);
        return CPrintJobRecorder::create(texts);
    }
    std::vector<CRaceState> headers;
};

// A table editor's HTML: centred, styled, the captions and rows "Driver 1" up.
inline QString TableHtml(int rows)
{
    QString html = "<center><style type='text/css'>tr.odd {background-color: #EEE; }</style><table>"
                   "<tr><th >Kart number</th><th >Competitor name</th></tr>";
    for (int i = 1; i <= rows; ++i)
        html += QString("<tr class=%1><td>%2</td><td>Driver %2</td></tr>").arg(i % 2 ? "odd" : "even").arg(i);
    return html + "</table></center>";
}

class CPrintoutTest : public eventpump::CPumpTest
{
protected:
    void SetUp() override
    {
        eventpump::CPumpTest::SetUp();
        printFolder = QString::fromStdString(root) + "/pdf";
        ASSERT_TRUE(QDir().mkpath(printFolder));
        // The folder first: a switched-on PDF option without one asks for a folder.
        ui().printFolder->setText(printFolder);
        setSetting("printFolder", printFolder);
        ui().printShowOptions->setChecked(false);
        ui().printPreview->setChecked(false);
        ui().printToPdf->setChecked(false);
        ui().printerDefault->setCurrentIndex(0);
        ui().printerFontSize->setValue(9);
        ui().printerLandscapeColumns->setValue(12);
        ui().tableLinesPortrait->setValue(20);
        ui().tableLinesLandscape->setValue(10);
    }

    CTableEditor* AnyEditor()
    {
        const QList<CTableEditor*> editors = app().findChildren<CTableEditor*>();
        return editors.isEmpty() ? nullptr : editors.front();
    }
    QStringList Pdfs() const
    {
        QStringList found;
        for (const QString& name : QDir(printFolder).entryList({"*.pdf"}, QDir::Files, QDir::Name))
            found << printFolder + "/" + name;
        return found;
    }
    // The positions of "Driver N" for the rows first to last in the text, all found and in order.
    static void ExpectRowsInOrder(const QString& text, int first, int last, const char* mark = "Driver")
    {
        int at = -1;
        for (int i = first; i <= last; ++i)
        {
            const int found = text.indexOf(QRegularExpression(QString("%1 %2\\b").arg(mark).arg(i)), at + 1);
            ASSERT_GT(found, at) << mark << " " << i << "\n" << text.toStdString();
            at = found;
        }
        EXPECT_FALSE(text.contains(QRegularExpression(QString("%1 %2\\b").arg(mark).arg(last + 1))));
    }

    QString printFolder;
};

} // namespace printout
