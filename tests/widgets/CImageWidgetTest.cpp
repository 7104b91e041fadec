// The picture field: the label that shows a picture scaled into its size, and the field that
// stores a picture from the camera dialog as a JPEG of at most 640 x 480. A stand-in camera dialog
// answers, and then the real one over fake cameras; Python and ImageMagick's identify read the
// written JPEGs.

#include "timing/printing/CImageWidget.h"
#include "common/base/CString.h"
#include "common/widgets/CCamera.h"
#include "tests/base/LogCapture.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/widgets/CameraDialogKit.h"
#include "tests/widgets/CameraTestKit.h"
#include "tests/widgets/PictureKit.h"
#include "tests/widgets/QtApp.h"
#include "timing/printing/CImage.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>

#include <fstream>

namespace
{

// What the stand-in camera dialog delivers.
struct SCamera
{
    // Run returns this value. SetUp resets accept, picture and runs before each test but leaves
    // shown as it was, so read shown after a click has filled it.
    static bool accept;
    static QImage picture;
    static QImage shown;
    static int runs;
    // The parameters match the hook that SetCameraDialog takes, and being static it can be passed
    // as a plain function pointer. The picture is handed over even when accept is false, which
    // lets a test prove that the field drops it after a rejected dialog.
    static bool Run(QWidget*, const QImage& current, QImage& taken)
    {
        ++runs;
        shown = current;
        taken = picture;
        return accept;
    }
};
bool SCamera::accept = true;
QImage SCamera::picture;
QImage SCamera::shown;
int SCamera::runs = 0;

// "width x height" from the JPEG's start-of-frame marker, read by Python.
std::string JpegSize(const std::string& path)
{
    // The script walks the JPEG segments: after the two start bytes come 0xff, the marker m and a
    // big-endian length n. That length counts its own two bytes but not the marker, hence the step
    // of 2 + n: a segment of length 16 at offset 2 leads to offset 20. The frame header holds the
    // height before the width.
    const std::string script = "import struct,sys\n"
                               "d=open(sys.argv[1],'rb').read()\n"
                               "assert d[:2]==b'\\xff\\xd8'\n"
                               "i=2\n"
                               "while i<len(d):\n"
                               "  m=d[i+1]; n=struct.unpack('>H',d[i+2:i+4])[0]\n"
                               "  if m in (0xc0,0xc1,0xc2):\n"
                               "    h,w=struct.unpack('>HH',d[i+5:i+9]); print('%dx%d'%(w,h)); break\n"
                               "  i+=2+n\n";
    // With stderr joined to the output, a missing or broken file puts Python's error text into the
    // failed comparison instead of an empty string.
    std::string out =
        RunCommand("/usr/bin/python3 -c " + ShellQuote(script) + " " + ShellQuote(path) + " 2>&1");
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// True when the file can be opened for reading, so an empty file counts as existing too.
bool PictureFileExists(const std::string& path)
{
    return std::ifstream(path).good();
}

void Touch(const std::string& path)
{
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // field looks at the folder.
    std::ofstream(path) << "old";
}

class ImageWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first because Qt allows no widget before its application object exists.
        TestApp();
        CImageWidget::SetCameraDialog(&SCamera::Run);
        SCamera::accept = true;
        SCamera::picture = Filled(1600, 1200);
        SCamera::runs = 0;
    }
    // The hook belongs to the class, not to one field, and would otherwise stay set for the tests
    // that follow.
    void TearDown() override { CImageWidget::SetCameraDialog(nullptr); }

    // Ends in a slash because the field puts the file name directly behind the folder text.
    CString Folder() const { return CString((temp.Path() + "/").c_str()); }

    CTempFolder temp;
};

} // namespace

TEST_F(ImageWidgetTest, PictureIsStoredScaledToFit640By480)
{
    struct SCase
    {
        int width, height;
        const char* stored;
    };
    // The smaller of 640 / width and 480 / height sets the scale. 1600 x 1200 shrinks by 0.4; 300
    // x 600 is bound by its height, 0.8, and becomes 240 x 480; 320 x 240 is enlarged by 2.
    const SCase cases[] = {{1600, 1200, "640x480"}, {300, 600, "240x480"}, {320, 240, "640x480"}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.stored);
        SCamera::picture = Filled(c.width, c.height);
        // The arguments are the parent, the folder, the name of the present file and the name for
        // a new one. The three cases write the same 12.jpg, so the later ones also overwrite it.
        CImageWidget field(nullptr, Folder(), CString(), CString("12.jpg"));
        field.imageClicked();
        EXPECT_EQ("12.jpg", std::string(field.fileName().c_str(0)));
        // The field keeps the picture in its full size; the scaling concerns the file.
        EXPECT_EQ(c.width, field.image().width());
        EXPECT_EQ(c.stored, JpegSize(temp.File("12.jpg")));
    }
}

