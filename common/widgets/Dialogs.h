#pragma once
// Every modal dialog that the widgets show (warnings, questions, file dialogs, other dialogs)
// goes through these calls, so tests answer them and offscreen runs never block. Without a
// handler they show Qt's own dialogs. GUI thread only.

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QWidget;

// Answers the dialogs in place of the user; tests install one.
class CDialogHandler
{
public:
    virtual ~CDialogHandler() {}
    // A warning with one OK button.
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    // A question with the given buttons; the button chosen.
    virtual QMessageBox::StandardButton question(QWidget* parent, const QString& title,
                                                 const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton) = 0;
    // The chosen file name, or empty when cancelled. options are QFileDialog::Options.
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& folder,
                                 const QString& filter, int options) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& folder,
                                 const QString& filter, int options) = 0;
    // The result of a modal dialog (QDialog::Accepted or Rejected).
    virtual int exec(QDialog* dialog) = 0;
    // The chosen files in the order the dialog gives them, or none when cancelled; a handler
    // that does not answer cancels.
    virtual QStringList openFileNames(QWidget*, const QString& /*caption*/, const QString& /*folder*/,
                                      const QString& /*filter*/, int /*options*/)
    {
        return QStringList();
    }
    // The chosen folder, or empty when cancelled; a handler that does not answer cancels.
    // options are QFileDialog::Options.
    virtual QString existingDirectory(QWidget*, const QString& /*caption*/, const QString& /*folder*/,
                                      int /*options*/)
    {
        return QString();
    }
    // An information box with one OK button; a handler that does not answer it takes it as a
    // plain warning.
    virtual void information(QWidget* parent, const QString& title, const QString& text)
    {
        warning(parent, title, text);
    }
    // A warning that closes itself after closeAfterMs; a handler that does not answer it takes it
    // as a plain warning.
    virtual void timedWarning(QWidget* parent, const QString& title, const QString& text, int /*closeAfterMs*/)
    {
        warning(parent, title, text);
    }
    // A print dialog: QDialog::Accepted (1) or Rejected (0); a handler that does not answer
    // rejects, so nothing reaches a printer by accident.
    virtual int printDialog(QDialog* /*dialog*/) { return 0; }
    // A print preview in place of its modal run: a handler repaints it as often as it likes by
    // calling repaint (each call draws the pages once, as a shown preview does); one that does
    // not answer closes it unseen.
    virtual void printPreview(QDialog* /*preview*/, const std::function<void()>& /*repaint*/) {}
};

// Not owned; null puts Qt's own dialogs back.
void setDialogHandler(CDialogHandler* handler);

void showWarning(QWidget* parent, const QString& title, const QString& text);
void showInformation(QWidget* parent, const QString& title, const QString& text);
// Without a handler a warning box that does not block and closes itself after closeAfterMs.
void showTimedWarning(QWidget* parent, const QString& title, const QString& text, int closeAfterMs);
QMessageBox::StandardButton askQuestion(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QString getOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                        const QString& filter, int options = 0);
QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& folder,
                             const QString& filter, int options = 0);
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                        const QString& filter, int options = 0);
QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& folder, int options = 0);
int execDialog(QDialog* dialog);
// A print dialog's result (QDialog::Accepted or Rejected).
int execPrintDialog(QDialog* dialog);
// Runs a print preview modally; a handler gets repaint, which redraws the preview's pages.
void execPrintPreview(QDialog* preview, const std::function<void()>& repaint);

// Gives the database layer's message hook its Qt form (a warning through showWarning, no
// parent) and its translator Qt's; each program calls it once at start.
void installDatabaseDialogs();
