// The designed page header and footer: the print fields a layout can show, the designers built
// for a print, and the header and footer images they give the printed pages, read back by
// poppler's tools and zbar.
#include "tests/timing/LayoutTestKit.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QTextDocument>
#include <QTranslator>

#include <stdlib.h>
#include <time.h>

#include <memory>

using namespace layoutkit;
using namespace printkit;

namespace
{

// Fixture for prints that use saved header and footer layouts. The print folder is set so that a
// PDF print finds its folder without asking, and the organizer is a marker word, so a test can
// tell a header printed as text (the word comes out of the PDF's text) from one printed as an
// image (it does not).
class CPrintHelperLayoutTest : public CPrintTest
{
protected:
    void SetUp() override
    {
        // The settings are written on top of the base set-up, so they hold for the whole test
        // unless the test sets them again.
        CPrintTest::SetUp();
        setSetting("printFolder", printFolder);
        setSetting("organizerName", "ORGWORD");
    }

    // Gives the path of the single PDF in the print folder. A missing PDF fails the count and
    // gives an empty path instead of an index past the end; with several, the count fails and the
    // first is used.
    QString Only()
    {
        const QStringList pdfs = Pdfs();
        EXPECT_EQ(1, pdfs.size());
        return pdfs.isEmpty() ? QString() : pdfs[0];
    }

    // The layout's own image, as the print slot takes it.
    QSize LayoutImageSize(const QString& userPath)
    {
        // A fresh helper opens the layout from the user folder with the fixture's state, so the
        // measured image is made from the file that the print under test reads.
        CPrintHelper helper(nullptr, nullptr, &state, QString(), "T", QString(), QString());
        std::unique_ptr<CCardEditor> designer(helper.createLayoutEditor(userPath, false));
        // With no designer the size is the invalid QSize of -1 by -1, so a caller that scales it
        // should check isValid first.
        return designer ? designer->renderToImage().size() : QSize();
    }

    // Helpers get this by address, so a test fills it before the call that reads it, and it has to
    // outlive them; as a fixture member it does.
    CRaceState state;
    // Held for the whole test, so dialogs run by a designer are answered and counted in dialogsRun
    // instead of waiting for a user.
    SLayoutAnswers answers;
};

// The height of an image of the size scaled to the width, aspect kept.
int ScaledHeight(const QSize& size, int width)
{
    // The height is turned into a double before the division, so nothing is cut off before qRound.
    // A 100 by 20 image scaled to width 250 gives 20.0 * 250 / 100 = 50. The size's width must not
    // be zero.
    return qRound(double(size.height()) * width / size.width());
}

// The keys in the order printInputFields must give them. Index i here belongs to index i of
// kLabels, so a new field goes into both arrays at the same place, and the literal 21 and the
// indexes 13 and 14 in the tests move with it.
const char* const kKeys[] = {"title",    "subTitle1", "subTitle2",   "organization", "contactPerson", "country",
                             "email",    "phone",     "date",        "time",         "datetime",      "runName",
                             "runType",  "group",     "heat",        "duration",     "dtype",         "trackName",
                             "trackLength", "startTime", "stopTime"};
// What the user reads for each key. The words differ from the keys in places: "heat" at index 14
// is shown as "Subgroup", beside "Group" at 13.
const char* const kLabels[] = {"Title",         "SubTitle #1", "SubTitle #2", "Organization",  "Contact person",
                               "Country code",  "Contact email", "Contact phone", "Date",       "Time",
                               "Date + Time",   "Run name",    "Run type",    "Group",         "Subgroup",
                               "Duration",      "Duration type", "Track name", "Track length", "Start time",
                               "Stop time"};

// Translates one word in one context, so a label looked up in another context would stay English
// and fail the test.
class CHelperTranslator : public QTranslator
{
public:
    // A QTranslator with no loaded file counts as empty. This one makes its text in code, so it
    // has to say that it is not.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        // Wrapping the pointers in QByteArray compares the characters, not the addresses.
        if (QByteArray(context) == "CPrintHelper" && QByteArray(source) == "Subgroup")
            return QStringLiteral("Alaryhmä");
        // A null string tells Qt that this translator has no text for the source, and the lookup
        // ends with the source itself. That is why "Group" stays "Group".
        return QString();
    }
};

} // namespace

