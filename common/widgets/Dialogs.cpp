// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "common/database/CDatabases.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QTimer>

namespace {

// While this is set, the calls below go to the handler and Qt's own dialogs stay closed. It is
// used without any check but for null, so a handler must be taken out with
// setDialogHandler(nullptr) before it is destroyed.
CDialogHandler* g_handler = nullptr; // not owned; GUI thread only

// The database layer knows no widget, hence the null parent. Going through showWarning() lets an
// installed handler receive these messages as well.
void DatabaseWarning(const CString& title, const CString& text)
{
    showWarning(nullptr, toQString(title), toQString(text));
}

// Without a matching translation Qt returns the source text, so the caller still gets something to
// show.
CString DatabaseTranslate(const char* context, const char* text)
{
    return toCString(QCoreApplication::translate(context, text));
}

} // namespace

void setDialogHandler(CDialogHandler* handler)
{
    g_handler = handler;
}

void showWarning(QWidget* parent, const QString& title, const QString& text)
{
    if (g_handler)
        g_handler->warning(parent, title, text);
    else
        QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

void showInformation(QWidget* parent, const QString& title, const QString& text)
{
    if (g_handler)
        g_handler->information(parent, title, text);
    else
        QMessageBox::information(parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

// Returns at once in the Qt case, so callers must not expect the user to have seen or closed the
// box by then.
void showTimedWarning(QWidget* parent, const QString& title, const QString& text, int closeAfterMs)
{
    if (g_handler)
    {
        g_handler->timedWarning(parent, title, text, closeAfterMs);
        return;
    }
    // On the heap because the box outlives this call; WA_DeleteOnClose frees it whether the user
    // or the timer closes it.
    QMessageBox* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    // The box is also the timer's context object: if the user closes it first, its deletion
    // cancels the pending call, which would otherwise reach a dead box.
    QTimer::singleShot(closeAfterMs, box, &QWidget::close);
    box->show();
}

QMessageBox::StandardButton askQuestion(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton)
{
    if (g_handler)
        return g_handler->question(parent, title, text, buttons, defaultButton);
    return QMessageBox::question(parent, title, text, buttons, defaultButton);
}

// The options travel as a plain int and are turned back into QFileDialog::Options for Qt. The null
// argument is the place for the selected filter, so the caller does not learn which one was
// chosen.
QString getOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                        const QString& filter, int options)
{
    if (g_handler)
        return g_handler->openFileName(parent, caption, folder, filter, options);
    return QFileDialog::getOpenFileName(parent, caption, folder, filter, nullptr,
                                        QFileDialog::Options(options));
}

QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& folder,
                             const QString& filter, int options)
{
    if (g_handler)
        return g_handler->openFileNames(parent, caption, folder, filter, options);
    return QFileDialog::getOpenFileNames(parent, caption, folder, filter, nullptr,
                                         QFileDialog::Options(options));
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                        const QString& filter, int options)
{
    if (g_handler)
        return g_handler->saveFileName(parent, caption, folder, filter, options);
    return QFileDialog::getSaveFileName(parent, caption, folder, filter, nullptr,
                                        QFileDialog::Options(options));
}

QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& folder, int options)
{
    if (g_handler)
        return g_handler->existingDirectory(parent, caption, folder, options);
    return QFileDialog::getExistingDirectory(parent, caption, folder, QFileDialog::Options(options));
}

// A null dialog counts as cancelled and does not reach the handler. The dialog is not deleted
// here; it stays with the caller.
int execDialog(QDialog* dialog)
{
    if (!dialog)
        return QDialog::Rejected;
    if (g_handler)
        return g_handler->exec(dialog);
    return dialog->exec();
}

// Kept apart from execDialog() so that a handler can accept ordinary dialogs and still refuse
// printing, which is what its default does.
int execPrintDialog(QDialog* dialog)
{
    if (!dialog)
        return QDialog::Rejected;
    if (g_handler)
        return g_handler->printDialog(dialog);
    return dialog->exec();
}

// Without a handler repaint is not called; the preview runs modally and this returns when it is
// closed.
void execPrintPreview(QDialog* preview, const std::function<void()>& repaint)
{
    if (!preview)
        return;
    if (g_handler)
    {
        g_handler->printPreview(preview, repaint);
        return;
    }
    preview->exec();
}

// Both hooks are plain functions, and the warning looks up the handler only when it is raised, so
// setDialogHandler() may be called before or after this.
void installDatabaseDialogs()
{
    SetDatabaseMessageBox(&DatabaseWarning);
    SetDatabaseTranslator(&DatabaseTranslate);
}
