// The style sheet under Fusion and other styles, the font, margin and spacing walks over a widget
// tree that holds a table editor and combo boxes, the layout keys of the store, and the
// selection helpers. Offscreen.
#include "common/widgets/LayoutHelpers.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/Settings.h"
#include "common/widgets/SettingsStore.h"
#include "tests/widgets/QtApp.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QTableView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <string>

namespace
{
// The sizes 7 and 9 given to the form below differ from every size the tests hand to the walks, so
// a font that was wrongly changed cannot pass by chance.
QFont pixelFont(int size)
{
    QFont font;
    font.setPixelSize(size);
    font.setWeight(QFont::Normal);
    return font;
}

// A form as the dialogs have them: labels (one in a group box), an editable and a plain combo
// box with widgets of their own, a table editor with its parts, and a tool button. The widgets
// that must be left alone carry fonts and layouts of their own, so a change shows.
struct SForm
{
    // The order matters: add() puts widgets into the root's layout, so that layout must exist
    // before the first call. The widgets hang below the root as Qt children and are deleted with
    // it; the plain pointers hold as long as the form does.
    SForm()
    {
        root.reset(new QWidget);
        root->setObjectName("root");
        QVBoxLayout* rootLayout = new QVBoxLayout(root.get());
        // Four different margins, used again for the other layouts, show which side a walk has
        // touched.
        rootLayout->setContentsMargins(1, 2, 3, 4);
        rootLayout->setSpacing(2);

        plain = add<QLabel>("plain");
        title = add<QLabel>("title");
        // Differs from the label above by case alone, to show that names are matched exactly.
        upperTitle = add<QLabel>("Title");
        group = add<QGroupBox>("group");
        QVBoxLayout* groupLayout = new QVBoxLayout(group);
        groupLayout->setContentsMargins(1, 2, 3, 4);
        groupLayout->setSpacing(2);
        // Sits one level deeper than the other labels, so a walk over the root's direct children
        // would miss it.
        inGroup = new QLabel(group);
        inGroup->setObjectName("inGroup");
        groupLayout->addWidget(inGroup);

        combo = add<QComboBox>("combo");
        inCombo = new QWidget(combo);
        inCombo->setFont(pixelFont(7));
        new QHBoxLayout(inCombo);
        inCombo->layout()->setContentsMargins(1, 2, 3, 4);
        inCombo->layout()->setSpacing(2);
        editable = add<QComboBox>("editable");
        // Has to come first, since lineEdit() gives null while a combo box is not editable.
        editable->setEditable(true);
        editable->lineEdit()->setFont(pixelFont(7));

        table = add<CTableEditor>("table");
        table->setFont(pixelFont(9));
        // The layout the editor brings along; it is given marker values here and not replaced.
        QLayout* tableLayout = table->layout();
        tableLayout->setContentsMargins(1, 2, 3, 4);
        tableLayout->setSpacing(2);
        tablePanel = new QWidget(table);
        tablePanel->setFont(pixelFont(7));
        new QHBoxLayout(tablePanel);
        tablePanel->layout()->setContentsMargins(1, 2, 3, 4);
        tablePanel->layout()->setSpacing(2);
        // A grandchild of the editor: testing the direct parent alone would not recognise it as
        // part of a table editor.
        deepInTable = new QLineEdit(tablePanel);
        deepInTable->setFont(pixelFont(7));

        tool = add<QToolButton>("tool");
        // Gives the tool button a layout to be spared by the margin and spacing walks. Its font
        // gets no marker, because the font walk does reach tool buttons.
        new QHBoxLayout(tool);
        tool->layout()->setContentsMargins(1, 2, 3, 4);
        tool->layout()->setSpacing(2);
    }

    // Needs the root's layout in place. The object name is what the walks compare with the list of
    // title names.
    template <class T> T* add(const char* name)
    {
        T* widget = new T(root.get());
        widget->setObjectName(name);
        root->layout()->addWidget(widget);
        return widget;
    }