TEST_F(CPrintHelperLayoutTest, LabelsAreTranslatedInThePrintHelpersContext)
{
    CHelperTranslator translator;
    // The labels are translated when printInputFields runs, so the translator must be installed
    // before that call. They are plain strings afterwards and keep the translation once it is
    // removed.
    QCoreApplication::installTranslator(&translator);
    CPrintHelper helper(nullptr, nullptr, &state, QString(), "Results", QString(), QString());
    QStringList keys, labels;
    QMap<QString, QString> values;
    helper.printInputFields(keys, labels, values);
    QCoreApplication::removeTranslator(&translator);
    // A hard stop, because the next lines index both lists at 13 and 14.
    ASSERT_EQ(21, labels.size());
    EXPECT_EQ("heat", keys[14]);
    EXPECT_EQ(QStringLiteral("Alaryhmä"), labels[14]);
    EXPECT_EQ("Group", labels[13]);
}

TEST_F(CPrintHelperLayoutTest, InputFieldsAreTheTwentyOneKeysAndLabelsInTheSelectorOrder)
{
    CPrintHelper helper(nullptr, nullptr, &state, QString(), "Results", QString(), QString());
    QStringList keys, labels;
    QMap<QString, QString> values;
    helper.printInputFields(keys, labels, values);
    QStringList wantedKeys, wantedLabels;
    for (const char* key : kKeys)
        wantedKeys << key;
    for (const char* label : kLabels)
        wantedLabels << label;
    EXPECT_EQ(wantedKeys, keys);
    EXPECT_EQ(wantedLabels, labels);
    // The map keeps one value per key, so a key entered twice in place of another would leave
    // fewer than 21 entries.
    EXPECT_EQ(21, values.size());

    // The designer's field selector holds them in the same order, each key as its item's data.
    std::unique_ptr<CCardEditor> designer(helper.createLayoutEditor("settings/header.lay", true));
    // No header layout has been saved in this test, so the true flag is what yields a designer
    // here; with false the result would be null.
    ASSERT_NE(nullptr, designer);
    auto* selector = designer->findChild<QComboBox*>("properties_inputField");
    ASSERT_EQ(21, selector->count());
    for (int i = 0; i < 21; ++i)
    {
        EXPECT_EQ(wantedLabels[i], selector->itemText(i));
        EXPECT_EQ(wantedKeys[i], selector->itemData(i).toString());
    }
}

