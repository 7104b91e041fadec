#include "common/widgets/CTableEditorHost.h"
#include "common/widgets/CTableHeader.h"
#include "common/widgets/QtConvert.h"
#include "tests/widgets/QtApp.h"
#include "tests/widgets/WidgetTestKit.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QStandardItemModel>
#include <QStringList>
#include <QTest>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Stands in for the table editor: keeps what the header's boxes ask of it and, as the editor
// does, hides a section whose box chose the remove item.
class CFakeHost : public CTableEditorHost
{
public:
    QTableView* GetTableView() const override { return nullptr; }
    CWidgetFactory* GetWidgetFactory1() const override { return nullptr; }
    CWidgetFactory* GetWidgetFactory2() const override { return nullptr; }
    int GetFontPixelSize() const override { return 12; }
    void SortingDone() override {}
    void columnIndexChanged(QComboBox* combo, int index) override
    {
        const int section = header ? header->IndexOfCombo(combo) : -2;
        calls << QString("index %1 %2").arg(section).arg(index);
        if (header && index == combo->count() - 1)
            header->setSectionHidden(section, true);
    }
    void addColumnAfter(int section) override { calls << QString("add %1").arg(section); }

    CTableHeader* header = nullptr; // not owned
    QStringList calls;
};

// The header with its painting open to the tests.
class CTestHeader : public CTableHeader
{
public:
    using CTableHeader::CTableHeader;
    using CTableHeader::metric;
    using CTableHeader::paintSection;
};

// A paint device that keeps the fills and texts painted on it.
class CRecordingEngine : public QPaintEngine
{
public:
    struct SFill
    {
        QRect rect;
        QColor color;
    };
    struct SText
    {
        QString text;
        QPointF at;
        QColor color;
    };

    CRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }
    void updateState(const QPaintEngineState& state) override
    {
        if (state.state() & DirtyPen)
            pen = state.pen();
        if (state.state() & DirtyBrush)
            brush = state.brush();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawRects(const QRect* rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            fills.push_back({rects[i], brush.color()});
    }
    void drawRects(const QRectF* rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            fills.push_back({rects[i].toRect(), brush.color()});
    }
    void drawTextItem(const QPointF& at, const QTextItem& item) override
    {
        texts.push_back({item.text(), at, pen.color()});
    }

    std::vector<SFill> fills;
    std::vector<SText> texts;

private:
    QPen pen;
    QBrush brush;
};

class CRecordingDevice : public QPaintDevice
{
public:
    QPaintEngine* paintEngine() const override { return &engine; }
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric)
        {
        case PdmWidth:
            return 2000;
        case PdmHeight:
            return 100;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

    mutable CRecordingEngine engine;
};

CRow Definitions(const std::vector<const char*>& captions)
{
    CRow row;
    int i = 0;
    for (const char* caption : captions)
        row.Append(CString(caption), CString("c") + CString::fromInt(i++), CVariant::string);
    return row;
}

QStringList Items(QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

class TableHeaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        header.reset(new CTestHeader(nullptr, &host));
        host.header = header.get();
        header->setModel(&model);
    }
    // Definitions and as many sections.
    void Define(const std::vector<const char*>& captions)
    {
        model.setColumnCount(int(captions.size()));
        header->SetColumns(Definitions(captions));
    }
    CRecordingEngine& Paint(int section, const QRect& rect)
    {
        QPainter painter(&device);
        header->paintSection(&painter, rect, section);
        return device.engine;
    }
    int TextWidth(const QString& text)
    {
        QPainter painter(&device);
        return painter.fontMetrics().horizontalAdvance(text);
    }

    CFakeHost host;
    QStandardItemModel model;
    std::unique_ptr<CTestHeader> header;
    CRecordingDevice device;
};

} // namespace

TEST_F(TableHeaderTest, WithoutDefinitionsHasNoDataColumnsAndPaintsNothing)
{
    model.setColumnCount(3);
    EXPECT_EQ(0, header->GetColumnCount());
    for (int section : {-1, 0, 1, 2, 3})
        EXPECT_EQ(-1, header->GetDataColumn(section)) << section;
    CRecordingEngine& engine = Paint(0, QRect(0, 0, 100, 24));
    EXPECT_TRUE(engine.fills.empty());
    EXPECT_TRUE(engine.texts.empty());

    // Sections added for wide rows offer only the remove item.
    header->EnsureCombos(2);
    ASSERT_EQ(2, header->GetComboCount());
    EXPECT_EQ(QStringList{QString()}, Items(header->GetCombo(1)));
    EXPECT_TRUE(Paint(1, QRect(100, 0, 100, 24)).fills.empty());
}