TEST_F(ImageWidgetTest, NewPictureReplacesTheOldFile)
{
    Touch(temp.File("old.jpg"));
    CImageWidget field(nullptr, Folder(), CString("old.jpg"), CString("new.jpg"));
    // The picture set here is what the dialog gets as the current one, so SCamera::shown must be
    // 10 wide afterwards.
    field.setImage(Filled(10, 10));
    field.imageClicked();
    EXPECT_EQ(10, SCamera::shown.width());
    EXPECT_FALSE(PictureFileExists(temp.File("old.jpg")));
    EXPECT_EQ("640x480", JpegSize(temp.File("new.jpg")));
    EXPECT_EQ("new.jpg", std::string(field.fileName().c_str(0)));

    // The same name again: the file is overwritten.
    SCamera::picture = Filled(300, 600);
    // The field's present name is now new.jpg as well, so removing the old file must not take away
    // the one just written.
    field.imageClicked();
    EXPECT_EQ("240x480", JpegSize(temp.File("new.jpg")));
}

TEST_F(ImageWidgetTest, WithoutNewNameThePictureIsOnlyShown)
{
    Touch(temp.File("old.jpg"));
    CImageWidget field(nullptr, Folder(), CString("old.jpg"), CString());
    field.imageClicked();
    // An empty new name means that nothing is written, and then the old file and its name must
    // stay.
    EXPECT_TRUE(PictureFileExists(temp.File("old.jpg")));
    EXPECT_EQ(1600, field.image().width());
    EXPECT_EQ("old.jpg", std::string(field.fileName().c_str(0)));
    EXPECT_EQ(1, SCamera::runs);
}

TEST_F(ImageWidgetTest, RejectedDialogChangesNothing)
{
    Touch(temp.File("old.jpg"));
    SCamera::accept = false;
    CImageWidget field(nullptr, Folder(), CString("old.jpg"), CString("new.jpg"));
    field.imageClicked();
    EXPECT_TRUE(PictureFileExists(temp.File("old.jpg")));
    EXPECT_FALSE(PictureFileExists(temp.File("new.jpg")));
    // The dialog did hand over a 1600 x 1200 picture; a null one here shows that the field ignored
    // it.
    EXPECT_TRUE(field.image().isNull());
    EXPECT_EQ("old.jpg", std::string(field.fileName().c_str(0)));
}

TEST_F(ImageWidgetTest, EmptyPictureFromTheDialogKeepsTheShownOne)
{
    // The dialog is still accepted, just without a picture. The field then stores the one it
    // already shows, and 320 x 240 ends up as 640 x 480 in the file.
    SCamera::picture = QImage();
    CImageWidget field(nullptr, Folder(), CString(), CString("new.jpg"));
    field.setImage(Filled(320, 240));
    field.imageClicked();
    EXPECT_EQ(320, field.image().width());
    EXPECT_EQ("640x480", JpegSize(temp.File("new.jpg")));
}

TEST_F(ImageWidgetTest, NothingToStoreLogsTheTargetPath)
{
    CLogCapture capture;
    // Neither the dialog nor the field has a picture, so the write fails and the log names the
    // folder and file joined.
    SCamera::picture = QImage();
    CImageWidget field(nullptr, Folder(), CString(), CString("12.jpg"));
    field.imageClicked();
    EXPECT_TRUE(Logged("Failed to write image to " + temp.Path() + "/12.jpg"));
    // Nothing was stored: the field keeps its name.
    EXPECT_EQ("", std::string(field.fileName().c_str(0)));

    // The second way to fail: there is a picture this time, but its folder does not exist.
    SCamera::picture = Filled(20, 20);
    CImageWidget missing(nullptr, CString("/nonexistent/pictures/"), CString(), CString("12.jpg"));
    missing.imageClicked();
    EXPECT_TRUE(Logged("Failed to write image to /nonexistent/pictures/12.jpg"));
}

TEST_F(ImageWidgetTest, CameraButtonWaitsForACameraDialog)
{
    {
        CImageWidget field(nullptr, Folder(), CString(), CString());
        QPushButton* button = field.findChild<QPushButton*>();
        ASSERT_NE(nullptr, button);
        // The form is never shown, so isVisible would be false in either case. isHidden tells
        // whether the button itself was hidden.
        EXPECT_FALSE(button->isHidden());
        button->click();
        EXPECT_EQ(1, SCamera::runs);
    }
    CLogCapture capture;
    // The hook is cleared before the second field is built, and that field comes up with its
    // button hidden.
    CImageWidget::SetCameraDialog(nullptr);
    CImageWidget field(nullptr, Folder(), CString(), CString("12.jpg"));
    EXPECT_TRUE(field.findChild<QPushButton*>()->isHidden());
    EXPECT_EQ("CImageWidget", field.objectName().toStdString());
    EXPECT_EQ("Form", field.windowTitle().toStdString());
    // Called directly, since the button is hidden. The count stays at 1 from the click in the
    // block above.
    field.imageClicked();
    EXPECT_EQ(1, SCamera::runs);
    EXPECT_FALSE(PictureFileExists(temp.File("12.jpg")));
    EXPECT_TRUE(Logged("No camera dialog"));
}

