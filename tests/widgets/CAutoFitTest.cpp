/*
 * Checks the font fitter against Qt's own text measurement instead of fixed pixel sizes, so the
 * expectations do not depend on the font a machine uses for Arial. Label builds the widget, a fit
 * sets its font, and Fits measures the size that came out and the next one up. The other tests
 * cover input that leaves the font alone, repeated calls that are skipped, a fitter whose lock is
 * held, and text items. What is remembered for skipping is shared by the process, so a test that
 * needs a fit in any case passes true as the second argument.
 */
#include "common/widgets/CAutoFit.h"
#include "tests/widgets/QtApp.h"

#include <QFont>
#include <QFontMetrics>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QRect>

#include <memory>

#include <gtest/gtest.h>

namespace
{

// A fitter whose lock a test can hold, as a fit running elsewhere would.
class CBusyFit : public CAutoFit
{
public:
    using CAutoFit::CAutoFit;
    using CAutoFit::mutex;
};

// Whether the text at the pixel size keeps within the ratios of a label of w x h, measured as a
// label lays it out: left-aligned and word-wrapped in its rectangle.
bool Fits(const QFont& base, int size, int w, int h, double widthRatio, double heightRatio, const QString& text)
{
    QFont font = base;
    font.setPixelSize(size);
    // The rectangle sets the wrap width but does not clip: a word wider than w, or more lines than
    // h holds, gives a box larger than the rectangle, and so the comparison can fail.
    const QRect box = QFontMetrics(font).boundingRect(QRect(0, 0, w, h), Qt::AlignLeft | Qt::TextWordWrap, text);
    return box.width() <= w * widthRatio && box.height() <= h * heightRatio;
}

// The label is in no layout and is not shown, so resize alone decides the size the fitter sees.
std::unique_ptr<QLabel> Label(int w, int h, const QString& text)
{
    // Qt needs its application object before the first widget is constructed.
    TestApp();
    std::unique_ptr<QLabel> label(new QLabel(text));
    label->setFont(QFont(QStringLiteral("Arial")));
    label->resize(w, h);
    return label;
}

} // namespace

// A size passes as the largest when it fits and one pixel more does not. Two limits bound the
// search: 5 from below and the truncated height times ratio from above.
TEST(CAutoFitTest, FittedSizeIsTheLargestThatKeepsWithinTheRatios)
{
    struct Case
    {
        int w, h;
        double widthRatio, heightRatio;
        const char* text;
    } cases[] = {
        {400, 300, 0.98, 0.98, "12:34"},
        {300, 100, 0.98, 0.98, "Waiting data from server ..."},
        {600, 60, 0.9, 0.98, "Heat 3 - Junior class final"},
        {1000, 40, 0.98, 0.98, "8"},      // the start size fits at once
        {40, 30, 0.98, 0.98, "WWWWWWWW"}, // not even 5 fits: 5 stays
        {200, 400, 0.98, 0.5, "Two words"},
        {120, 120, 1.0, 1.0, ""},
    };
    for (const Case& c : cases)
    {
        const QString text = QString::fromUtf8(c.text);
        std::unique_ptr<QLabel> label = Label(c.w, c.h, text);
        // Forced, so that nothing remembered from an earlier label can spare this one.
        CAutoFit(c.widthRatio, c.heightRatio).fitFont(label.get(), true);
        // Truncated, not rounded: a height of 60 at 0.98 gives 58.8 and starts at 58.
        const int start = static_cast<int>(c.h * c.heightRatio);
        const int size = label->font().pixelSize();
        // Empty text has no letter to measure, so the result is held to the size a single X would
        // get.
        const QString measured = text.isEmpty() ? QStringLiteral("X") : text;
        ASSERT_GE(size, 5) << c.text;
        ASSERT_LE(size, start) << c.text;
        // Five is the floor and is kept even when the text overflows, so only a larger size has to
        // fit.
        if (size > 5)
        {
            EXPECT_TRUE(Fits(label->font(), size, c.w, c.h, c.widthRatio, c.heightRatio, measured)) << c.text;
        }
        // At the start size nothing larger is allowed, so one pixel more has to overflow only
        // below it.
        if (size < start)
        {
            EXPECT_FALSE(Fits(label->font(), size + 1, c.w, c.h, c.widthRatio, c.heightRatio, measured))
                << c.text << " at " << size + 1;
        }
    }
}