TEST_F(TableHeaderTest, ComboListsCaptionsThenTheRemoveItemAndStartsAtItsOwnColumn)
{
    Define({"Number", "Name"});
    ASSERT_EQ(2, header->GetComboCount());
    for (int section = 0; section < 2; ++section)
    {
        QComboBox* box = header->GetCombo(section);
        EXPECT_EQ((QStringList{"Number", "Name", ""}), Items(box));
        EXPECT_FALSE(box->itemData(2).isValid());
        EXPECT_EQ(section, box->currentIndex());
        EXPECT_EQ(section, header->GetDataColumn(section));
        EXPECT_TRUE(box->isHidden());
        EXPECT_EQ(Qt::PointingHandCursor, box->cursor().shape());
        EXPECT_EQ(header.get(), box->parentWidget());
        EXPECT_EQ(section, header->IndexOfCombo(box));
        EXPECT_EQ(section, static_cast<QMyComboBox*>(box)->GetSection());
    }
    QComboBox stranger;
    EXPECT_EQ(-1, header->IndexOfCombo(&stranger));
    EXPECT_EQ(nullptr, header->GetCombo(2));
}

TEST_F(TableHeaderTest, BuildingBoxesReachesNoSlotButLaterChoicesDo)
{
    header->SetColumnChoices({1, 0});
    Define({"Number", "Name"});
    header->EnsureCombos(3);
    EXPECT_TRUE(host.calls.isEmpty()) << host.calls.join(",").toStdString();
    EXPECT_EQ(1, header->GetDataColumn(0));
    EXPECT_EQ(0, header->GetDataColumn(1));
    EXPECT_EQ(0, header->GetDataColumn(2)); // no stored choice: item 0

    header->GetCombo(1)->setCurrentIndex(1);
    EXPECT_EQ(QStringList{"index 1 1"}, host.calls);
}

TEST_F(TableHeaderTest, StoredChoicesReachOnlyTheBoxesTheyCover)
{
    header->SetColumnChoices({2});
    Define({"Number", "Name", "Class"});
    EXPECT_EQ((QList<int>{2, 1, 2}), header->GetColumnChoices(true));
}

TEST_F(TableHeaderTest, ResetDataColumnSelectsItsOwnColumnOrNothingAtTheRemoveItem)
{
    Define({"Number", "Name"});
    header->EnsureCombos(3); // section 2: its own index is the remove item
    struct Case
    {
        int section;
        int before;
        int after;
    } cases[] = {{0, 1, 0}, {1, 0, 1}, {2, 0, -1}};
    for (const Case& c : cases)
    {
        header->GetCombo(c.section)->setCurrentIndex(c.before);
        header->ResetDataColumn(c.section);
        EXPECT_EQ(c.after, header->GetDataColumn(c.section)) << c.section;
    }
    header->ResetDataColumn(-1);
    header->ResetDataColumn(7);
}

TEST_F(TableHeaderTest, ChoicesOfAnotherLengthAreStoredAndAppliedOnlyWhereTheyReach)
{
    Define({"Number", "Name", "Class"});
    header->SetColumnChoices({2, 2});
    EXPECT_EQ((QList<int>{0, 1, 2}), header->GetColumnChoices(true));
    header->ApplyColumnChoices();
    EXPECT_EQ((QList<int>{2, 2, 2}), header->GetColumnChoices(true));

    header->SetColumnChoices({1, 0, 3});
    EXPECT_EQ((QList<int>{1, 0, 3}), header->GetColumnChoices(false));
    header->SetColumnChoices({});
    EXPECT_EQ((QList<int>{1, 0, 3}), header->GetColumnChoices(false));

    header->EnsureCombos(5);
    EXPECT_EQ(3, header->GetColumnChoices(true).size());
    EXPECT_EQ(5, header->GetColumnChoices(false).size());
}

