/*
 * Gives each print test its own temporary home and print folder, and lets it inspect the result
 * through three channels: captured log lines, recorded dialog requests and the text of
 * command-line tools. CPrintTest points HOME and the app folders into the temporary root, then
 * installs a logger whose lines go through KeepLine into the list that Logged searches. A
 * CPrintAnswers made by the test stands in for the user while it lives. The PDF helpers all go
 * through RunTool and parse its standard output. The log list, settings store and dialog handler
 * are process-wide, so fixture and handler reset them around a test.
 */
#pragma once
// The print tests' world: a fresh home (the user folder with its sponsor pictures) and print
// folder per test, the settings store emptied, the log captured, dialogs answered; and the
// poppler tools that read what was printed.

#include "common/base/CLogger.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CAppFolders.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/FolderPaths.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "common/widgets/SettingsStore.h"
#include "tests/widgets/QtApp.h"
#include "timing/printing/CPrintHelper.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace printkit
{

// The list is a function-local static because the logger takes KeepLine as a plain function
// pointer, which cannot carry a test object. It outlives each test, so SetUp has to empty it.
inline std::vector<std::string>& LogLines()
{
    static std::vector<std::string> lines;
    return lines;
}
inline void KeepLine(const char* line)
{
    LogLines().push_back(line);
}
inline bool Logged(const std::string& part)
{
    for (const std::string& line : LogLines())
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

// Answers the print dialogs: a print dialog, the folder dialog, the preview's repaints.
class CPrintAnswers : public CDialogHandler
{
public:
    // Registration lasts as long as the object. The destructor passes null instead of putting back
    // an earlier handler, so keep one instance alive at a time.
    CPrintAnswers() { setDialogHandler(this); }
    ~CPrintAnswers() override { setDialogHandler(nullptr); }
    void warning(QWidget*, const QString& title, const QString& text) override
    {
        asked.push_back("warning " + title.toStdString() + ": " + text.toStdString());
    }
    // Answers No and leaves no entry in asked, so a test cannot tell from that list that a
    // question came up.
    QMessageBox::StandardButton question(QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton) override
    {
        return QMessageBox::No;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&, int) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, int) override { return {}; }
    int exec(QDialog*) override { return QDialog::Rejected; }
    // With pickedFolder left unset the result is a null string, which is also what Qt's folder
    // dialog returns on cancel.
    QString existingDirectory(QWidget*, const QString& caption, const QString& folder, int) override
    {
        asked.push_back("folder " + caption.toStdString() + " from '" + folder.toStdString() + "'");
        return pickedFolder;
    }
    int printDialog(QDialog*) override
    {
        asked.push_back("print dialog");
        return acceptPrintDialog ? QDialog::Accepted : QDialog::Rejected;
    }
    // Repaints run synchronously, with the page count taken after each. With previewRepaints at 2,
    // previewPages gains two entries; at the default 0 the preview is recorded but never painted.
    void printPreview(QDialog* preview, const std::function<void()>& repaint) override
    {
        asked.push_back("preview");
        for (int i = 0; i < previewRepaints; ++i)
        {
            repaint();
            if (QPrintPreviewWidget* widget = preview->findChild<QPrintPreviewWidget*>())
                previewPages.push_back(widget->pageCount());
        }
    }

    bool acceptPrintDialog = false;
    QString pickedFolder;
    int previewRepaints = 0;
    std::vector<int> previewPages;
    std::vector<std::string> asked;
};

// One run of a tool: its standard output; the exit code in code.
inline std::string RunTool(const QString& program, const QStringList& arguments, int* code = nullptr)
{
    QProcess process;
    // Keeps error output out of the returned text, which callers parse line by line.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000))
    {
        process.kill();
        // Waits for the killed process to end, so that its exit status is settled before it is
        // read below. A killed run counts as a crash and yields -1.
        process.waitForFinished();
    }
    if (code)
        *code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput().toStdString();
}

// The value of one "Name:   value" line of pdfinfo.
inline std::string PdfInfo(const QString& path, const std::string& name)
{
    const QString text = QString::fromStdString(RunTool("pdfinfo", {path}));
    // The colon is part of the match, so "Page" does not match "Pages:". For "Pages:   3" the name
    // has 5 characters, mid(6) drops the colon too, and trimming leaves "3".
    for (const QString& line : text.split('\n'))
        if (line.startsWith(QString::fromStdString(name) + ":"))
            return line.mid(int(name.size()) + 1).trimmed().toStdString();
    return std::string();
}
inline int PdfPages(const QString& path)
{
    const std::string pages = PdfInfo(path, "Pages");
    // std::stoi throws on empty text, so a missing line becomes -1.
    return pages.empty() ? -1 : std::stoi(pages);
}
inline QString PdfPageText(const QString& path, int page)
{
    return QString::fromStdString(
        RunTool("pdftotext", {"-layout", "-f", QString::number(page), "-l", QString::number(page), path, "-"}));
}

class CPrintTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        ASSERT_TRUE(root.isValid());
        home = root.path() + "/home";
        printFolder = root.path() + "/pdf";
        ASSERT_TRUE(QDir().mkpath(home));
        ASSERT_TRUE(QDir().mkpath(printFolder));
        setenv("HOME", home.toUtf8().constData(), 1);
        SetAppFolders(toCString(root.path() + "/start"), CString("lapwright/"));
        settingsStore().clear();
        CPrintHelper::setRememberedPdfFolder(QString());
        // Drops lines left by an earlier test before the new logger can add any; otherwise Logged
        // could match those.
        LogLines().clear();
        logger.reset(new CLogger(UserFolderPath(CString("logs/print.log")), &KeepLine, true, false));
        SetGlobalLogger(logger.get());
        SetLoggingEnabled(true);
    }

    void TearDown() override
    {
        CPrintHelper::setRememberedPdfFolder(QString());
        // The global pointer is cleared before the logger is destroyed, so it never points at a
        // dead object.
        SetGlobalLogger(nullptr);
        logger.reset();
        SetLoggingEnabled(false);
        SetLineCallback(nullptr);
        settingsStore().clear();
    }

    QString SponsorPath(int n) const { return home + QString("/lapwright/sponsors/sponsor_%1.png").arg(n); }
    void Sponsor(int n, int width, int height, QColor colour = Qt::red)
    {
        QDir().mkpath(home + "/lapwright/sponsors");
        QImage picture(width, height, QImage::Format_RGB32);
        picture.fill(colour);
        ASSERT_TRUE(picture.save(SponsorPath(n), "PNG"));
    }
    // The file exists under the sponsor's name but holds plain text, so it cannot be decoded as a
    // PNG.
    void NotAPicture(int n)
    {
        QDir().mkpath(home + "/lapwright/sponsors");
        QFile file(SponsorPath(n));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }
    // The PDF files in the print folder.
    QStringList Pdfs() const
    {
        QStringList found;
        for (const QString& name : QDir(printFolder).entryList({"*.pdf"}, QDir::Files, QDir::Name))
            found << printFolder + "/" + name;
        return found;
    }

    QTemporaryDir root;
    QString home;
    QString printFolder;
    std::unique_ptr<CLogger> logger;
};

} // namespace printkit

// Readable failures of QString comparisons.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE
