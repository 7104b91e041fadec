/*
 * Checks how the colour theme chosen by the "stylesheet" setting reaches a panel's child widgets,
 * the table header and cleared labels. A test stores a setting, builds its widgets, calls
 * applyColorTheme and then reads back palettes or rendered pixels. The settings store and the two
 * table header colours are globals that outlive a test, so the fixture resets them. The order of
 * storing and building matters, because a panel fixes its lightTheme when it is constructed, while
 * applyColorTheme reads the setting at each call.
 */
#include "common/base/CString.h"
#include "common/database/CRow.h"
#include "common/race/CRaceState.h"
#include "common/web/CUrl.h"
#include "common/widgets/CAppFolders.h"
#include "common/widgets/CTableHeader.h"
#include "common/widgets/Settings.h"
#include "common/widgets/SettingsStore.h"
#include "display/panels/CBaseWidget.h"
#include "display/panels/CMonitorDialog.h"
#include "tests/widgets/QtApp.h"

#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

// A panel with what the base keeps open to the test.
class CTestPanel : public CBaseWidget
{
public:
    using CBaseWidget::CBaseWidget;
    using CBaseWidget::display;
    using CBaseWidget::folders;
    using CBaseWidget::lightTheme;
};

// The roles expected to carry the foreground colour, including some that usually serve as
// backgrounds, such as ToolTipBase and AlternateBase. Window, Base, Button and HighlightedText are
// missing because ExpectThemed checks them on their own.
const QPalette::ColorRole kForegroundRoles[] = {
    QPalette::WindowText, QPalette::Text,        QPalette::BrightText, QPalette::ButtonText,
    QPalette::ToolTipText, QPalette::ToolTipBase, QPalette::Light,      QPalette::Midlight,
    QPalette::Dark,       QPalette::Mid,         QPalette::Shadow,     QPalette::Highlight,
    QPalette::Link,       QPalette::LinkVisited, QPalette::AlternateBase, QPalette::NoRole};
const QPalette::ColorGroup kGroups[] = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};

// One expected outcome. The tests pick rows 0, 1 and 2 of kThemes by index, so new rows belong at
// the end. Unknown numbers, other texts and a missing setting share the colours of row 0, while
// the text "1" counts as the number 1.
struct STheme
{
    QVariant setting; // invalid: absent
    // The accent is expected on buttons and highlighted text, and as the window colour of a table
    // view.
    QColor foreground, background, accent;
    bool light;
};

// What each "stylesheet" value paints.
const STheme kThemes[] = {
    {QVariant(0), Qt::white, Qt::black, Qt::gray, false},
    {QVariant(1), Qt::black, Qt::white, Qt::lightGray, true},
    {QVariant(2), Qt::white, Qt::black, Qt::black, false},
    {QVariant(7), Qt::white, Qt::black, Qt::gray, false},
    {QVariant(QStringLiteral("1")), Qt::black, Qt::white, Qt::lightGray, true},
    {QVariant(QStringLiteral("white")), Qt::white, Qt::black, Qt::gray, false},
    {QVariant(), Qt::white, Qt::black, Qt::gray, false},
};

// The label that failure messages carry. The number 1 and the text "1" give the same label.
std::string Name(const STheme& theme)
{
    return theme.setting.isValid() ? "stylesheet " + theme.setting.toString().toStdString() : "no stylesheet";
}

class CBaseWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        settingsStore().clear();
    }
    void TearDown() override
    {
        settingsStore().clear();
        // applyColorTheme overwrites these globals. Without the reset, the test that expects the
        // starting colours would depend on which tests ran before it.
        tableHeaderBackground = QColor(60, 80, 100);
        tableHeaderText = Qt::white;
    }
    static void Choose(const STheme& theme)
    {
        // Cleared first, so that the row with an invalid setting really runs with the key absent
        // and not with the value of the row before.
        settingsStore().clear();
        if (theme.setting.isValid())
            setSetting(QStringLiteral("stylesheet"), theme.setting);
    }
    // Every role of the palette in every group is what the theme gives it.
    static void ExpectThemed(const QPalette& palette, const STheme& theme, bool table, const std::string& what)
    {
        for (QPalette::ColorGroup group : kGroups)
        {
            for (QPalette::ColorRole role : kForegroundRoles)
                EXPECT_EQ(theme.foreground, palette.color(group, role)) << what << " role " << role << " group " << group;
            // Only the table view itself differs here: in row 1 its window colour is light gray,
            // while that of the other widgets is white.
            EXPECT_EQ(table ? theme.accent : theme.background, palette.color(group, QPalette::Window)) << what;
            EXPECT_EQ(theme.background, palette.color(group, QPalette::Base)) << what;
            EXPECT_EQ(theme.accent, palette.color(group, QPalette::Button)) << what;
            EXPECT_EQ(theme.accent, palette.color(group, QPalette::HighlightedText)) << what;
            // The colour alone is not enough, since a brush without a solid pattern can hold the
            // right colour and still not fill the area.
            EXPECT_EQ(Qt::SolidPattern, palette.brush(group, QPalette::Window).style()) << what;
        }
    }
};

} // namespace