TEST_F(TableHeaderTest, VisibleColumnsFollowTheShownSectionsAndTheirChoices)
{
    Define({"Number", "Name", "Class", "Laps"});
    header->GetCombo(1)->setCurrentIndex(0);  // Number twice
    header->setSectionHidden(2, true);        // hidden by the view
    header->GetCombo(3)->setCurrentIndex(-1); // no selection
    host.calls.clear();
    CRow shown = header->GetVisibleColumns();
    ASSERT_EQ(2u, shown.GetCount());
    EXPECT_EQ("Number", toQString(shown.GetColumn(0).GetCaption()));
    EXPECT_EQ("c0", toQString(shown.GetColumn(0).GetName()));
    EXPECT_EQ("c0", toQString(shown.GetColumn(1).GetName()));

    header->GetCombo(0)->setCurrentIndex(3);
    header->setSectionHidden(2, false);
    shown = header->GetVisibleColumns();
    ASSERT_EQ(3u, shown.GetCount());
    EXPECT_EQ("Laps", toQString(shown.GetColumn(0).GetCaption()));
    EXPECT_EQ("Class", toQString(shown.GetColumn(2).GetCaption()));
}

TEST_F(TableHeaderTest, DefinitionsAnswerByIndexWithDefaultsOutOfRange)
{
    CRow row;
    row.Append("Name", "name", CVariant::string, 3, 1);
    row.Append("Laps", "laps", CVariant::number, 3);
    row.Append("Left", "left", CVariant::number, 0);
    row.Append("Right", "right", CVariant::string, 1);
    row.Append("Centre", "centre", CVariant::string, 2);
    row.Append("Other", "other", CVariant::time, 7);
    model.setColumnCount(6);
    header->SetColumns(row);

    const Qt::Alignment centred = Qt::AlignHCenter | Qt::AlignVCenter;
    struct Case
    {
        int index;
        Qt::Alignment alignment;
        int type;
        const char* caption;
        int emphasis;
    } cases[] = {
        {0, Qt::AlignLeft, CVariant::string, "Name", 1},
        {1, centred, CVariant::number, "Laps", 0},
        {2, Qt::AlignLeft, CVariant::number, "Left", 0},
        {3, Qt::AlignRight, CVariant::string, "Right", 0},
        {4, centred, CVariant::string, "Centre", 0},
        {5, centred, CVariant::time, "Other", 0},
        {6, Qt::AlignLeft, 20, "", 0},
        {-1, Qt::AlignLeft, 20, "", 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.alignment, header->GetAlignment(c.index)) << c.index;
        EXPECT_EQ(c.type, header->GetColumnType(c.index)) << c.index;
        EXPECT_EQ(c.caption, header->GetCaption(c.index)) << c.index;
        EXPECT_EQ(c.caption, toQString(header->GetColumn(c.index).GetCaption())) << c.index;
        EXPECT_EQ(c.emphasis, header->GetColumnEmphasis(c.index)) << c.index;
    }
    EXPECT_EQ(6, header->GetColumnCount());
}

TEST_F(TableHeaderTest, PaintsADarkCellWithTheCaptionCentred)
{
    Define({"Number", "Name"});
    header->GetCombo(1)->setCurrentIndex(0);
    header->GetCombo(1)->show();
    const QRect rect(100, 0, 120, 24);
    CRecordingEngine& engine = Paint(1, rect);
    ASSERT_EQ(1u, engine.fills.size());
    EXPECT_EQ(QRect(100, 0, 119, 23), engine.fills[0].rect);
    EXPECT_EQ(QColor(60, 80, 100), engine.fills[0].color);
    ASSERT_EQ(1u, engine.texts.size());
    EXPECT_EQ("Number", engine.texts[0].text); // the caption of the chosen data column
    EXPECT_EQ(QColor(Qt::white), engine.texts[0].color);
    const double middle = engine.texts[0].at.x() + TextWidth("Number") / 2.0;
    EXPECT_NEAR(rect.left() + rect.width() / 2.0, middle, 1.0);
    EXPECT_TRUE(header->GetCombo(1)->isHidden());
}

TEST_F(TableHeaderTest, NarrowSectionsShowTheFirstWordOrNothing)
{
    struct Case
    {
        const char* caption;
        int spare; // section width minus the caption's width
        const char* shown;
    } cases[] = {
        {"Best lap", 0, "Best lap"},
        {"Best lap", -1, "Best"},
        {"Best lap time", -1, "Best"},
        {"Laptime", 0, "Laptime"},
        {"Laptime", -1, nullptr},
        {" Leading space", -1, nullptr},
    };
    for (const Case& c : cases)
    {
        Define({c.caption});
        device.engine.texts.clear();
        device.engine.fills.clear();
        const int width = TextWidth(QString::fromUtf8(c.caption)) + c.spare;
        CRecordingEngine& engine = Paint(0, QRect(0, 0, width, 24));
        EXPECT_EQ(1u, engine.fills.size()) << c.caption;
        if (!c.shown)
        {
            EXPECT_TRUE(engine.texts.empty()) << c.caption;
            continue;
        }
        ASSERT_EQ(1u, engine.texts.size()) << c.caption;
        EXPECT_EQ(c.shown, engine.texts[0].text) << c.caption << " in " << width;
    }
}

