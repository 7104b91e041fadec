/*
 * Checks the barcode item against programs that know nothing of it: fc-scan lists what the
 * built-in font holds, and zbarimg reads back barcodes that were rendered to a PNG. Both go
 * through RunTool, so they must be installed for the tests to pass. The last test needs neither
 * and measures the chosen font size with Qt's own metrics. TestApp comes first in each test,
 * before fonts and items are used.
 */
#include "timing/printing/CCardBarcodeItem.h"
#include "tests/printing/PrintingTestKit.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextBlock>
#include <QTextLayout>

#include <set>

#include <gtest/gtest.h>

namespace
{

// The exit code and the error output are not looked at, so a tool that fails shows up as a text
// that differs from the expected one.
QString RunTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Also false when the program could not be started; the marker text then names it in the
    // failed comparison.
    if (!process.waitForFinished(60000))
        return QStringLiteral("<%1 did not finish>").arg(program);
    // Trimming drops the newline after the tool's output, but also blanks at either end of a
    // value, so the values under test have theirs inside.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The code points of fc-scan's charset text ("20 24-25 2a-2b ...").
std::set<int> CodePoints(const QString& charset)
{
    std::set<int> points;
    for (const QString& range : charset.split(QLatin1Char(' '), Qt::SkipEmptyParts))
    {
        // "24-25" gives 0x24 and 0x25; a lone "20" has the same first and last part, a range of
        // one.
        const QStringList ends = range.split(QLatin1Char('-'));
        const int from = ends.first().toInt(nullptr, 16);
        const int to = ends.last().toInt(nullptr, 16);
        for (int c = from; c <= to; ++c)
            points.insert(c);
    }
    return points;
}

// The barcode drawn in its box on a white image with a quiet zone around it, read back by zbarimg.
QString Scan(const QString& value, const QSizeF& box, const QTemporaryDir& dir)
{
    QGraphicsScene scene;
    // On the heap because the scene owns the item once it is added and deletes it.
    auto* item = new CCardBarcodeItem(5, QStringLiteral("1234"), nullptr);
    scene.addItem(item);
    item->setItemRect(QRectF(QPointF(0, 0), box));
    item->setItemText(value);
    const double margin = 60;
    const QImage image = Render(scene, QRectF(-margin, -margin, box.width() + 2 * margin, box.height() + 2 * margin));
    const QString path = dir.filePath(QStringLiteral("barcode.png"));
    image.save(path);
    return RunTool(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
}

} // namespace

TEST(CCardBarcodeItemTest, TheBuiltInFontIsFamilyCode39WithExactlyThe44CodePoints)
{
    TestApp();
    ASSERT_EQ(CCardBarcodeItem::registerFont(), QStringLiteral("code39"));
    QFile font(QStringLiteral(":/fonts/code39.ttf"));
    ASSERT_TRUE(font.open(QIODevice::ReadOnly));
    QTemporaryDir dir;
    // fc-scan is another process and can't open a Qt resource path, so it gets a copy on disk,
    // closed before the scan so that all bytes are written.
    QFile copy(dir.filePath(QStringLiteral("code39.ttf")));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(font.readAll());
    copy.close();
    const QString scanned = RunTool(QStringLiteral("fc-scan"),
                                {QStringLiteral("--format"), QStringLiteral("%{family}|%{style}|%{charset}"), copy.fileName()});
    const QStringList fields = scanned.split(QLatin1Char('|'));
    ASSERT_EQ(fields.size(), 3) << scanned.toStdString();
    EXPECT_EQ(fields[0], QStringLiteral("code39"));
    EXPECT_EQ(fields[1], QStringLiteral("Regular"));
    std::set<int> expected;
    for (char c : std::string("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ -.$/+%*"))
        expected.insert(c);
    // Ten digits, 26 letters and eight signs; a character typed twice above would vanish in the
    // set and be noticed here.
    ASSERT_EQ(expected.size(), 44u);
    EXPECT_EQ(CodePoints(fields[2]), expected) << fields[2].toStdString();
}

TEST(CCardBarcodeItemTest, DrawnBarcodesReadBackAsTheUpperCasedValue)
{
    TestApp();
    QTemporaryDir dir;
    struct Case
    {
        const char* value;
        // What the scanner returns: upper case, without the asterisks that frame the drawn symbol.
        const char* read;
    } values[] = {
        {"1234", "1234"},
        {"0123456789", "0123456789"},
        {"ABCDEFGHIJKLM", "ABCDEFGHIJKLM"},
        {"NOPQRSTUVWXYZ", "NOPQRSTUVWXYZ"},
        {"-. $/+%", "-. $/+%"},
        {"kart 17", "KART 17"},
        {"lw-2026.x", "LW-2026.X"},
    };
    // Boxes wide enough for the longest symbol (15 characters of 16 modules) to get more than
    // one pixel a module; a box where the fit is bound by the height, one by the width.
    const QSizeF boxes[] = {{450, 60}, {600, 120}, {900, 80}};
    for (const Case& c : values)
        for (const QSizeF& box : boxes)
            EXPECT_EQ(Scan(QString::fromUtf8(c.value), box, dir).toStdString(), c.read)
                << c.value << " in " << box.width() << " x " << box.height();
    // The designer's first barcode in the default box and a smaller one.
    for (const QSizeF& box : {QSizeF(300, 50), QSizeF(200, 40)})
        EXPECT_EQ(Scan(QStringLiteral("1234"), box, dir).toStdString(), "1234") << box.width();
}

TEST(CCardBarcodeItemTest, ABarcodeWithABlankStaysOnOneLineAndItsFitMeasuresThatLine)
{
    TestApp();
    CCardBarcodeItem item(5, QStringLiteral("1234"), nullptr);
    const QRectF box(0, 0, 300, 120);
    item.setItemRect(box);
    item.setItemText(QStringLiteral("AB CD EF"));
    QTextDocument* document = item.document();
    document->documentLayout(); // lays the text out
    const QTextLayout* layout = document->firstBlock().layout();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->lineCount(), 1);
    const QFontMetrics metrics(item.font());
    const int width = metrics.horizontalAdvance(item.toPlainText());
    // The fit leaves a tenth of the width free: at most 270 of 300.
    EXPECT_LE(width, 0.9 * box.width());
    // One pixel more must pass 270, so the chosen size is the largest that fits, not just one that
    // does.
    QFont larger = item.font();
    larger.setPixelSize(item.font().pixelSize() + 1);
    EXPECT_GT(QFontMetrics(larger).boundingRect(item.toPlainText()).width(), 0.9 * box.width());
}
