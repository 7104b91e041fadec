// The camera dialog over fake cameras that record every call and push synthetic frames, and over
// Qt Multimedia itself (no camera on a test machine). ImageMagick's identify reads the written
// JPEGs.

#include "common/widgets/CCamera.h"
#include "tests/widgets/CameraDialogKit.h"
#include "tests/widgets/CameraTestKit.h"
#include "tests/widgets/PictureKit.h"
#include "tests/widgets/QtApp.h"
#include "timing/window/TimingEntry.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

namespace
{

// Each test gets a new fixture, so the recorded calls start out empty and the folder is its own.
// The fakes need no further step in the tests: a dialog constructed in a test body already finds
// cam0 and cam1.
class CameraTest : public ::testing::Test
{
protected:
    // Runs before the test body, so the application exists when the first dialog is built.
    void SetUp() override { TestApp(); }
    CFakeCameras cameras;
    CTempFolder temp;
};

} // namespace

TEST_F(CameraTest, ListsTheDevicesAndOpensTheFirstOnce)
{
    // Constructed before the dialog, because the expected lines are logged while the dialog is
    // being constructed.
    CLogCapture capture;
    CCamera dialog(nullptr, QString());
    QComboBox* select = Child<QComboBox>(&dialog, "cameraSelect");
    ASSERT_EQ(2, select->count());
    EXPECT_EQ("Front camera", select->itemText(0).toStdString());
    EXPECT_EQ("Side camera", select->itemText(1).toStdString());
    // The whole record is compared, so filling the list with two devices must not open the first
    // one twice or touch the second.
    EXPECT_EQ(Calls({"open cam0"}), cameras.calls);
    for (const char* line : {"Description Front camera", "Description Side camera", "deviceCount=2", "Device=cam0",
                             "setViewfinder", "start camera", "CCamera - IN"})
        EXPECT_TRUE(Logged(line)) << line;
    EXPECT_EQ(QSize(854, 588), dialog.size());
    EXPECT_TRUE(dialog.windowTitle().isEmpty());
}

TEST_F(CameraTest, SelectingACameraStopsTheOpenOne)
{
    CCamera dialog(nullptr, QString());
    QComboBox* select = Child<QComboBox>(&dialog, "cameraSelect");
    select->setCurrentIndex(1);
    // The order matters as well as the calls: the old camera is stopped before the new one is
    // opened.
    EXPECT_EQ(Calls({"open cam0", "stop cam0", "open cam1"}), cameras.calls);
    // Index -1 selects nothing, so the open camera is stopped and no other follows.
    select->setCurrentIndex(-1);
    EXPECT_EQ(Calls({"open cam0", "stop cam0", "open cam1", "stop cam1"}), cameras.calls);
}

TEST_F(CameraTest, ExposureAndFocusReachOnlyAnOpenCamera)
{
    CCamera dialog(nullptr, QString());
    // The slider counts in half steps of exposure: 5 becomes 2.5 and -5 becomes -2.5.
    MoveSlider(&dialog, "exposureSlider", 5);
    MoveSlider(&dialog, "exposureSlider", -5);
    EXPECT_TRUE(Key(&dialog, Qt::Key_CameraFocus));
    EXPECT_EQ(Calls({"open cam0", "exposure cam0 2.5", "exposure cam0 -2.5", "focus cam0"}), cameras.calls);
    Child<QComboBox>(&dialog, "cameraSelect")->setCurrentIndex(-1);
    // Deselecting has itself recorded a stop, which must not count against the empty list expected
    // below.
    cameras.calls.clear();
    MoveSlider(&dialog, "exposureSlider", 3);
    Key(&dialog, Qt::Key_CameraFocus);
    EXPECT_EQ(Calls({}), cameras.calls);
    QSlider* exposure = Child<QSlider>(&dialog, "exposureSlider");
    // With the halving above, this range limits the exposure to -2.5 up to 2.5.
    EXPECT_EQ(-5, exposure->minimum());
    EXPECT_EQ(5, exposure->maximum());
}