TEST_F(TableHeaderTest, RenderedHeaderHasDarkCellsWithWhiteText)
{
    Define({"Number", "Name"});
    header->resizeSection(0, 100);
    header->resizeSection(1, 100);
    header->resize(200, 30);
    const QImage image = header->grab().toImage();
    ASSERT_FALSE(image.isNull());
    const QColor dark(60, 80, 100);
    EXPECT_EQ(dark, image.pixelColor(5, 5));
    EXPECT_EQ(dark, image.pixelColor(105, 5));
    EXPECT_NE(dark, image.pixelColor(99, 5)); // the last pixel column stays unpainted
    EXPECT_NE(dark, image.pixelColor(50, 29)); // and the last row
    int white = 0;
    for (int x = 0; x < 99; ++x)
        for (int y = 0; y < 29; ++y)
            if (image.pixelColor(x, y).lightness() > 200)
                ++white;
    EXPECT_GT(white, 20);
    for (int x = 0; x < 10; ++x) // the text is centred: both edges stay dark
        for (int y = 0; y < 29; ++y)
        {
            EXPECT_EQ(dark, image.pixelColor(x, y));
            EXPECT_EQ(dark, image.pixelColor(98 - x, y));
        }
}

TEST_F(TableHeaderTest, SetupModePlacesTheBoxOverItsSectionAndHidesWhatDoesNotFit)
{
    Define({"Number", "Name", "Class"});
    header->resize(250, 30);
    header->ToggleSetupMode();
    EXPECT_TRUE(header->IsSetupMode());
    for (int i = 0; i < 3; ++i)
    {
        header->GetCombo(i)->resize(100, 30);
        header->GetCombo(i)->show();
    }
    CRecordingEngine& engine = Paint(0, QRect(0, 0, 100, 30));
    EXPECT_TRUE(engine.fills.empty());
    EXPECT_TRUE(engine.texts.empty());
    EXPECT_EQ(QRect(QPoint(1, 0), QPoint(97, 29)), header->GetCombo(0)->geometry());
    EXPECT_FALSE(header->GetCombo(0)->isHidden());
    EXPECT_FALSE(header->GetCombo(2)->isHidden()); // 250 >= 99 + 100 + 1

    Paint(1, QRect(100, 0, 100, 30)); // 250 < 199 + 100 + 1: section 2's box goes
    EXPECT_TRUE(header->GetCombo(2)->isHidden());
    EXPECT_FALSE(header->GetCombo(1)->isHidden());

    header->GetCombo(2)->show();
    Paint(2, QRect(-20, 0, 100, 30)); // scrolled partly out: the boxes before it go
    EXPECT_TRUE(header->GetCombo(0)->isHidden());
    EXPECT_TRUE(header->GetCombo(1)->isHidden());

    model.setColumnCount(4); // a section without a box: a plain cell, the boxes stay
    header->GetCombo(2)->show();
    CRecordingEngine& plain = Paint(3, QRect(300, 0, 100, 30));
    ASSERT_EQ(1u, plain.fills.size());
    EXPECT_EQ(QColor(60, 80, 100), plain.fills[0].color);
    EXPECT_TRUE(plain.texts.empty());
    EXPECT_FALSE(header->GetCombo(2)->isHidden());

    header->ToggleSetupMode();
    EXPECT_FALSE(header->IsSetupMode());
    header->GetCombo(0)->show();
    Paint(0, QRect(0, 0, 100, 30));
    EXPECT_TRUE(header->GetCombo(0)->isHidden());
}

TEST_F(TableHeaderTest, EmptyRectanglePaintsNothing)
{
    Define({"Number"});
    CRecordingEngine& engine = Paint(0, QRect());
    EXPECT_TRUE(engine.fills.empty());
    EXPECT_TRUE(engine.texts.empty());
}

TEST_F(TableHeaderTest, ReportsTwoHundredFiftySixColours)
{
    EXPECT_EQ(256, header->metric(QPaintDevice::PdmNumColors));
    EXPECT_EQ(256, static_cast<QPaintDevice*>(header.get())->colorCount());
    EXPECT_EQ(header->width(), header->metric(QPaintDevice::PdmWidth));
}