    std::unique_ptr<QWidget> root;
    QLabel* plain;
    QLabel* title;
    QLabel* upperTitle;
    QGroupBox* group;
    QLabel* inGroup;
    QComboBox* combo;
    QWidget* inCombo;
    QComboBox* editable;
    CTableEditor* table;
    QWidget* tablePanel;
    QLineEdit* deepInTable;
    QToolButton* tool;
};

// The widgets and layouts that every walk leaves alone.
void expectLeftAlone(const SForm& form)
{
    // The tool button is missing from the font checks, since its font may change, but takes part
    // in the layout checks below.
    EXPECT_EQ(7, form.inCombo->font().pixelSize());
    EXPECT_EQ(9, form.table->font().pixelSize());
    EXPECT_EQ(7, form.tablePanel->font().pixelSize());
    EXPECT_EQ(7, form.deepInTable->font().pixelSize());
    // The casts give the list one element type; with mixed pointer types the loop would not
    // compile.
    for (QWidget* widget : {form.inCombo, static_cast<QWidget*>(form.table), form.tablePanel,
                            static_cast<QWidget*>(form.tool)})
    {
        SCOPED_TRACE(widget->metaObject()->className());
        EXPECT_EQ(QMargins(1, 2, 3, 4), widget->layout()->contentsMargins());
        EXPECT_EQ(2, widget->layout()->spacing());
    }
}

class LayoutHelpersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        // Keeps the name and not the pointer, because QApplication deletes a style object once it
        // is replaced. TestApp() has to run before this, as the style belongs to the application.
        m_style = QApplication::style()->objectName();
    }
    void TearDown() override { QApplication::setStyle(m_style); }

    QString m_style;
};

// The rules with each tab spelled out, as the programs' group boxes and splitters carry them.
const std::string kRules = std::string("QGroupBox { ") + '\t' + "border-color: beige;" + '\t' +
                           "border: 1px solid gray;" + '\t' + "border-radius: 9px;" + '\t' +
                           "margin-top: 0.5em;}QGroupBox::title {" + '\t' + "font: bold;" + '\t' +
                           "subcontrol-origin: margin;" + '\t' + "left: 10px;" + '\t' +
                           "padding: 0 3px 0 3px;}QSplitter::handle { background: darkgray; }";
} // namespace

TEST_F(LayoutHelpersTest, FusionStyleSheetIsTheCallersTextThenTheRulesByteForByte)
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The rest makes sense only under this exact lower-case name, so the test stops here if the
    // style is another.
    ASSERT_EQ(QStringLiteral("fusion"), QApplication::style()->objectName());
    const std::pair<const char*, std::string> cases[] = {
        {"", kRules},
        {"QLabel { color: red; }", "QLabel { color: red; }" + kRules},
    };
    for (const auto& c : cases)
    {
        QWidget widget;
        // This text must be gone afterwards: the call replaces the widget's sheet and does not
        // append to it.
        widget.setStyleSheet(QStringLiteral("QWidget { color: blue; }"));
        setFusionStyleSheet(&widget, QString::fromUtf8(c.first));
        const QByteArray bytes = widget.styleSheet().toUtf8();
        EXPECT_EQ(c.second, std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
        // Four tabs stand in the QGroupBox rule and four in its title rule. Counted apart from the
        // comparison, so turning tabs into spaces in both places would still fail.
        EXPECT_EQ(8, bytes.count('\t'));
    }
}

TEST_F(LayoutHelpersTest, OtherStylesLeaveTheStyleSheetUntouched)
{
    QStyle* namedFusion = QStyleFactory::create(QStringLiteral("Fusion"));
    ASSERT_NE(nullptr, namedFusion);
    // A Fusion style object whose name differs in case does not count.
    namedFusion->setObjectName(QStringLiteral("Fusion"));
    // The application now owns the style object; it is not to be deleted or used here again.
    QApplication::setStyle(namedFusion);
    // The empty name keeps the renamed Fusion style from above for the first round; the second
    // switches to Windows.
    for (const char* style : {"", "Windows"})
    {
        SCOPED_TRACE(style);
        if (*style)
            QApplication::setStyle(QString::fromUtf8(style));
        QWidget widget;
        widget.setStyleSheet(QStringLiteral("QWidget { color: blue; }"));
        setFusionStyleSheet(&widget, QStringLiteral("QLabel { color: red; }"));
        EXPECT_EQ(QStringLiteral("QWidget { color: blue; }"), widget.styleSheet());
        // The first widget shows that an existing sheet is kept, this one that none is added where
        // there was none.
        QWidget bare;
        setFusionStyleSheet(&bare, QStringLiteral("QLabel { color: red; }"));
        EXPECT_TRUE(bare.styleSheet().isEmpty());
    }
}

TEST_F(LayoutHelpersTest, FontsGoBelowTheRootOutsideTableEditorsAndComboBoxes)
{
    SForm form;
    const QFont rootFont = form.root->font();
    // 12 is the size for ordinary widgets and 8 the one for table editors; the names listed get
    // twice the size in bold.
    setWidgetFonts(form.root.get(), 12, 8, {QStringLiteral("title"), QStringLiteral("group")});
    // Each pair is pixel size and weight, where 50 is QFont::Normal and 75 QFont::Bold. "title"
    // and "group" get 2 * 12 = 24, and "Title" does not match. inGroup has 12 and 50 although its
    // parent is a title, so the large font must not pass down to it. The edit line of the combo
    // box ends at 12 too, while the other widget inside a combo box keeps its 7.
    const std::pair<QWidget*, std::pair<int, int>> given[] = {
        {form.plain, {12, 50}},      {form.title, {24, 75}},    {form.upperTitle, {12, 50}},
        {form.group, {24, 75}},      {form.inGroup, {12, 50}},  {form.combo, {12, 50}},
        {form.editable, {12, 50}},   {form.editable->lineEdit(), {12, 50}}, {form.tool, {12, 50}},
    };
    for (const auto& g : given)
    {
        SCOPED_TRACE(g.first->objectName().toStdString());
        EXPECT_EQ(g.second.first, g.first->font().pixelSize());
        EXPECT_EQ(g.second.second, g.first->font().weight());
    }
    EXPECT_EQ(rootFont, form.root->font());
    // The table size goes into the editor's own setting; its QWidget font stays at 9, as checked
    // next.
    EXPECT_EQ(8, form.table->GetFontSize());
    expectLeftAlone(form);
}

TEST_F(LayoutHelpersTest, FontSizeZeroChangesNoFont)
{
    SForm form;
    const QFont before = form.plain->font();
    // Zero also switches off the doubling for the listed name, which would otherwise give a font
    // of size 0.
    setWidgetFonts(form.root.get(), 0, 8, {QStringLiteral("title")});
    EXPECT_EQ(before, form.plain->font());
    EXPECT_EQ(before, form.title->font());
    expectLeftAlone(form);
}

TEST_F(LayoutHelpersTest, FormInsideATableEditorsDialogIsLeftToTheEditor)
{
    // The parent chain is searched to the top, past the root: a form in a window that belongs to
    // a table editor keeps its fonts, margins and spacing.
    CTableEditor editor;
    // Qt::Dialog makes this a window of its own, but its parent is still the editor. A search that
    // ended at the window or at the root passed in would not find the editor.
    QWidget* dialog = new QWidget(&editor, Qt::Dialog);
    QWidget* form = new QWidget(dialog);
    QLabel* label = new QLabel(form);
    const int before = label->font().pixelSize();
    setWidgetFonts(form, 11, 0, {});
    EXPECT_EQ(before, label->font().pixelSize());
}

TEST_F(LayoutHelpersTest, MarginsAreTopAndBottomOnlyAndSkipToolButtons)
{
    SForm form;
    // Zero means "leave as it is" and not "no margin".
    setLayoutMargins(form.root.get(), 0);
    EXPECT_EQ(QMargins(1, 2, 3, 4), form.group->layout()->contentsMargins());
    setLayoutMargins(form.root.get(), 7);
    // From 1, 2, 3, 4 the top and bottom become 7, while left 1 and right 3 stay.
    EXPECT_EQ(QMargins(1, 7, 3, 7), form.group->layout()->contentsMargins());
    // The root's own layout is not below the root.
    EXPECT_EQ(QMargins(1, 2, 3, 4), form.root->layout()->contentsMargins());
    expectLeftAlone(form);
}

TEST_F(LayoutHelpersTest, SpacingGoesToLayoutsBelowTheRootButToolButtons)
{
    SForm form;
    // As with the margins, zero changes nothing: the group keeps its 2 and does not drop to 0.
    setLayoutSpacing(form.root.get(), 0);
    EXPECT_EQ(2, form.group->layout()->spacing());
    setLayoutSpacing(form.root.get(), 6);
    EXPECT_EQ(6, form.group->layout()->spacing());
    // The root's layout is no target of the walk, so it keeps its 2 while the group inside gets 6.
    EXPECT_EQ(2, form.root->layout()->spacing());
    expectLeftAlone(form);
}

TEST_F(LayoutHelpersTest, LayoutSettingsComeFromTheStore)
{
    const QString keys[] = {"fontSize", "tableFontSize", "marginSize", "spacing"};
    struct SCase
    {
        const char* name;
        QVariant fontSize, tableFontSize, marginSize, spacing;
        int pixelSize, topMargin, spacingSeen;
    };
    // An invalid QVariant stands for a key that is not stored at all, which differs from a stored
    // 0.
    const QVariant absent;
    // A form that no walk has touched supplies the default font size, so the test does not depend
    // on the fonts of the machine.
    const SForm reference;
    const int unchangedPixels = reference.plain->font().pixelSize();
    // The last three numbers are the plain label's pixel size and the group's top margin and
    // spacing. Zero, a negative number and a text that is no number act like a missing key and
    // leave the form's 2 and 2; "7px" is not read as 7. A text that is a whole number counts:
    // "14", "5" and "6" give 14, 5 and 6.
    const SCase cases[] = {
        {"AllAbsent", absent, absent, absent, absent, unchangedPixels, 2, 2},
        {"AllZero", 0, 0, 0, 0, unchangedPixels, 2, 2},
        {"OnlyTableFontSize", absent, 8, absent, absent, unchangedPixels, 2, 2},
        {"NotNumbers", QStringLiteral("big"), absent, QStringLiteral("x"), QStringLiteral("7px"),
         unchangedPixels, 2, 2},
        {"Negative", -3, absent, -1, -1, unchangedPixels, 2, 2},
        {"AllSet", 10, 8, 3, 4, 10, 3, 4},
        {"NumbersAsTexts", QStringLiteral("14"), absent, QStringLiteral("5"), QStringLiteral("6"), 14, 5, 6},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The store outlasts a case, so values of the case before must go, or an absent key would
        // still be found.
        for (const QString& key : keys)
            settingsStore().remove(key);
        const QVariant values[] = {c.fontSize, c.tableFontSize, c.marginSize, c.spacing};
        for (int k = 0; k < 4; ++k)
            if (values[k].isValid())
                setSetting(keys[k], values[k]);
        SForm form;
        const QFont before = form.plain->font();
        applyLayoutSettings(form.root.get(), {QStringLiteral("title")});
        EXPECT_EQ(c.pixelSize, form.plain->font().pixelSize());
        // Without a valid size the whole fonts are compared, which also catches a changed weight.
        // Otherwise the listed title has double size, 20 for 10 and 28 for 14.
        if (c.pixelSize == unchangedPixels)
        {
            EXPECT_EQ(before, form.plain->font());
            EXPECT_EQ(before, form.title->font());
        }
        else
            EXPECT_EQ(2 * c.pixelSize, form.title->font().pixelSize());
        EXPECT_EQ(c.topMargin, form.group->layout()->contentsMargins().top());
        // The left margin stays 1 in all cases, since the setting moves top and bottom alone.
        EXPECT_EQ(1, form.group->layout()->contentsMargins().left());
        EXPECT_EQ(c.spacingSeen, form.group->layout()->spacing());
        expectLeftAlone(form);
    }
    // Leaves no layout keys in the store for the tests that follow.
    for (const QString& key : keys)
        settingsStore().remove(key);
}

TEST_F(LayoutHelpersTest, TableFontSizeOfTheStoreSizesTheEditorsTable)
{
    const QString keys[] = {"fontSize", "tableFontSize"};
    // tableFontSize 0 leaves the editor at its own 12 pixels.
    const std::pair<int, int> cases[] = {{0, 12}, {14, 14}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        // A general size is set as well, so that the table is seen to follow its own key and not
        // this 10.
        setSetting(keys[0], 10);
        setSetting(keys[1], c.first);
        SForm form;
        applyLayoutSettings(form.root.get(), {});
        EXPECT_EQ(c.second, form.table->GetFontSize());
        EXPECT_EQ(c.second, form.table->GetTableView()->font().pixelSize());
        // The row header gets eight tenths in whole numbers: 12 * 8 / 10 = 9 and 14 * 8 / 10 = 11,
        // both rounded down.
        EXPECT_EQ(c.second * 8 / 10, form.table->GetTableView()->verticalHeader()->font().pixelSize());
        // The editor's own font and the panel inside it stay as they were.
        expectLeftAlone(form);
    }
    for (const QString& key : keys)
        settingsStore().remove(key);
}

