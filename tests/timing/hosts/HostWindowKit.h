#pragma once
// What the window hosts of the process tests share: a dialog seam that answers Yes and keeps
// what was asked, and whole lines on standard output, which the test reads. Print may be called
// from any thread (the log's line callback runs on the threads that log).

#include "common/widgets/Dialogs.h"

#include <QByteArray>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <mutex>

namespace hostwindow
{

class CYesDialogs : public CDialogHandler
{
public:
    void warning(QWidget*, const QString& title, const QString& text) override
    {
        asked << QString("warning %1: %2").arg(title, text);
    }
    QMessageBox::StandardButton question(QWidget*, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        asked << QString("question %1: %2").arg(title, text);
        return QMessageBox::Yes;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&, int) override
    {
        return {};
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, int) override
    {
        return {};
    }
    int exec(QDialog*) override { return 0; }

    QStringList asked;
};

inline void Print(const QByteArray& line)
{
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace hostwindow