// The text cannot fit at these sizes, yet the start size is set as it is: 5 is where shrinking
// ends, not a minimum for small labels.
TEST(CAutoFitTest, StartSizeOfFiveOrLessIsSetUnmeasured)
{
    for (int h = 1; h <= 5; ++h)
    {
        std::unique_ptr<QLabel> label = Label(10, h, QStringLiteral("far too long to fit in ten pixels"));
        CAutoFit(1.0, 1.0).fitFont(label.get(), true);
        EXPECT_EQ(h, label->font().pixelSize()) << h;
    }
    // The height is above five but the start size is not: the limit applies to the product with
    // the ratio, not to the height.
    std::unique_ptr<QLabel> label = Label(10, 6, QStringLiteral("wide"));
    CAutoFit(1.0, 0.98).fitFont(label.get(), true); // trunc(5.88)
    EXPECT_EQ(5, label->font().pixelSize());
}

TEST(CAutoFitTest, NothingChangesWithoutALabelOrASizeInRange)
{
    // There is nothing to compare here; the call only has to return.
    CAutoFit(0.98, 0.98).fitFont(nullptr, true);
    struct Case
    {
        int w, h;
        // The start size is the truncated height times this ratio: 1 * 0.5 gives 0 and 5200 * 0.98
        // gives 5096, both out of range.
        double heightRatio;
    } cases[] = {
        {0, 50, 0.98},    // no width
        {50, 0, 0.98},    // no height
        {50, 1, 0.5},     // start size 0
        {50, 5200, 0.98}, // start size above 5000
        {50, 100, 0.0},   // the default fitter's ratios
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<QLabel> label = Label(c.w, c.h, QStringLiteral("12"));
        const QFont before = label->font();
        // Forced, so an unchanged font comes from the refused size and not from a skipped repeat.
        CAutoFit(0.98, c.heightRatio).fitFont(label.get(), true);
        EXPECT_EQ(before, label->font()) << c.w << " x " << c.h;
    }
    std::unique_ptr<QLabel> label = Label(50, 100, QStringLiteral("12"));
    const QFont before = label->font();
    CAutoFit().fitFont(label.get(), true);
    EXPECT_EQ(before, label->font());
}

TEST(CAutoFitTest, SameLabelSizeAndTextAreSkippedUnlessForced)
{
    std::unique_ptr<QLabel> label = Label(300, 100, QStringLiteral("12:34"));
    CAutoFit fit(0.98, 0.98);
    fit.fitFont(label.get(), false);
    const int fitted = label->font().pixelSize();
    // Seven pixels serves as a marker: it survives a skipped call and is overwritten by a real
    // fit. The font is not among the things compared, so setting it by hand does not cause a
    // refit.
    QFont marked = label->font();
    marked.setPixelSize(7);
    label->setFont(marked);

    fit.fitFont(label.get(), false);
    EXPECT_EQ(7, label->font().pixelSize()) << "unchanged label refitted";
    CAutoFit(0.98, 0.98).fitFont(label.get(), false); // the cache is the process's, not the fitter's
    EXPECT_EQ(7, label->font().pixelSize());
    fit.fitFont(label.get(), true);
    EXPECT_EQ(fitted, label->font().pixelSize()) << "forced";

    // The forced fit replaced the marker, so it is set again; otherwise a skipped call would also
    // leave a size other than 7.
    label->setFont(marked);
    label->setText(QStringLiteral("12:35"));
    fit.fitFont(label.get(), false);
    EXPECT_NE(7, label->font().pixelSize()) << "new text";

    // The last fit was for 12:35 at a width of 300, so one pixel of width is the only difference
    // left.
    label->setFont(marked);
    label->resize(301, 100);
    fit.fitFont(label.get(), false);
    EXPECT_NE(7, label->font().pixelSize()) << "new width";
}