TEST_F(LayoutHelpersTest, SelectComboDataAppendsAMissingTextOnce)
{
    QComboBox combo;
    combo.addItems({"Heat 1", "Final"});
    selectComboData(&combo, QStringLiteral("Final"));
    EXPECT_EQ(1, combo.currentIndex());
    EXPECT_EQ(2, combo.count());
    // The first round appends the missing text as the third entry; the second must find it, so the
    // count stays at 3.
    for (int round = 0; round < 2; ++round)
    {
        selectComboData(&combo, QStringLiteral("Practice"));
        EXPECT_EQ(3, combo.count());
        EXPECT_EQ(QStringLiteral("Practice"), combo.currentText());
        // The added entry carries its text but no user data.
        EXPECT_FALSE(combo.currentData().isValid());
    }
    // Case counts.
    selectComboData(&combo, QStringLiteral("final"));
    // "final" does not match "Final" and is appended as a fourth entry at index 3.
    EXPECT_EQ(4, combo.count());
    EXPECT_EQ(3, combo.currentIndex());
    selectComboData(&combo, QStringLiteral("Heat 1"));
    EXPECT_EQ(0, combo.currentIndex());
    EXPECT_EQ(4, combo.count());
}

TEST_F(LayoutHelpersTest, SelectListTextSelectsTheFirstMatchElseMakesRowZeroCurrent)
{
    QListWidget list;
    // In this mode selecting one row does not clear the others, so row 2 can stay selected beside
    // the match.
    list.setSelectionMode(QAbstractItemView::MultiSelection);
    list.addItems({"Karts", "Classes", "Groups", "Classes"});
    list.item(2)->setSelected(true);
    selectListText(&list, QStringLiteral("Classes"));
    EXPECT_TRUE(list.item(1)->isSelected());
    // The text occurs twice, in rows 1 and 3, and the search ends at the first.
    EXPECT_FALSE(list.item(3)->isSelected());
    EXPECT_TRUE(list.item(2)->isSelected());


    // Without a match (case counts) row 0 becomes current.
    QListWidget single;
    single.addItems({"Karts", "Classes", "Groups"});
    // Starts away from row 0, so the move there is visible.
    single.setCurrentRow(2);
    selectListText(&single, QStringLiteral("classes"));
    EXPECT_EQ(0, single.currentRow());
    QListWidget empty;
    selectListText(&empty, QStringLiteral("any"));
    // An empty list has no row 0, so the call must cope with that and leave no current row.
    EXPECT_EQ(-1, empty.currentRow());
}

TEST_F(LayoutHelpersTest, ResetTabsShowsTheFirstPageAtAnyDepth)
{
    QWidget root;
    QTabWidget* outer = new QTabWidget(&root);
    QWidget* page = new QWidget;
    outer->addTab(page, "one");
    outer->addTab(new QWidget, "two");
    // The box puts further levels between the root and the inner tabs, so looking at direct
    // children would reset the outer tabs alone.
    QGroupBox* box = new QGroupBox(page);
    QTabWidget* inner = new QTabWidget(box);
    for (const char* name : {"a", "b", "c"})
        inner->addTab(new QWidget, name);
    // Both start on a page other than the first; index 0 would prove nothing.
    outer->setCurrentIndex(1);
    inner->setCurrentIndex(2);
    // Has no pages, so there is no first one to show and its index stays at -1. Declared after the
    // root, it is destroyed first and takes itself off the root's children, so it is not deleted
    // twice.
    QTabWidget none(&root);
    resetTabs(&root);
    EXPECT_EQ(0, outer->currentIndex());
    EXPECT_EQ(0, inner->currentIndex());
    EXPECT_EQ(-1, none.currentIndex());
}

#include "LayoutHelpersTest.moc"
