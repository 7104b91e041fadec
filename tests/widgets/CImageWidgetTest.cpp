// The picture field: the label that shows a picture scaled into its size, and the field that
// stores a picture from the camera dialog as a JPEG of at most 640 x 480. A stand-in camera dialog
// answers; Python reads the size of each written JPEG from its frame header.

#include "timing/CImageWidget.h"
#include "common/base/CString.h"
#include "tests/base/LogCapture.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/widgets/QtApp.h"
#include "timing/CImage.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>

#include <fstream>

namespace
{

// What the stand-in camera dialog delivers.
struct SCamera
{
    static bool accept;
    static QImage picture;
    static QImage shown;
    static int runs;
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

QImage Filled(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    return picture;
}

// "width x height" from the JPEG's start-of-frame marker, read by Python.
std::string JpegSize(const std::string& path)
{
    const std::string script = "import struct,sys\n"
                               "d=open(sys.argv[1],'rb').read()\n"
                               "assert d[:2]==b'\\xff\\xd8'\n"
                               "i=2\n"
                               "while i<len(d):\n"
                               "  m=d[i+1]; n=struct.unpack('>H',d[i+2:i+4])[0]\n"
                               "  if m in (0xc0,0xc1,0xc2):\n"
                               "    h,w=struct.unpack('>HH',d[i+5:i+9]); print('%dx%d'%(w,h)); break\n"
                               "  i+=2+n\n";
    std::string out =
        RunCommand("/usr/bin/python3 -c " + ShellQuote(script) + " " + ShellQuote(path) + " 2>&1");
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

bool PictureFileExists(const std::string& path)
{
    return std::ifstream(path).good();
}

void Touch(const std::string& path)
{
    std::ofstream(path) << "old";
}

bool Logged(const std::string& text)
{
    for (const std::string& line : CLogCapture::Lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

class ImageWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        CImageWidget::SetCameraDialog(&SCamera::Run);
        SCamera::accept = true;
        SCamera::picture = Filled(1600, 1200);
        SCamera::runs = 0;
    }
    void TearDown() override { CImageWidget::SetCameraDialog(nullptr); }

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
    const SCase cases[] = {{1600, 1200, "640x480"}, {300, 600, "240x480"}, {320, 240, "640x480"}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.stored);
        SCamera::picture = Filled(c.width, c.height);
        CImageWidget field(nullptr, Folder(), CString(), CString("12.jpg"));
        field.imageClicked();
        EXPECT_EQ("12.jpg", std::string(field.fileName().c_str(0)));
        EXPECT_EQ(c.width, field.image().width());
        EXPECT_EQ(c.stored, JpegSize(temp.File("12.jpg")));
    }
}

TEST_F(ImageWidgetTest, NewPictureReplacesTheOldFile)
{
    Touch(temp.File("old.jpg"));
    CImageWidget field(nullptr, Folder(), CString("old.jpg"), CString("new.jpg"));
    field.setImage(Filled(10, 10));
    field.imageClicked();
    EXPECT_EQ(10, SCamera::shown.width());
    EXPECT_FALSE(PictureFileExists(temp.File("old.jpg")));
    EXPECT_EQ("640x480", JpegSize(temp.File("new.jpg")));
    EXPECT_EQ("new.jpg", std::string(field.fileName().c_str(0)));

    // The same name again: the file is overwritten.
    SCamera::picture = Filled(300, 600);
    field.imageClicked();
    EXPECT_EQ("240x480", JpegSize(temp.File("new.jpg")));
}

TEST_F(ImageWidgetTest, WithoutNewNameTheOldFileGoesAndNothingIsWritten)
{
    Touch(temp.File("old.jpg"));
    CImageWidget field(nullptr, Folder(), CString("old.jpg"), CString());
    field.imageClicked();
    EXPECT_FALSE(PictureFileExists(temp.File("old.jpg")));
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
    EXPECT_TRUE(field.image().isNull());
    EXPECT_EQ("old.jpg", std::string(field.fileName().c_str(0)));
}

TEST_F(ImageWidgetTest, EmptyPictureFromTheDialogKeepsTheShownOne)
{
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
    SCamera::picture = QImage();
    CImageWidget field(nullptr, Folder(), CString(), CString("12.jpg"));
    field.imageClicked();
    EXPECT_TRUE(Logged("Failed to write image to " + temp.Path() + "/12.jpg"));
    EXPECT_EQ("12.jpg", std::string(field.fileName().c_str(0)));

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
        EXPECT_FALSE(button->isHidden());
        button->click();
        EXPECT_EQ(1, SCamera::runs);
    }
    CLogCapture capture;
    CImageWidget::SetCameraDialog(nullptr);
    CImageWidget field(nullptr, Folder(), CString(), CString("12.jpg"));
    EXPECT_TRUE(field.findChild<QPushButton*>()->isHidden());
    EXPECT_EQ("CImageWidget", field.objectName().toStdString());
    EXPECT_EQ("Form", field.windowTitle().toStdString());
    field.imageClicked();
    EXPECT_EQ(1, SCamera::runs);
    EXPECT_FALSE(PictureFileExists(temp.File("12.jpg")));
    EXPECT_TRUE(Logged("No camera dialog"));
}

TEST(ImageLabelTest, ShowsThePictureScaledIntoAtLeast96By96)
{
    TestApp();
    CImage label;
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