TEST_F(CPrintHelperLayoutTest, EmptyValuesAreOneBlankAndTheRunFillsTheRest)
{
    {
        CRaceState empty;
        CPrintHelper helper(nullptr, nullptr, &empty, QString(), QString(), QString(), QString());
        // The fixture set an organizer, so it is cleared to make that field empty too. This
        // happens after the helper is built, which requires the setting to be read when the fields
        // are filled and not in the constructor.
        setSetting("organizerName", QString());
        QStringList keys, labels;
        QMap<QString, QString> values;
        helper.printInputFields(keys, labels, values);
        // Sixteen of the 21 keys. The three that show the current date and time always have a
        // value, and the start and stop times have their own test. A key missing from the map
        // would read as an empty string and fail against the single blank.
        for (const char* key : {"title", "subTitle1", "subTitle2", "organization", "contactPerson", "country",
                                "email", "phone", "runName", "runType", "group", "heat", "duration", "dtype",
                                "trackName", "trackLength"})
            EXPECT_EQ(" ", values.value(key)) << key;
    }
    setSetting("organizerName", "Kart Club");
    setSetting("organizerEmail", "club@example.org");
    state.name = CString("Cup");
    state.runType.name = CString("Sprint");
    state.group = CString("Juniors");
    state.heat = CString("B");
    state.track = CString("Ring");
    state.length = CString("1200");
    CPrintHelper helper(nullptr, nullptr, &state, QString(), "Results", "Lap times", QString());
    QStringList keys, labels;
    QMap<QString, QString> values;
    helper.printInputFields(keys, labels, values);
    // The designer's title fields must be the very lines that the built-in header uses, so they
    // are compared with the helper's own methods and not with literals.
    EXPECT_EQ(helper.titleLine(), values["title"]);
    EXPECT_EQ(helper.subTitle1Line(), values["subTitle1"]);
    EXPECT_EQ(helper.subTitle2Line(), values["subTitle2"]);
    EXPECT_EQ("Kart Club", values["organization"]);
    EXPECT_EQ("club@example.org", values["email"]);
    // The race state keeps no contact person, country or phone.
    EXPECT_EQ(" ", values["contactPerson"]);
    EXPECT_EQ(" ", values["country"]);
    EXPECT_EQ(" ", values["phone"]);
    EXPECT_EQ("Cup", values["runName"]);
    EXPECT_EQ("Sprint", values["runType"]);
    EXPECT_EQ("Juniors", values["group"]);
    EXPECT_EQ("B", values["heat"]);
    EXPECT_EQ("Ring", values["trackName"]);
    EXPECT_EQ("1200", values["trackLength"]);
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d$").match(values["date"]).hasMatch()) << values["date"].toStdString();
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(values["time"]).hasMatch());
    // The first ten characters of the combined field are the date, as in "2026-05-01".
    EXPECT_EQ(values["date"], values["datetime"].left(10));
}

TEST_F(CPrintHelperLayoutTest, DurationAndItsTypeAreBlankForDurationZeroOrAnUnknownType)
{
    // A duration of 0 blanks both fields even when the type is known, as in {0, 1}. Types 0 to 3
    // have a text; 4 and -1 lie just outside that range at either end and blank the type while the
    // duration stays.
    const struct
    {
        unsigned duration;
        int type;
        const char* text;
        const char* typeText;
    } cases[] = {
        {0, 0, " ", " "},  {0, 1, " ", " "},     {10, 0, "10", "Minutes"}, {12, 1, "12", "Laps"},
        {8, 2, "8", "Minutes plus one lap"}, {9, 3, "9", "Minutes plus two laps"}, {7, 4, "7", " "},
        {7, -1, "7", " "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.duration) + "/" + std::to_string(c.type));
        state.runType.defaultValue = c.duration;
        state.runType.durationType = c.type;
        CPrintHelper helper(nullptr, nullptr, &state, QString(), "T", QString(), QString());
        QStringList keys, labels;
        QMap<QString, QString> values;
        helper.printInputFields(keys, labels, values);
        EXPECT_EQ(c.text, values["duration"]);
        EXPECT_EQ(c.typeText, values["dtype"]);
    }
}

TEST_F(CPrintHelperLayoutTest, StartAndStopTimesAreLocalClockTimes)
{
    // A zone 5 h 45 min off UTC: a UTC clock time cannot pass for the local one.
    const char* kept = getenv("TZ");
    // The text is copied because the pointer from getenv may no longer hold the old value after
    // setenv.
    const std::string old = kept ? kept : "";
    setenv("TZ", "Asia/Kathmandu", 1);
    // Makes the C library take up the changed TZ before any local time is worked out.
    tzset();
    // 13:04:05 in this zone is 07:19:05 in UTC, so hours and minutes would both be wrong if the
    // field were formatted as UTC.
    const CDateTime start(2026, 5, 1, 13, 4, 5, 0, true);
    const CDateTime stop(2026, 5, 1, 13, 19, 59, 0, true);
    state.startTime = static_cast<unsigned long long>(start.ToEpochMs());
    state.stopTime = static_cast<unsigned long long>(stop.ToEpochMs());
    CPrintHelper helper(nullptr, nullptr, &state, QString(), "T", QString(), QString());
    QStringList keys, labels;
    QMap<QString, QString> values;
    helper.printInputFields(keys, labels, values);
    // TZ goes back once the strings are made, so later tests in the process keep their zone. A
    // variable that was unset is unset again, since an empty TZ is not the same as none: it is
    // read as UTC.
    if (kept)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_EQ("13:04:05", values["startTime"]);
    EXPECT_EQ("13:19:59", values["stopTime"]);
}

