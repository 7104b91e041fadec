/*
 * Checks autoCrop and textToPixmap against readers that share no code with them: PIL's box of the
 * ink, Tesseract's reading of the text and Qt's font metrics. Pictures are drawn in memory, saved
 * as PNG in a temporary folder, measured or read by an outside program, and the answer is compared
 * with what the tested function returned. Ink means any pixel that is not opaque black, so the
 * cropping cases all start from an opaque black background.
 */
#include "display/TextPicture.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/display/OcrTestKit.h"
#include "tests/widgets/PictureKit.h"
#include "tests/widgets/QtApp.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{

// With any false the four edges mean nothing. The exclusive right and bottom make the width right
// - left, while the span the crop rule looks at is one less.
struct SBox
{
    bool any = false;
    int left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive
};

// PIL's box of the pixels that are not (0, 0, 0, 255), one per file.
std::vector<SBox> PilInkBoxes(const std::vector<std::string>& files)
{
    // One Python process measures all the files. Its lines come in the order of the arguments,
    // which is what lets a caller pair boxes[i] with files[i].
    std::string command = "/usr/bin/python3 " + ShellQuote(std::string(LW_TEST_DATA_DIR) + "/ink_box.py");
    for (const std::string& file : files)
        command += " " + ShellQuote(file);
    // Error output is merged in, so a Python failure arrives as lines that do not parse and shows
    // up in the test's message.
    std::istringstream lines(RunCommand(command + " 2>&1"));
    std::vector<SBox> boxes;
    std::string line;
    while (std::getline(lines, line))
    {
        SBox box;
        if (line != "none")
        {
            std::istringstream values(line);
            box.any = static_cast<bool>(values >> box.left >> box.top >> box.right >> box.bottom);
            if (!box.any)
                ADD_FAILURE() << "PIL said: " << line;
        }
        // Pushed even after a line that did not parse, so that later boxes keep their index.
        boxes.push_back(box);
    }
    return boxes;
}

QImage Black(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(QColor(0, 0, 0, 255));
    return image;
}

// The image is taken by value, so the caller's picture stays as it was. Source mode replaces the
// pixels outright, alpha included, instead of blending.
QImage WithInk(QImage image, const QRect& rect, QColor color = Qt::white)
{
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect, color);
    return image;
}

// The uncropped white-on-black picture textToPixmap starts from.
QImage Uncropped(const QString& text, int pixelSize)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    font.setWeight(75);
    // The 200 by 200 rectangle does not limit the result: without a wrap flag the text stays on
    // one line and its bounds may be larger.
    const QRect bounds = QFontMetrics(font).boundingRect(QRect(0, 0, 200, 200), Qt::AlignLeft, text);
    QImage image = Black(bounds.width(), bounds.height());
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

// The size textToPixmap must give when it crops nothing. Font, weight and flags have to match the
// ones it draws with, or the comparisons fail for a reason unrelated to cropping.
QSize BoundingSize(const QString& text, int pixelSize, bool bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    font.setWeight(bold ? 75 : 50);
    return QFontMetrics(font).boundingRect(QRect(0, 0, 200, 200), Qt::AlignLeft, text).size();
}

} // namespace