TEST(ImageLabelTest, ShowsThePictureScaledIntoAtLeast96By96)
{
    TestApp();
    CImage label;
    // A label smaller than 96 x 96 is treated as that size: 200 x 100 scales by 0.48 to 96 x 48,
    // not into 40 x 30. At 300 x 300 the real size counts, and 100 x 200 grows by 1.5 to 150 x
    // 300.
    label.resize(40, 30);
    label.setImage(Filled(200, 100));
    ASSERT_FALSE(label.pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(QSize(96, 48), label.pixmap(Qt::ReturnByValue).size());
    EXPECT_EQ(200, label.image().width());
    label.resize(300, 300);
    label.setImage(Filled(100, 200));
    EXPECT_EQ(QSize(150, 300), label.pixmap(Qt::ReturnByValue).size());
    // An empty picture keeps the previous one and its display.
    label.setImage(QImage());
    EXPECT_EQ(100, label.image().width());
    EXPECT_EQ(QSize(150, 300), label.pixmap(Qt::ReturnByValue).size());
}

namespace
{
// The picture field with the camera dialog the timing program gives it.
class CameraFieldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        CImageWidget::SetCameraDialog(&runCameraDialog);
    }
    void TearDown() override { CImageWidget::SetCameraDialog(nullptr); }
    CString Folder() const { return CString((temp.Path() + "/").c_str()); }
    // A dialog step: load the file and confirm.
    void LoadAndConfirm(const QImage& picture)
    {
        // The step is only stored here and runs when the field opens the dialog, so call this
        // before the click. The PNG stays in the test folder and shows up in later listings of it.
        const QString file = QString::fromStdString(temp.File("source.png"));
        ASSERT_TRUE(picture.save(file));
        dialogs.chosen = file;
        dialogs.step = [](CCamera* dialog) {
            Click(dialog, "loadImageButton");
            Click(dialog, "closeButton");
            return dialog->result();
        };
    }
    // Members are built before SetUp runs, so the fake cameras and the dialog answers are in place
    // before a test opens a dialog.
    CFakeCameras cameras;
    CTempFolder temp;
    CCameraDialogs dialogs;
};

} // namespace

TEST_F(CameraFieldTest, StoresTheConfirmedPictureScaledInto640By480)
{
    struct SCase
    {
        int width, height;
        const char* stored;
    };
    // identify reports the format from the content, so this also proves that a real JPEG was
    // written and not just a file with that ending.
    const SCase cases[] = {{1600, 1200, "JPEG 640x480"}, {300, 600, "JPEG 240x480"}, {320, 240, "JPEG 640x480"}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.stored);
        LoadAndConfirm(Filled(c.width, c.height));
        CImageWidget field(nullptr, Folder(), CString(), CString("12.jpg"));
        EXPECT_FALSE(field.findChild<QPushButton*>()->isHidden());
        field.findChild<QPushButton*>()->click();
        EXPECT_EQ("12.jpg", std::string(field.fileName().c_str(0)));
        EXPECT_EQ(QSize(c.width, c.height), field.image().size());
        EXPECT_EQ(c.stored, Identify("%m %wx%h", temp.File("12.jpg")));
    }
}

TEST_F(CameraFieldTest, TheDialogShowsTheKeptPictureAndCancelChangesNothing)
{
    std::ofstream(temp.File("old.jpg")) << "old";
    CImageWidget field(nullptr, Folder(), CString("old.jpg"), CString("new.jpg"));
    field.setImage(Filled(33, 44));
    // The step fills this by reference while imageClicked runs, before the dialog is cancelled.
    QSize shown;
    dialogs.step = [&shown](CCamera* dialog) {
        shown = dialog->image().size();
        Click(dialog, "cancel");
        return dialog->result();
    };
    field.imageClicked();
    EXPECT_EQ(1, dialogs.runs);
    EXPECT_EQ(QSize(33, 44), shown);
    EXPECT_EQ("old", FileText(temp.File("old.jpg")));
    EXPECT_FALSE(std::ifstream(temp.File("new.jpg")).good());
    EXPECT_EQ("old.jpg", std::string(field.fileName().c_str(0)));
}