TEST_F(CameraTest, RightButtonDragMovesTheBoxWithTheMouse)
{
    CCamera dialog(nullptr, QString());
    CVideoSurface* surface = Surface(&dialog);
    ASSERT_NE(nullptr, surface);
    EXPECT_TRUE(Mouse(&dialog, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, QPoint(100, 100)));
    EXPECT_EQ(Qt::ClosedHandCursor, dialog.cursor().shape());
    // A move event names no button of its own; the held one is only in the second, combined
    // argument, and that is where the drag has to look.
    EXPECT_TRUE(Mouse(&dialog, QEvent::MouseMove, Qt::NoButton, Qt::RightButton, QPoint(110, 97)));
    // The offset runs against the pointer: from (100, 100) to (110, 97) the mouse goes +10 and -3,
    // and the offset becomes -10 and +3.
    EXPECT_EQ(-10, surface->offsetX);
    EXPECT_EQ(3, surface->offsetY);
    EXPECT_TRUE(Mouse(&dialog, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, QPoint(110, 97)));
    EXPECT_EQ(Qt::ArrowCursor, dialog.cursor().shape());

    // The left button does not frame.
    EXPECT_TRUE(Mouse(&dialog, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(50, 50)));
    // The left press is accepted but starts no drag, so the move is left unhandled and the offsets
    // keep their values from the right-button drag.
    EXPECT_FALSE(Mouse(&dialog, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(80, 80)));
    EXPECT_EQ(-10, surface->offsetX);
    EXPECT_EQ(3, surface->offsetY);
}

// The key presses add up on one dialog, so the order of the cases matters.
TEST_F(CameraTest, ArrowKeysMoveTheBoxByTen)
{
    CCamera dialog(nullptr, QString());
    CVideoSurface* surface = Surface(&dialog);
    struct SCase
    {
        // x and y are the offsets expected after the key, not the step it makes.
        int key, x, y;
    };
    // The first Right only brings -10 back to 0; the last one shows that the offset also goes
    // positive.
    const SCase cases[] = {{Qt::Key_Left, -10, 0}, {Qt::Key_Right, 0, 0}, {Qt::Key_Down, 0, 10}, {Qt::Key_Up, 0, 0},
                           {Qt::Key_Right, 10, 0}};
    for (const SCase& c : cases)
    {
        Key(&dialog, c.key);
        EXPECT_EQ(c.x, surface->offsetX) << c.key;
        EXPECT_EQ(c.y, surface->offsetY) << c.key;
    }
}

TEST_F(CameraTest, WheelForwardNarrowsTheBoxWithinTheSliderRange)
{
    CCamera dialog(nullptr, QString());
    QSlider* zoom = Child<QSlider>(&dialog, "zoom");
    CVideoSurface* surface = Surface(&dialog);
    EXPECT_TRUE(zoom->invertedAppearance());
    EXPECT_EQ(Qt::Vertical, zoom->orientation());
    EXPECT_EQ(10, zoom->minimum());
    EXPECT_EQ(100, zoom->maximum());
    EXPECT_EQ(5, zoom->singleStep());
    EXPECT_EQ(100, zoom->value());
    // One wheel notch is 120 and moves the slider by its single step of 5, so ten notches lead
    // from 100 to 50.
    for (int i = 0; i < 10; ++i)
        Wheel(&dialog, 120);
    EXPECT_EQ(50, zoom->value());
    // The factor is the slider value over 100, so a smaller value means a narrower box.
    EXPECT_DOUBLE_EQ(0.5, surface->zoomFactor());
    Wheel(&dialog, -120);
    EXPECT_EQ(55, zoom->value());
    // From 12 a full step would reach 7; the value stops at the minimum of 10 and stays there at
    // the next notch.
    zoom->setValue(12);
    Wheel(&dialog, 120);
    EXPECT_EQ(10, zoom->value());
    Wheel(&dialog, 120);
    EXPECT_EQ(10, zoom->value());
    EXPECT_DOUBLE_EQ(0.1, surface->zoomFactor());
    zoom->setValue(100);
    // A delta of zero must not count as a turn forward, which would show here as 95.
    Wheel(&dialog, 0);
    EXPECT_EQ(100, zoom->value());
    MoveSlider(&dialog, "zoom", 40);
    EXPECT_DOUBLE_EQ(0.4, surface->zoomFactor());
}