TEST(TextPictureTest, AutoCropCutsToPilsInkBoxWhereTheEighthRuleAllows)
{
    TestApp();
    QImage alpha = Black(90, 60);
    // These two pixels differ from the background in alpha alone and are the opposite corners of
    // the expected box, x 7 to 70 and y 5 to 50.
    alpha.setPixelColor(7, 5, QColor(0, 0, 0, 254));
    alpha.setPixelColor(70, 50, QColor(0, 0, 0, 254));
    QImage transparent(40, 30, QImage::Format_ARGB32);
    // Transparent black is not opaque black, so every pixel is ink: the box is the whole picture,
    // and the case counts as cropped although its size stays 40 by 30.
    transparent.fill(Qt::transparent);
    struct Case
    {
        const char* name;
        QImage image;
    } cases[] = {
        {"block", WithInk(Black(100, 50), QRect(10, 5, 51, 36))},
        {"single column", WithInk(Black(100, 50), QRect(30, 5, 1, 36))},
        {"single row", WithInk(Black(100, 50), QRect(10, 20, 60, 1))},
        {"narrower than w / 8", WithInk(Black(80, 50), QRect(3, 5, 10, 30))},  // spans 9 < 10
        {"exactly w / 8 wide", WithInk(Black(80, 50), QRect(3, 5, 11, 30))},   // spans 10
        {"lower than h / 8", WithInk(Black(80, 50), QRect(3, 5, 40, 6))},      // spans 5 < 6
        {"no ink", Black(64, 32)},
        {"alpha 254 is ink", alpha},
        {"dark grey is ink", WithInk(Black(50, 50), QRect(5, 5, 30, 30), QColor(0, 0, 1))},
        {"all transparent", transparent},
        {"corner to corner", WithInk(WithInk(Black(33, 17), QRect(0, 0, 1, 1)), QRect(32, 16, 1, 1))},
        {"clock text", Uncropped(QStringLiteral("12:34"), 100)},
        {"small clock text", Uncropped(QStringLiteral("9:05"), 12)},
    };
    CTempFolder folder;
    std::vector<std::string> files;
    for (const Case& c : cases)
    {
        files.push_back(folder.File(std::to_string(files.size()) + ".png"));
        ASSERT_TRUE(c.image.save(QString::fromStdString(files.back()), "PNG")) << c.name;
    }
    const std::vector<SBox> boxes = PilInkBoxes(files);
    // The loop below reads both lists by one index, so a missing or extra line must stop the test
    // here.
    ASSERT_EQ(files.size(), boxes.size());
    int cropped = 0, kept = 0;
    for (size_t i = 0; i < files.size(); ++i)
    {
        const Case& c = cases[i];
        const SBox& box = boxes[i];
        QImage image = c.image;
        autoCrop(image);
        EXPECT_EQ(c.image.format(), image.format()) << c.name;
        const int w = c.image.width(), h = c.image.height();
        // The division is whole-number. The block case has its ink at x 10 to 60 and y 5 to 40:
        // spans 50 >= 100 / 8 = 12 and 35 >= 50 / 8 = 6, so it is cut to 51 by 36. For a side
        // under 8 pixels the eighth is 0, and then only the inequality tests refuse a single row
        // or column.
        const bool allowed = box.any && box.right - 1 != box.left && box.bottom - 1 != box.top &&
                             box.right - 1 - box.left >= w / 8 && box.bottom - 1 - box.top >= h / 8;
        if (!allowed)
        {
            ++kept;
            EXPECT_TRUE(picture::SamePicture(c.image, image)) << c.name;
            continue;
        }
        ++cropped;
        const QRect rect(box.left, box.top, box.right - box.left, box.bottom - box.top);
        EXPECT_TRUE(picture::SamePicture(c.image.copy(rect), image)) << c.name;
    }
    // Fixed totals show that both branches really ran; a new case above must be added to one of
    // them.
    EXPECT_EQ(5, kept);
    EXPECT_EQ(8, cropped);
}

TEST(TextPictureTest, AutoCropReadsEveryImageFormat)
{
    TestApp();
    // The spans 19 and 14 pass the eighths 7 and 5, so every format must be cropped, and cropping
    // must not convert it.
    const QImage argb = WithInk(Black(60, 40), QRect(10, 10, 20, 15));
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888,
                                  QImage::Format_Grayscale8, QImage::Format_Indexed8})
    {
        QImage image = argb.convertToFormat(format);
        autoCrop(image);
        EXPECT_EQ(QSize(20, 15), image.size()) << format;
        EXPECT_EQ(format, image.format()) << format;
    }
}

