#pragma once
// Shared pieces of the table editor tests: a dialog handler that answers file dialogs and
// questions as told and records every call in order, and Python's csv module and tidy run on
// the files and texts the editor writes.

#include "common/widgets/Dialogs.h"
#include "tests/database/PythonKit.h"
#include "tests/database/SqliteTestKit.h"

#include <QString>

#include <sys/wait.h>

#include <string>
#include <vector>

class CAnsweringDialogs : public CDialogHandler
{
public:
    struct SCall
    {
        std::string kind; // "warning", "question", "open", "save", "exec"
        std::string title;
        std::string text;
        std::string folder;
        std::string filter;
        bool parentless;
        int buttons;
    };

    CAnsweringDialogs() { setDialogHandler(this); }
    ~CAnsweringDialogs() override { setDialogHandler(nullptr); }

    void warning(QWidget* parent, const QString& title, const QString& text) override
    {
        Record("warning", parent, title, text, QString(), QString(), 0);
    }
    QMessageBox::StandardButton question(QWidget* parent, const QString& title,
                                         const QString& text, QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton) override
    {
        Record("question", parent, title, text, QString(), QString(), int(buttons));
        return answer;
    }
    QString openFileName(QWidget* parent, const QString& caption, const QString& folder,
                         const QString& filter, int) override
    {
        Record("open", parent, caption, QString(), folder, filter, 0);
        return fileName;
    }
    QString saveFileName(QWidget* parent, const QString& caption, const QString& folder,
                         const QString& filter, int) override
    {
        Record("save", parent, caption, QString(), folder, filter, 0);
        return fileName;
    }
    int exec(QDialog*) override
    {
        calls.push_back({"exec", "", "", "", "", true, 0});
        return 0;
    }

    // "kind: title: text" of every call, in order.
    std::vector<std::string> Log() const
    {
        std::vector<std::string> lines;
        for (const SCall& c : calls)
            lines.push_back(c.kind + ": " + c.title + (c.text.empty() ? "" : ": " + c.text));
        return lines;
    }

    QString fileName;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    std::vector<SCall> calls;

private:
    void Record(const char* kind, QWidget* parent, const QString& title, const QString& text,
                const QString& folder, const QString& filter, int buttons)
    {
        calls.push_back({kind, title.toStdString(), text.toStdString(), folder.toStdString(),
                         filter.toStdString(), parent == nullptr, buttons});
    }
};

// Python's csv module on a file: "read" lists its records (and on the first line the line ends
// it found and whether every field is quoted), "write" writes its own records there.
inline std::string CsvPeer(const std::string& mode, const std::string& path)
{
    return CommandOutput("/usr/bin/python3 " + std::string(LW_TEST_DATA_DIR) + "/csv_peer.py " +
                         mode + " " + ShellQuote(path) + " 2>&1");
}

// tidy on an HTML text: the document it makes of it (errors and warnings dropped), and its exit
// status (0 clean, 1 warnings only, 2 errors). A printed table is a fragment, so warnings about
// the missing document type and title are expected.
inline std::string Tidy(const std::string& html, int* exitStatus)
{
    CTempFile file(html, ".html");
    int status = -1;
    const std::string document = RunCommand(
        "tidy -q --show-warnings no --show-errors 0 " + ShellQuote(file.Path()) + " 2>/dev/null",
        &status);
    *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return document;
}

// tidy's error lines (not its warnings) about an HTML text.
inline std::string TidyErrors(const std::string& html)
{
    CTempFile file(html, ".html");
    const std::string report = RunCommand("tidy -q -e " + ShellQuote(file.Path()) + " 2>&1");
    std::string errors;
    size_t start = 0;
    while (start < report.size())
    {
        size_t end = report.find('\n', start);
        if (end == std::string::npos)
            end = report.size();
        const std::string line = report.substr(start, end - start);
        if (line.find("Error:") != std::string::npos)
            errors += line + "\n";
        start = end + 1;
    }
    return errors;
}