TEST_F(CameraTest, TakesTheLiveCropOfTheFrame)
{
    CCamera dialog(nullptr, QString());
    dialog.resize(854, 588);
    Click(&dialog, "takeImageButton");
    // Without a frame the button does nothing harmful to the state: the image simply stays null.
    EXPECT_TRUE(dialog.image().isNull()); // no frame yet

    const QImage picture = PatternPicture(640, 480, QImage::Format_RGB32);
    ASSERT_TRUE(cameras.Push(QVideoFrame(picture)));
    // A pushed frame reaches the live view at once, while the stored picture stays empty until the
    // button is clicked.
    EXPECT_FALSE(Child<QLabel>(&dialog, "videoDisplay")->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_TRUE(Child<QLabel>(&dialog, "storedImage")->pixmap(Qt::ReturnByValue).isNull());
    Click(&dialog, "takeImageButton");
    // The box keeps the full height of 480 and a width of 367, centred: 640 - 367 leaves 273
    // columns, 137 on the left and 136 on the right.
    EXPECT_TRUE(picture::SamePicture(CutBox(picture, 137, 0, 367, 480), dialog.image()));
    EXPECT_FALSE(Child<QLabel>(&dialog, "storedImage")->pixmap(Qt::ReturnByValue).isNull());
}

TEST_F(CameraTest, ConfirmWritesAJpegOfQuality50WhateverTheExtension)
{
    // The name ends in .png on purpose, to show that the extension does not choose the format.
    const std::string path = temp.File("photo.png");
    {
        CCamera dialog(nullptr, QString::fromStdString(path));
        dialog.setImage(Filled(360, 470));
        Click(&dialog, "closeButton");
        EXPECT_EQ(QDialog::Accepted, dialog.result());
    }
    // Identify prints format, quality and size, so one comparison also shows that the picture was
    // not scaled.
    EXPECT_EQ("JPEG 50 360x470", Identify("%m %Q %wx%h", path));

    // The written photo is shown again; a picture taken before any frame is empty and keeps it.
    const std::string before = FileText(path);
    CCamera again(nullptr, QString::fromStdString(path));
    EXPECT_EQ(QSize(360, 470), again.image().size());
    Click(&again, "takeImageButton");
    Click(&again, "closeButton");
    EXPECT_EQ(QDialog::Accepted, again.result());
    // The dialog is accepted, yet an empty picture is not written over the photo; the bytes are
    // the same as before.
    EXPECT_EQ(before, FileText(path));
}

TEST_F(CameraTest, ConfirmWithoutPathWritesNothing)
{
    // With the temporary folder as working folder, a file written under an empty or relative name
    // would turn up in the listing below.
    CWorkingFolder folder(temp.Path());
    CCamera dialog(nullptr, QString());
    dialog.setImage(Filled(40, 50));
    Click(&dialog, "closeButton");
    EXPECT_EQ(QDialog::Accepted, dialog.result());
    EXPECT_TRUE(QDir(QString::fromStdString(temp.Path())).entryList(QDir::Files).isEmpty());
}

TEST_F(CameraTest, CancelAndEscapeReject)
{
    const std::string path = temp.File("photo.jpg");
    for (bool escape : {false, true})
    {
        CCamera dialog(nullptr, QString::fromStdString(path));
        // Shown first, because a dialog that was never visible would pass the visibility check
        // without having been closed.
        dialog.show();
        // Gives the dialog a picture and a path, so that a write on the way out would leave a
        // file.
        dialog.setImage(Filled(40, 50));
        if (escape)
            Key(&dialog, Qt::Key_Escape);
        else
            Click(&dialog, "cancel");
        EXPECT_EQ(QDialog::Rejected, dialog.result()) << escape;
        // Rejected is also the result of a dialog that is still open, so it is this check that
        // shows the dialog has ended.
        EXPECT_FALSE(dialog.isVisible());
    }
    // Both rounds use the same path, so one look after the loop covers the button and the key.
    EXPECT_FALSE(std::ifstream(path).good());
}

TEST_F(CameraTest, LoadsAPictureFromAFile)
{
    // Stands in for the file chooser: it answers with chosen and keeps the filter it was given in
    // asked.
    CCameraDialogs dialogs;
    const std::string file = temp.File("load.png");
    ASSERT_TRUE(Filled(120, 90).save(QString::fromStdString(file)));
    CCamera dialog(nullptr, QString());
    dialogs.chosen = QString::fromStdString(file);
    Click(&dialog, "loadImageButton");
    EXPECT_EQ("Picture | Picture (*.png *.jpg)", dialogs.asked);
    EXPECT_EQ(QSize(120, 90), dialog.image().size());
    // An empty name is what a cancelled chooser returns; the picture loaded before is then
    // cleared, not kept.
    dialogs.chosen = QString();
    Click(&dialog, "loadImageButton");
    EXPECT_TRUE(dialog.image().isNull());
}

TEST_F(CameraTest, WithQtMultimediaAndNoCameraLoadAndConfirmStillWork)
{
    // Takes the fakes away before the dialog is built, since the dialog looks for its devices
    // during construction.
    setCameraSystem(nullptr);
    CCameraDialogs dialogs;
    const std::string file = temp.File("load.png");
    ASSERT_TRUE(Filled(300, 400).save(QString::fromStdString(file)));
    const std::string path = temp.File("photo.jpg");
    {
        CCamera dialog(nullptr, QString::fromStdString(path));
        EXPECT_EQ(0, Child<QComboBox>(&dialog, "cameraSelect")->count());
        // There is no camera to receive these two; they only have to pass without effect.
        MoveSlider(&dialog, "exposureSlider", 2);
        Key(&dialog, Qt::Key_CameraFocus);
        dialogs.chosen = QString::fromStdString(file);
        Click(&dialog, "loadImageButton");
        Click(&dialog, "closeButton");
        EXPECT_EQ(QDialog::Accepted, dialog.result());
    }
    EXPECT_EQ("JPEG 50 300x400", Identify("%m %Q %wx%h", path));
    // Puts the fakes back, so the fixture ends in the state it started in.
    setCameraSystem(&cameras);
}

TEST_F(CameraTest, FormHoldsItsWidgetsInTheirGridCellsWithTheirPictures)
{
    // The form takes its pictures from the Qt resources, so these are registered before it is
    // built.
    registerResources();
    CCamera dialog(nullptr, QString());
    QGridLayout* grid = Child<QGridLayout>(&dialog, "gridLayout");
    ASSERT_NE(nullptr, grid);
    struct SCell
    {
        const char* name;
        // The last two are spans: storedImage covers rows 1 to 6 in one column, beside the buttons
        // of column 3.
        int row, column, rows, columns;
    };
    const SCell cells[] = {{"cameraSelect", 0, 0, 1, 3},    {"storedImage", 1, 0, 6, 1},
                           {"videoDisplay", 1, 2, 6, 1},    {"takeImageButton", 1, 3, 1, 1},
                           {"loadImageButton", 2, 3, 1, 1}, {"closeButton", 5, 3, 1, 1},
                           {"cancel", 6, 3, 1, 1}};
    for (const SCell& c : cells)
    {
        QWidget* widget = Child<QWidget>(&dialog, c.name);
        ASSERT_NE(nullptr, widget);
        // A widget outside the grid has index -1, for which Qt leaves these values untouched; row
        // -1 then matches no expected cell.
        int row = -1, column = -1, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(widget), &row, &column, &rows, &columns);
        EXPECT_EQ(std::vector<int>({c.row, c.column, c.rows, c.columns}), std::vector<int>({row, column, rows, columns}))
            << c.name;
    }
    for (const char* name : {"takeImageButton", "loadImageButton", "closeButton", "cancel"})
    {
        QPushButton* button = Child<QPushButton>(&dialog, name);
        EXPECT_TRUE(button->text().isEmpty()) << name;
        EXPECT_FALSE(button->icon().isNull()) << name;
    }
    EXPECT_EQ(QSize(48, 48), Child<QPushButton>(&dialog, "takeImageButton")->iconSize());
    for (const char* name : {"label_4", "label_2", "label"})
    {
        QLabel* label = Child<QLabel>(&dialog, name);
        EXPECT_FALSE(label->pixmap(Qt::ReturnByValue).isNull()) << name;
        EXPECT_EQ(QSize(32, 32), label->maximumSize()) << name;
    }
    for (const char* name : {"storedImage", "videoDisplay"})
        EXPECT_EQ("background-color: rgb(127, 127, 127);", Child<QLabel>(&dialog, name)->styleSheet().toStdString());
    // Raised in this order, so the last is on top.
    QStringList order;
    // Qt keeps child widgets in stacking order, with a raised one moved to the end. The grid
    // layout is a child too, but not a widget, and is left out.
    for (QObject* child : dialog.children())
        if (child->isWidgetType())
            order << child->objectName();
    EXPECT_EQ(QStringList({"label_4", "zoom", "label_2", "exposureSlider", "label", "storedImage", "videoDisplay",
                           "takeImageButton", "closeButton", "cameraSelect", "loadImageButton", "cancel"}),
              order);
}