TEST_F(CBaseWidgetTest, EveryDescendantGetsTheThemeOfTheSettingAndTheRootStaysAsItWas)
{
    for (const STheme& theme : kThemes)
    {
        Choose(theme);
        // Built after Choose, because the panel takes lightTheme from the setting during
        // construction.
        CTestPanel panel(nullptr, nullptr);
        QVBoxLayout* layout = new QVBoxLayout(&panel);
        QLabel* label = new QLabel(QStringLiteral("12:34"));
        QTableView* table = new QTableView;
        QWidget* frame = new QWidget;
        QPushButton* nested = new QPushButton(QStringLiteral("Go"), frame);
        layout->addWidget(label);
        layout->addWidget(table);
        layout->addWidget(frame);
        // Taken once the children are in place and before the theme is applied, so any later
        // difference comes from applyColorTheme.
        const QPalette rootBefore = panel.palette();
        const bool rootFilled = panel.autoFillBackground();

        CBaseWidget::applyColorTheme(nullptr, &panel);

        EXPECT_EQ(theme.light, panel.lightTheme) << Name(theme);
        ExpectThemed(label->palette(), theme, false, Name(theme) + " label");
        ExpectThemed(frame->palette(), theme, false, Name(theme) + " frame");
        ExpectThemed(nested->palette(), theme, false, Name(theme) + " nested button");
        ExpectThemed(table->palette(), theme, true, Name(theme) + " table view");
        // The table's own children (viewport, headers, scroll bars) are descendants too.
        ExpectThemed(table->viewport()->palette(), theme, false, Name(theme) + " table viewport");
        // A child widget fills its area with the window colour only when this flag is set; without
        // it the palette would be right but the parent would show through.
        for (QWidget* widget : std::vector<QWidget*>{label, table, frame, nested})
            EXPECT_TRUE(widget->autoFillBackground()) << Name(theme);
        // The root passed in is only the starting point: its own palette and fill flag stay as
        // they were, and just its descendants are painted.
        EXPECT_TRUE(rootBefore == panel.palette()) << Name(theme);
        EXPECT_EQ(rootFilled, panel.autoFillBackground()) << Name(theme);
        EXPECT_EQ(theme.background, tableHeaderBackground) << Name(theme);
        EXPECT_EQ(theme.foreground, tableHeaderText) << Name(theme);
    }
}

TEST_F(CBaseWidgetTest, ThemeFollowsTheSettingAtEachCallWhileLightThemeKeepsTheFirst)
{
    Choose(kThemes[1]);
    CTestPanel panel(nullptr, nullptr);
    QLabel* label = new QLabel(&panel);
    // Already true before any call of applyColorTheme, so the value comes from construction.
    EXPECT_TRUE(panel.lightTheme);
    Choose(kThemes[0]);
    CBaseWidget::applyColorTheme(nullptr, &panel);
    ExpectThemed(label->palette(), kThemes[0], false, "after the change");
    EXPECT_TRUE(panel.lightTheme);
    QLabel* blank = new QLabel(&panel);
    blank->resize(4, 3);
    panel.clearLabel(blank);
    // The stored setting is dark by now and the label is still cleared to white: clearLabel goes
    // by the panel's lightTheme and not by the current setting.
    EXPECT_EQ(QColor(Qt::white), blank->pixmap(Qt::ReturnByValue).toImage().pixelColor(2, 1));
}

TEST_F(CBaseWidgetTest, WidgetWithoutChildrenChangesOnlyTheHeaderColours)
{
    Choose(kThemes[1]);
    QWidget alone;
    const QPalette before = alone.palette();
    CBaseWidget::applyColorTheme(nullptr, &alone);
    EXPECT_TRUE(before == alone.palette());
    EXPECT_FALSE(alone.autoFillBackground());
    // The header colours are set even though there is no child to paint.
    EXPECT_EQ(QColor(Qt::white), tableHeaderBackground);
    EXPECT_EQ(QColor(Qt::black), tableHeaderText);
    // A null root is accepted. The setting is still 1, so the header background has to stay white.
    CBaseWidget::applyColorTheme(nullptr, nullptr);
    EXPECT_EQ(QColor(Qt::white), tableHeaderBackground);
}