TEST_F(CPrintHelperLayoutTest, MissingOrUnreadableLayoutGivesNoDesignerUnlessAnEmptyOneIsAskedFor)
{
    CPrintHelper helper(nullptr, nullptr, &state, QString(), "T", QString(), QString());
    EXPECT_EQ(nullptr, helper.createLayoutEditor("settings/header.lay", false));
    // The second way to have no layout: the file exists but its content cannot be read as one.
    // Both ways must give null when no empty designer is asked for.
    QFile bad(userFolderPath(QString("settings/header.lay")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("no layout here\n");
    bad.close();
    EXPECT_EQ(nullptr, helper.createLayoutEditor("settings/header.lay", false));
    std::unique_ptr<CCardEditor> empty(helper.createLayoutEditor("settings/footer.lay", true));
    ASSERT_NE(nullptr, empty);
    // With no Qt parent the caller is the sole owner, which is why the tests hold the result in a
    // unique_ptr.
    EXPECT_EQ(nullptr, empty->parent());
    EXPECT_FALSE(empty->isVisible());
    EXPECT_TRUE(empty->items().isEmpty());
    EXPECT_EQ(1, empty->layoutIndex());
    EXPECT_EQ(0, empty->orientation());
    EXPECT_EQ(userFolderPath(QString("pictures")), empty->imageFolder());
}

TEST_F(CPrintHelperLayoutTest, DesignersForPrintingNeverOpenTheCamera)
{
    // A photo item bound to the run name: with the camera on, filling it would run the dialog.
    SaveLayout("settings/header.lay", [](CCardEditor& designer) {
        // The click adds the photo item, which is then the last one in the list. An ASSERT in here
        // leaves the lambda and not the test, and needs it to return void.
        designer.findChild<QPushButton*>("camera")->click();
        ASSERT_FALSE(designer.items().isEmpty());
        auto* photo = dynamic_cast<CEditorItem*>(designer.items().last());
        ASSERT_NE(nullptr, photo);
        ASSERT_EQ(3, photo->kind);
        photo->inputParameter = true;
        photo->inputField = "runName";
    });
    state.name = CString("Cup");
    CPrintHelper helper(nullptr, nullptr, &state, QString(), "T", QString(), QString());
    std::unique_ptr<CCardEditor> designer(helper.createLayoutEditor("settings/header.lay", false));
    ASSERT_NE(nullptr, designer);
    // Opening the layout fills the bound item with "Cup" from the state. A camera dialog started
    // by that would have been counted.
    EXPECT_EQ(0, answers.dialogsRun);
}

TEST_F(CPrintHelperLayoutTest, StackedImagesLieTopAboveBottomOnATransparentGround)
{
    QPixmap top(100, 20);
    top.fill(Qt::red);
    QPixmap bottom(80, 30);
    bottom.fill(Qt::blue);
    const QImage stacked = CPrintHelper::stackImages(top, bottom).toImage();
    // The width is the larger of 100 and 80, the height the sum of 20 and 30. The pixels below are
    // the corners on either side of the seam: row 19 is the last of the top image, row 20 the
    // first of the bottom one, and columns 80 to 99 beside the bottom one stay transparent.
    ASSERT_EQ(QSize(100, 50), stacked.size());
    EXPECT_EQ(QColor(Qt::red).rgba(), stacked.pixel(99, 19));
    EXPECT_EQ(QColor(Qt::blue).rgba(), stacked.pixel(0, 20));
    EXPECT_EQ(QColor(Qt::blue).rgba(), stacked.pixel(79, 49));
    EXPECT_EQ(0, qAlpha(stacked.pixel(80, 20)));
    EXPECT_EQ(0, qAlpha(stacked.pixel(99, 49)));
}

TEST_F(CPrintHelperLayoutTest, FooterLayoutStandsAboveTheBuiltInFooterAndTheHeaderBecomesAnImage)
{
    SaveLayout("settings/footer.lay", [this](CCardEditor& designer) { AddText(designer, answers, "FOOTWORD"); });
    CPrintHelper helper(nullptr, nullptr, &state, QString(), "RESULTWORD", QString(), QString());
    ASSERT_TRUE(helper.printDocument(false, false, false, true, 10, "<p>BODYTEXT</p>!!PAGE_BREAK!!<p>BODYTEXT</p>"));
    const QString pdf = Only();
    ASSERT_EQ(2, PdfPages(pdf));
    // The expected sizes come from the helper that printed, after the print, so they are rendered
    // with the same printer set-up as the page images.
    const QPixmap builtInFooter = helper.renderHtml(helper.footerHtml());
    const int width = builtInFooter.width();
    const int headerHeight = helper.renderHtml(helper.headerHtml()).height();
    // The footer image is the layout scaled to the built-in footer's width, with the built-in
    // footer stacked below it.
    const int footerHeight = ScaledHeight(LayoutImageSize("settings/footer.lay"), width) + builtInFooter.height();
    for (int page = 1; page <= 2; ++page)
    {
        const QString text = PdfPageText(pdf, page);
        EXPECT_TRUE(text.contains("BODYTEXT")) << text.toStdString();
        // Words of the built-in header and of the footer layout. Both parts reach the page as
        // images, so none of these words may come out as text, while the body still does.
        for (const char* word : {"ORGWORD", "RESULTWORD", "Printed", "FOOTWORD"})
            EXPECT_FALSE(text.contains(word)) << word;
    }
    const std::vector<SPdfImage> images = PdfImages(pdf);
    ASSERT_EQ(4u, images.size());
    for (size_t i = 0; i < images.size(); ++i)
    {
        SCOPED_TRACE(i);
        // The images are listed page by page, two to a page: indexes 0 and 1 lie on page 1, 2 and
        // 3 on page 2.
        EXPECT_EQ(int(i / 2) + 1, images[i].page);
        EXPECT_EQ(width, images[i].width);
        // Header and footer are told apart by height, so their order within a page does not
        // matter. One pixel is allowed for the rounding of the scaled layout.
        if (images[i].height != headerHeight)
        {
            EXPECT_NEAR(footerHeight, images[i].height, 1);
        }
    }
    // One header and one footer on each page.
    for (int page = 1; page <= 2; ++page)
    {
        int headers = 0;
        // The comparison adds 1 or 0. Since an image that is not as tall as the header has passed
        // as a footer above, one header among a page's two images leaves one footer.
        for (const SPdfImage& image : images)
            headers += image.page == page && image.height == headerHeight;
        EXPECT_EQ(1, headers) << page;
    }
}

TEST_F(CPrintHelperLayoutTest, HeaderLayoutIsScaledToTheBuiltInFooterWidthAboveTheBuiltInFooter)
{
    SaveLayout("settings/header.lay", [this](CCardEditor& designer) { AddText(designer, answers, "HEADWORD"); });
    CPrintHelper helper(nullptr, nullptr, &state, QString(), "RESULTWORD", QString(), QString());
    ASSERT_TRUE(helper.printDocument(false, false, false, true, 10, "<p>BODYTEXT</p>"));
    const QString pdf = Only();
    const QPixmap builtInFooter = helper.renderHtml(helper.footerHtml());
    const int width = builtInFooter.width();
    const QSize layout = LayoutImageSize("settings/header.lay");
    // An invalid size would still give ScaledHeight a number, so the missing layout is caught here
    // first.
    ASSERT_TRUE(layout.isValid());
    const QString text = PdfPageText(pdf, 1);
    EXPECT_TRUE(text.contains("BODYTEXT"));
    EXPECT_FALSE(text.contains("HEADWORD"));
    EXPECT_FALSE(text.contains("ORGWORD"));
    const std::vector<SPdfImage> images = PdfImages(pdf);
    ASSERT_EQ(2u, images.size());
    // Here the order is part of the check: the header layout's image comes first, and the built-in
    // footer follows at its own height because no footer layout is saved.
    EXPECT_EQ(width, images[0].width);
    EXPECT_NEAR(ScaledHeight(layout, width), images[0].height, 1);
    EXPECT_EQ(width, images[1].width);
    EXPECT_EQ(builtInFooter.height(), images[1].height);
}

TEST_F(CPrintHelperLayoutTest, HeaderBarcodeBoundToTheRunNameReadsItInUpperCase)
{
    SaveLayout("settings/header.lay", [](CCardEditor& designer) {
        CEditorItem* barcode = AddBarcode(designer);
        ASSERT_NE(nullptr, barcode);
        barcode->inputParameter = true;
        barcode->inputField = "runName";
    });
    state.name = CString("Cup7");
    CPrintHelper helper(nullptr, nullptr, &state, QString(), "T", QString(), QString());
    ASSERT_TRUE(helper.printDocument(false, false, false, true, 10, "<p>BODYTEXT</p>"));
    const QString pdf = Only();
    const QString png = root.path() + "/page";
    // Starts at a failure value, so a code that was not filled in cannot pass for success.
    int code = -1;
    // With -singlefile the tool adds just ".png" to the name and no page number, which is the path
    // given to zbarimg below.
    RunTool("pdftoppm", {"-r", "300", "-png", "-f", "1", "-l", "1", "-singlefile", pdf, png}, &code);
    ASSERT_EQ(0, code);
    const std::string read = RunTool("zbarimg", {"-q", "--raw", png + ".png"}, &code);
    EXPECT_EQ(0, code);
    // The raw output is the bare data with a line end. The run name "Cup7" has to come out as
    // "CUP7".
    EXPECT_EQ("CUP7\n", read);
}

namespace
{
// A preview that repaints, lets the test change the files, and repaints again.
struct SRepaintBetween : SLayoutAnswers
{
    // Both repaints run within one preview, so a helper that chose its page printer once, when the
    // preview opened, would be caught. The documents are counted after each repaint because they
    // stay children of the helper and add up.
    void printPreview(QDialog*, const std::function<void()>& repaint) override
    {
        repaint();
        documentsAfter.push_back(helper->findChildren<QTextDocument*>().size());
        between();
        repaint();
        documentsAfter.push_back(helper->findChildren<QTextDocument*>().size());
    }
    // This and the function below must be set before the print: the preview uses both without a
    // check.
    CPrintHelper* helper = nullptr;
    std::function<void()> between;
    std::vector<int> documentsAfter;
};
} // namespace

TEST_F(CPrintHelperLayoutTest, PreviewRepaintFollowsTheRemovalOfTheHeaderLayout)
{
    SaveLayout("settings/header.lay", [this](CCardEditor& designer) { AddText(designer, answers, "HEADWORD"); });
    CPrintHelper helper(nullptr, nullptr, &state, "some printer", "T", QString(), QString());
    SRepaintBetween preview;
    preview.helper = &helper;
    preview.between = [] { QFile::remove(userFolderPath(QString("settings/header.lay"))); };
    // A preview gives false. With the layout present the first repaint leaves 1 document; the
    // removal then makes the second add 3, so the counts are 1 and 4.
    EXPECT_FALSE(helper.printDocument(false, false, true, false, 10, "<p>a</p>"));
    // The images' page printer lays out the body only; the built-in one also header and footer.
    EXPECT_EQ(std::vector<int>({1, 4}), preview.documentsAfter);
}