TEST_F(CameraFieldTest, TakesTheCameraCropThroughTheHook)
{
    CImageWidget field(nullptr, Folder(), CString(), CString("7.jpg"));
    const QImage picture = PatternPicture(640, 480, QImage::Format_RGB32);
    // The frame has to be pushed before the button is clicked, or there would be no picture to
    // take.
    dialogs.step = [this, &picture](CCamera* dialog) {
        EXPECT_TRUE(cameras.Push(QVideoFrame(picture)));
        Click(dialog, "takeImageButton");
        Click(dialog, "closeButton");
        return dialog->result();
    };
    field.imageClicked();
    // The box starts at column 137 and is 367 wide, which leaves 136 columns on the right, so the
    // crop is centred. The local variable picture does not hide the namespace, because a name
    // before :: is looked up among namespaces and types.
    EXPECT_TRUE(picture::SamePicture(CutBox(picture, 137, 0, 367, 480), field.image()));
    // The crop is already 480 high and narrower than 640, so the scale is 1 and the size stays.
    EXPECT_EQ("JPEG 367x480", Identify("%m %wx%h", temp.File("7.jpg")));
}

TEST_F(CameraFieldTest, NewFileIsWrittenBeforeTheOldGoes)
{
    std::ofstream(temp.File("old.jpg")) << "old";
    LoadAndConfirm(Filled(800, 600));
    CImageWidget field(nullptr, Folder(), CString("old.jpg"), CString("new.jpg"));
    field.imageClicked();
    EXPECT_EQ("JPEG 640x480", Identify("%m %wx%h", temp.File("new.jpg")));
    EXPECT_FALSE(std::ifstream(temp.File("old.jpg")).good());
    EXPECT_EQ("new.jpg", std::string(field.fileName().c_str(0)));
    // No temporary file is left beside it.
    EXPECT_EQ(QStringList({"new.jpg", "source.png"}),
              QDir(QString::fromStdString(temp.Path())).entryList(QDir::Files, QDir::Name));
}

TEST_F(CameraFieldTest, FailedWriteKeepsTheOldFileAndName)
{
    CLogCapture capture;
    std::ofstream(temp.File("old.jpg")) << "old";
    // A folder of that name: the new file cannot take its place.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(temp.File("new.jpg"))));
    LoadAndConfirm(Filled(800, 600));
    CImageWidget field(nullptr, Folder(), CString("old.jpg"), CString("new.jpg"));
    field.imageClicked();
    EXPECT_EQ("old", FileText(temp.File("old.jpg")));
    EXPECT_EQ("old.jpg", std::string(field.fileName().c_str(0)));
    // The new picture is shown although it could not be stored; just the file and the name stay
    // behind.
    EXPECT_EQ(QSize(800, 600), field.image().size());
    EXPECT_TRUE(Logged("ERROR: Failed to write image to " + temp.Path() + "/new.jpg"));
}

TEST_F(CameraFieldTest, EmptyNewNameWritesAndDeletesNothing)
{
    std::ofstream(temp.File("old.jpg")) << "old";
    LoadAndConfirm(Filled(100, 80));
    CImageWidget field(nullptr, Folder(), CString("old.jpg"), CString());
    field.imageClicked();
    EXPECT_EQ("old", FileText(temp.File("old.jpg")));
    EXPECT_EQ("old.jpg", std::string(field.fileName().c_str(0)));
    EXPECT_EQ(QSize(100, 80), field.image().size());
    EXPECT_EQ(QStringList({"old.jpg", "source.png"}),
              QDir(QString::fromStdString(temp.Path())).entryList(QDir::Files, QDir::Name));
}

TEST_F(CameraFieldTest, SeparatorsInTheNewNameStayInsideTheFolder)
{
    struct SCase
    {
        const char* given;
        const char* stored;
    };
    // Each slash or backslash turns into an underscore while the dots stay, so "a/../b.jpg"
    // becomes one plain file name, "a_.._b.jpg".
    const SCase cases[] = {{"a/../b.jpg", "a_.._b.jpg"}, {"..\\c.jpg", ".._c.jpg"}, {"/d.jpg", "_d.jpg"}};
    CWorkingFolder folder(temp.Path());
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.given);
        LoadAndConfirm(Filled(64, 48));
        CImageWidget field(nullptr, Folder(), CString(), CString(c.given));
        field.imageClicked();
        // fileName gives the changed name, the one that is really on disk.
        EXPECT_EQ(c.stored, std::string(field.fileName().c_str(0)));
        EXPECT_EQ("JPEG 640x480", Identify("%m %wx%h", temp.File(c.stored)));
    }
    EXPECT_FALSE(std::ifstream(temp.Path() + "/../b.jpg").good());
    EXPECT_FALSE(std::ifstream(temp.Path() + "/../c.jpg").good());
}