TEST_F(CBaseWidgetTest, HeaderColoursStartDarkAndATableHeaderPaintsWithTheTheme)
{
    // Holds only while no earlier test leaves its colours behind, which TearDown takes care of.
    EXPECT_EQ(QColor(60, 80, 100), tableHeaderBackground);
    EXPECT_EQ(QColor(Qt::white), tableHeaderText);
    for (const STheme& theme : {kThemes[0], kThemes[1], kThemes[2]})
    {
        Choose(theme);
        QWidget panel;
        // No rows but one column, because the header needs a section that can be resized and
        // painted.
        QStandardItemModel model(0, 1);
        CTableHeader* header = new CTableHeader(&panel, nullptr);
        header->setModel(&model);
        CRow columns;
        columns.Append(CString("WMW"), CString("c0"), CVariant::string);
        header->SetColumns(columns);
        CBaseWidget::applyColorTheme(nullptr, &panel);
        // The section is as wide as the header, so the single column covers the whole picture.
        header->resizeSection(0, 120);
        header->resize(120, 30);
        QFont big = header->font();
        // Large bold strokes leave pixels in the pure text colour. Small text could consist of
        // blended edge pixels only, and the exact comparison below would find none.
        big.setPixelSize(20);
        big.setBold(true);
        header->setFont(big);
        const QImage image = header->grab().toImage();
        ASSERT_EQ(QSize(120, 30), image.size());
        image.save(QString::fromLatin1(LW_TEST_BINARY_DIR) + "/CBaseWidgetTest-header-" +
                   theme.setting.toString() + ".png");
        // Two points close to opposite corners, away from the caption, show the plain background.
        EXPECT_EQ(theme.background, image.pixelColor(3, 3)) << Name(theme);
        EXPECT_EQ(theme.background, image.pixelColor(115, 25)) << Name(theme);
        int text = 0;
        // The last row and the last column are left out, so a line drawn along those edges cannot
        // pass for caption pixels.
        for (int y = 0; y < 29; ++y)
            for (int x = 0; x < 119; ++x)
                if (image.pixelColor(x, y) == theme.foreground)
                    ++text;
        EXPECT_GT(text, 30) << Name(theme) << ": the caption in the text colour";
    }
}

TEST_F(CBaseWidgetTest, ClearLabelPaintsWhiteOnlyInTheWhiteTheme)
{
    for (const STheme& theme : kThemes)
    {
        Choose(theme);
        CTestPanel panel(nullptr, nullptr);
        QLabel* label = new QLabel(QStringLiteral("old text"), &panel);
        label->setGeometry(5, 5, 40, 20);
        panel.clearLabel(label);
        EXPECT_TRUE(label->text().isEmpty()) << Name(theme);
        const QImage image = label->pixmap(Qt::ReturnByValue).toImage();
        // The size is asserted first: the new pixmap has to cover the label's full 40 x 20 pixels,
        // or the count below would say little.
        ASSERT_EQ(QSize(40, 20), image.size()) << Name(theme);
        const QColor expected = theme.light ? Qt::white : Qt::black;
        int other = 0;
        // Counts the pixels that differ, so one stray pixel out of 800 fails the row.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                other += image.pixelColor(x, y) != expected;
        EXPECT_EQ(0, other) << Name(theme);
    }
    CTestPanel panel(nullptr, nullptr);
    QLabel* empty = new QLabel(QStringLiteral("text"), &panel);
    // A label without width yields a null pixmap, yet its text is still removed.
    empty->setGeometry(0, 0, 0, 10);
    panel.clearLabel(empty);
    EXPECT_TRUE(empty->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_TRUE(empty->text().isEmpty());
    // Passes by returning: a null label is ignored.
    panel.clearLabel(nullptr);
}

TEST_F(CBaseWidgetTest, DisplayIsSetOnlyWhenTheParentIsTheDisplayWindow)
{
    CRaceState raceState;
    CMonitorDialog window(&raceState, nullptr, nullptr, nullptr, nullptr, nullptr, false, false, nullptr, CUrl(CString("")),
                          nullptr, nullptr);
    // A plain dialog as parent, to show that the kind of parent decides and not merely having one.
    QDialog other;
    CAppFolders folders(QDir::currentPath(), QStringLiteral("lapwright/"));
    CTestPanel none(&folders, nullptr);
    EXPECT_EQ(&folders, none.folders);
    CTestPanel inWindow(nullptr, &window);
    CTestPanel inOther(nullptr, &other);
    EXPECT_EQ(nullptr, none.display);
    EXPECT_EQ(&window, inWindow.display);
    EXPECT_EQ(nullptr, inOther.display);
    // CTestPanel has no Q_OBJECT of its own, so it reports the class name of its base.
    EXPECT_STREQ("CBaseWidget", none.metaObject()->className());
}