// Size and text alone must not identify a label, or the second one would be skipped as a repeat of
// the first.
TEST(CAutoFitTest, TwoLabelsOfEqualSizeAndTextAreBothFitted)
{
    std::unique_ptr<QLabel> left = Label(320, 90, QStringLiteral("10:15"));
    std::unique_ptr<QLabel> right = Label(320, 90, QStringLiteral("10:15"));
    CAutoFit fit(0.98, 0.98);
    fit.fitFont(left.get(), false);
    fit.fitFont(right.get(), false);
    // A font that was never given a pixel size reports -1, so two unfitted labels would also be
    // equal; this rules that out.
    EXPECT_GT(left->font().pixelSize(), 5);
    EXPECT_EQ(left->font().pixelSize(), right->font().pixelSize());
}

TEST(CAutoFitTest, BusyFitterSkipsAndFitsAtTheNextCall)
{
    std::unique_ptr<QLabel> label = Label(300, 100, QStringLiteral("Connected"));
    const QFont before = label->font();
    CBusyFit fit(0.98, 0.98);
    fit.mutex.lock();
    // The lock is held by this same thread and the call still returns, so the fitter gives up on a
    // busy lock instead of waiting, even when forced.
    fit.fitFont(label.get(), true);
    EXPECT_EQ(before, label->font()) << "fitted while busy";
    fit.mutex.unlock();
    // The skipped pass fitted nothing, so the unforced call that follows is not spared.
    fit.fitFont(label.get(), false);
    EXPECT_NE(before, label->font());
    EXPECT_GT(label->font().pixelSize(), 5);
}

TEST(CAutoFitTest, TextItemFitsNineTenthsOfItsRectangle)
{
    TestApp();
    struct Case
    {
        double w, h;
        const char* text;
    } cases[] = {
        {300, 100, "Competitor name"},
        {150, 200, "Two lines of text"},
        {80.5, 40.7, "12:34:56"},
    };
    for (const Case& c : cases)
    {
        QGraphicsTextItem item(QString::fromUtf8(c.text));
        item.setFont(QFont(QStringLiteral("Arial")));
        const QRectF rect(0, 0, c.w, c.h);
        // The item is held to 0.9 of its rectangle although the fitter was built with 0.98.
        CAutoFit(0.98, 0.98).fitTextItem(&item, rect);
        const int size = item.font().pixelSize();
        const auto fits = [&](int pixels)
        {
            QFont font = item.font();
            font.setPixelSize(pixels);
            // Wrapping uses whole pixels while the limits keep the fraction: 80.5 wraps at 80 but
            // allows a width of 72.45.
            const QRect box = QFontMetrics(font).boundingRect(QRect(0, 0, int(c.w), int(c.h)),
                                                              Qt::AlignCenter | Qt::TextWordWrap, item.toPlainText());
            return box.width() <= 0.9 * c.w && box.height() <= 0.9 * c.h;
        };
        ASSERT_GT(size, 5) << c.text;
        EXPECT_TRUE(fits(size)) << c.text;
        // The start size is the truncated height, 40 for 40.7, and nothing above it is allowed.
        if (size < int(c.h))
        {
            EXPECT_FALSE(fits(size + 1)) << c.text;
        }
    }
    QGraphicsTextItem small(QStringLiteral("far too long"));
    // A default fitter leaves labels alone but does set a text item, whose size comes from the
    // rectangle: 4.8 truncates to 4, set although the text is too long.
    CAutoFit().fitTextItem(&small, QRectF(0, 0, 10, 4.8));
    EXPECT_EQ(4, small.font().pixelSize());
}
