/*
 * A living CCameraDialogs is the installed dialog handler, so dialogs opened through it reach the
 * test instead of the screen. The test sets chosen and step, then starts the code that opens the
 * camera dialog; exec hands that dialog to step, whose return value becomes the dialog's result.
 * Inside step the free functions find widgets by object name and send events synchronously, so the
 * handlers have run when the call returns.
 */
#pragma once
// The camera dialog tests' tools: a dialog handler that answers the file dialog and runs the
// test's step on the camera dialog, finders and presses for the dialog's widgets, mouse, wheel
// and key events sent to it, and ImageMagick's identify on written pictures.

#include "common/widgets/CCamera.h"
#include "common/widgets/CVideoSurface.h"
#include "common/widgets/Dialogs.h"
#include "tests/base/LogCapture.h"
#include "tests/database/SqliteTestKit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QWheelEvent>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

typedef std::vector<std::string> Calls;

// Answers the file dialog with a chosen name and each run of a dialog with the test's step.
class CCameraDialogs : public CDialogHandler
{
public:
    CCameraDialogs() { setDialogHandler(this); }
    // Leaves no handler installed rather than putting an earlier one back, so two of these must
    // not overlap.
    ~CCameraDialogs() override { setDialogHandler(nullptr); }
    void warning(QWidget*, const QString&, const QString& text) override
    {
        ADD_FAILURE() << "warning " << text.toStdString();
    }
    QMessageBox::StandardButton question(QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton) override
    {
        return QMessageBox::No;
    }
    QString openFileName(QWidget*, const QString& caption, const QString&, const QString& filter, int) override
    {
        asked = caption.toStdString() + " | " + filter.toStdString();
        return chosen;
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, int) override { return QString(); }
    int exec(QDialog* dialog) override
    {
        // Counted before the checks, so a run that fails them counts too.
        ++runs;
        CCamera* camera = qobject_cast<CCamera*>(dialog);
        if (!camera || !step)
        {
            ADD_FAILURE() << "not a camera dialog, or no step";
            return QDialog::Rejected;
        }
        return step(camera);
    }

    // Empty, as it starts, reads as a cancelled file dialog.
    QString chosen;
    std::string asked;
    std::function<int(CCamera*)> step;
    int runs = 0;
};

template <class T> inline T* Child(QWidget* dialog, const char* name)
{
    T* child = dialog->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(nullptr, child) << name;
    return child;
}

inline void Click(QWidget* dialog, const char* name)
{
    Child<QPushButton>(dialog, name)->click();
}

// The slider is pressed first because sliderMoved is emitted only while it is down. A slider
// without tracking takes the position as its value at the release.
inline void MoveSlider(QWidget* dialog, const char* name, int position)
{
    QSlider* slider = Child<QSlider>(dialog, name);
    slider->setSliderDown(true);
    slider->setSliderPosition(position);
    slider->setSliderDown(false);
}

inline CVideoSurface* Surface(QWidget* dialog)
{
    return dialog->findChild<CVideoSurface*>();
}

// The event goes to the dialog itself, with no lookup of a child under the point. For a move,
// button is Qt::NoButton and buttons holds what is pressed. False means that the event was
// ignored.
inline bool Mouse(QWidget* dialog, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint at)
{
    QMouseEvent event(type, QPointF(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(dialog, &event);
    return event.isAccepted();
}

// The delta is in eighths of a degree, so 120 is one notch of 15 degrees.
inline void Wheel(QWidget* dialog, int delta)
{
    QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(dialog, &event);
}

inline bool Key(QWidget* dialog, int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(dialog, &event);
    return event.isAccepted();
}

// Error output is joined in, so a complaint from identify shows up in the compared text.
inline std::string Identify(const std::string& format, const std::string& path)
{
    std::string out = RunCommand("identify -format " + ShellQuote(format) + " " + ShellQuote(path) + " 2>&1");
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// A file that cannot be opened gives an empty text, just as an empty file does.
inline std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline QImage Filled(int width, int height, QRgb colour = qRgb(20, 120, 40))
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

inline bool Logged(const std::string& text)
{
    for (const std::string& line : CLogCapture::Lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Works in a folder for the life of the object, then goes back.
class CWorkingFolder
{
public:
    // The old folder is read in the initializer, before the body changes it for the whole process.
    explicit CWorkingFolder(const std::string& path) : before(QDir::currentPath())
    {
        QDir::setCurrent(QString::fromStdString(path));
    }
    ~CWorkingFolder() { QDir::setCurrent(before); }

private:
    QString before;
};