TEST_F(TableHeaderTest, BoxesTakeTheFontHideAndGo)
{
    Define({"Number", "Name"});
    QFont font("Sans", 17);
    header->SetComboFont(font);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(17, header->GetCombo(i)->font().pointSize());
    header->GetCombo(1)->show();
    header->HideCombo(1);
    EXPECT_TRUE(header->GetCombo(1)->isHidden());
    header->HideCombo(5);
    QPointer<QComboBox> box = header->GetCombo(0);
    header->DeleteCombos();
    EXPECT_EQ(0, header->GetComboCount());
    EXPECT_TRUE(box.isNull());
    EXPECT_EQ(-1, header->GetDataColumn(0));
    EXPECT_EQ(2, header->GetColumnCount());
}

namespace {

// Opens the box's context menu and picks the entry with the text (none: Escape).
QStringList PickFromMenu(QMyComboBox* box, const QString& entry)
{
    QStringList texts;
    WhenWindowOpens(true, [&texts, entry](QWidget* window) {
        QMenu* menu = qobject_cast<QMenu*>(window);
        ASSERT_NE(nullptr, menu);
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions())
        {
            texts << action->text();
            if (action->text() == entry)
                chosen = action;
        }
        if (chosen)
        {
            menu->setActiveAction(chosen);
            QTest::keyClick(menu, Qt::Key_Return);
        }
        else
            QTest::keyClick(menu, Qt::Key_Escape);
    });
    box->ShowContextMenu(QPoint(2, 2));
    return texts;
}

} // namespace

TEST_F(TableHeaderTest, ContextMenuRemovesTheSectionOrAsksToAddOne)
{
    Define({"Number", "Name", "Class"});
    auto* box = static_cast<QMyComboBox*>(header->GetCombo(1));

    EXPECT_EQ((QStringList{"Remove", "Add"}), PickFromMenu(box, "Remove"));
    EXPECT_EQ(3, box->currentIndex());
    EXPECT_TRUE(header->isSectionHidden(1));
    EXPECT_EQ(QStringList{"index 1 3"}, host.calls);

    host.calls.clear();
    PickFromMenu(static_cast<QMyComboBox*>(header->GetCombo(2)), "Add");
    EXPECT_EQ(QStringList{"add 2"}, host.calls);

    host.calls.clear();
    PickFromMenu(box, QString());
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(3, box->currentIndex());
}

TEST_F(TableHeaderTest, ContextMenuIsTranslatedInTheComboBoxContext)
{
    Define({"Number"});
    CFixedTranslator translator;
    translator.Add("QMyComboBox", "Remove", "Poista");
    translator.Add("QMyComboBox", "Add", "Lisää");
    QCoreApplication::installTranslator(&translator);
    const QStringList texts = PickFromMenu(static_cast<QMyComboBox*>(header->GetCombo(0)), QString());
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ((QStringList{"Poista", QString::fromUtf8("Lisää")}), texts);
}

TEST(TableHeaderWithoutEditorTest, BoxesWorkWithoutAnEditor)
{
    TestApp();
    QStandardItemModel model(0, 2);
    CTableHeader header(nullptr, nullptr);
    header.setModel(&model);
    header.SetColumns(Definitions({"Number", "Name"}));
    header.GetCombo(0)->setCurrentIndex(1);
    auto* box = static_cast<QMyComboBox*>(header.GetCombo(1));
    box->RemoveSection();
    box->AddSection();
    EXPECT_EQ(2, box->currentIndex());
    EXPECT_FALSE(header.isSectionHidden(1));
    EXPECT_EQ(1, header.GetDataColumn(0));
}

TEST(ComboBoxDelegateTest, EditsWithOneItemAndWritesTheChosenText)
{
    TestApp();
    QStandardItemModel model(1, 1);
    CComboBoxDelegate delegate;
    QWidget parent;
    QStyleOptionViewItem option;
    option.rect = QRect(3, 4, 50, 20);
    const QModelIndex index = model.index(0, 0);
    std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, option, index));
    auto* box = qobject_cast<QComboBox*>(editor.get());
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(&parent, box->parentWidget());
    EXPECT_FALSE(box->isEditable());
    EXPECT_EQ(QStringList{"Testi"}, Items(box));

    model.setData(index, "before", Qt::EditRole);
    delegate.setEditorData(box, index);
    EXPECT_EQ(QStringList{"Testi"}, Items(box));
    delegate.setModelData(box, &model, index);
    EXPECT_EQ("Testi", model.data(index, Qt::EditRole).toString());
    delegate.updateEditorGeometry(box, option, index);
    EXPECT_EQ(option.rect, box->geometry());
}