TEST(TextPictureTest, InvertedTextIsCutToItsInk)
{
    TestApp();
    for (int size : {20, 100, 300})
    {
        const QImage picture = textToPixmap(QStringLiteral("12:34"), size, true, true).toImage();
        const QSize full = BoundingSize(QStringLiteral("12:34"), size, true);
        // Strictly smaller both ways: an uncropped picture would have exactly the bounding size.
        EXPECT_LT(picture.width(), full.width()) << size;
        EXPECT_LT(picture.height(), full.height()) << size;
        CTempFolder folder;
        const std::string file = folder.File("clock.png");
        ASSERT_TRUE(picture.save(QString::fromStdString(file), "PNG"));
        const std::vector<SBox> boxes = PilInkBoxes({file});
        ASSERT_EQ(1u, boxes.size());
        // Every edge of the picture touches ink, anti-aliased edge pixels included.
        EXPECT_TRUE(boxes[0].any);
        EXPECT_EQ(0, boxes[0].left) << size;
        EXPECT_EQ(0, boxes[0].top) << size;
        EXPECT_EQ(picture.width(), boxes[0].right) << size;
        EXPECT_EQ(picture.height(), boxes[0].bottom) << size;
    }
}

TEST(TextPictureTest, BlackOnWhiteKeepsTheBoundingRectangleSize)
{
    TestApp();
    struct Case
    {
        const char* text;
        int size;
        bool bold;
    } cases[] = {{"12:34", 100, true}, {"Anna Virtanen", 40, false}, {"+1 lap", 17, true}};
    for (const Case& c : cases)
    {
        const QString text = QString::fromUtf8(c.text);
        // Not inverted, the text is black on white and is not cropped, hence the full bounding
        // size.
        const QImage picture = textToPixmap(text, c.size, c.bold, false).toImage();
        EXPECT_EQ(BoundingSize(text, c.size, c.bold), picture.size()) << c.text;
        EXPECT_EQ(QColor(Qt::white), picture.pixelColor(0, 0)) << c.text;
    }
}

TEST(TextPictureTest, ThinInkIsLeftUncropped)
{
    TestApp();
    // A dash's ink is lower than an eighth of the line.
    const QImage picture = textToPixmap(QStringLiteral("-"), 100, true, true).toImage();
    // One side failing the rule is enough to leave both uncut, so the width stays whole too.
    EXPECT_EQ(BoundingSize(QStringLiteral("-"), 100, true), picture.size());
}

TEST(TextPictureTest, EmptyTextOrNoSizeGivesOnePixelOfTheBackground)
{
    TestApp();
    struct Case
    {
        const char* text;
        int size;
        bool bold, inverted;
    } cases[] = {
        {"", 100, true, true},     {"", 100, false, false}, {"12:34", 0, true, true},
        {"12:34", 0, false, false}, {"", 0, true, false},    {"12:34", -4, false, true},
    };
    for (const Case& c : cases)
    {
        const QImage picture = textToPixmap(QString::fromUtf8(c.text), c.size, c.bold, c.inverted).toImage();
        // Asserted before the pixel is read, since a null picture has no pixel at (0, 0).
        ASSERT_EQ(QSize(1, 1), picture.size()) << c.text << " " << c.size;
        EXPECT_EQ(c.inverted ? QColor(Qt::black) : QColor(Qt::white), picture.pixelColor(0, 0))
            << c.text << " " << c.size << (c.inverted ? " inverted" : "");
    }
}

TEST(TextPictureTest, TesseractReadsTheClockTextBack)
{
    // The macro skips by returning, so it has to stand in the test body itself.
    LW_REQUIRE_OCR();
    TestApp();
    for (bool inverted : {true, false})
    {
        const QImage picture = textToPixmap(QStringLiteral("12:34"), 100, true, inverted).toImage();
        // Kept in the build folder to be looked at; the result of saving is not checked. The two
        // names keep the second picture from replacing the first.
        picture.save(QString::fromLatin1(LW_TEST_BINARY_DIR) + "/TextPictureTest-clock-" +
                     (inverted ? "inverted" : "plain") + ".png");
        EXPECT_EQ("12:34", ocr::ReadLine(picture)) << (inverted ? "inverted" : "black on white");
    }
    // Small, lighter text, which ReadLine enlarges first: a picture 30 pixels high would be scaled
    // by 6000 / 30 = 200 percent.
    EXPECT_EQ("09:58", ocr::ReadLine(textToPixmap(QStringLiteral("09:58"), 40, false, true).toImage()));
}
