// A main window started while another instance may hold the instance lock: the real
// CApplication without the program's entry. Every dialog goes to the seam, which prints it with
// the milliseconds since the window's construction began; the window's end is printed too.
// Offscreen, HOME and LAPWRIGHT_LOCK_DIR as the caller gives them. Ends after 20 s at the latest.
#include "common/widgets/Dialogs.h"
#include "timing/window/CApplication.h"
#include "timing/window/TimingEntry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace
{
QElapsedTimer g_clock;

class CPrintingDialogs : public CDialogHandler
{
public:
    void warning(QWidget*, const QString& title, const QString& text) override
    {
        std::printf("warning %lld %s: %s\n", static_cast<long long>(g_clock.elapsed()),
                    title.toUtf8().constData(), text.toUtf8().constData());
        std::fflush(stdout);
    }
    QMessageBox::StandardButton question(QWidget*, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        std::printf("question %s: %s\n", title.toUtf8().constData(), text.toUtf8().constData());
        std::fflush(stdout);
        return QMessageBox::No;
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
};
} // namespace

int main(int argc, char* argv[])
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // As in the tests: the application lives to the end of the process.
    static QApplication* application = new QApplication(argc, argv);
    CPrintingDialogs dialogs;
    setDialogHandler(&dialogs);
    QTimer::singleShot(20000, application, &QCoreApplication::quit);
    int code = 0;
    {
        g_clock.start();
        CApplication window;
        window.show();
        code = application->exec();
        // As the program's entry does.
        if (window.alreadyRunning)
            code = kExitAlreadyRunning;
        std::printf("closed %lld settingsLoaded=%d\n", static_cast<long long>(g_clock.elapsed()),
                    window.settingsLoaded ? 1 : 0);
        std::fflush(stdout);
    }
    setDialogHandler(nullptr);
    return code;
}
