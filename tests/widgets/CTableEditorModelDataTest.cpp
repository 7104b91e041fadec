// What the table model shows: cell texts by value type, pictures (from a resource tree that the
// test builds with Qt's rcc, one colour per picture), alignment, colours, header texts and fonts.

#include "common/base/CDateTime.h"
#include "tests/base/TestBytes.h"
#include "tests/database/SqliteTestKit.h"
#include "tests/widgets/ModelTestKit.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QResource>

#include <fstream>

// The programs' own pictures, registered when the binary starts once any test links their entry
// routines: dropped here, so that the test's plain-coloured pictures are the ones found.
static void DropProgramPictures()
{
    // Qt's macro declares the resource's entry routine at the place of use, so it has to stand in
    // a function outside any namespace. That is why this helper sits above the unnamed namespace
    // and is static instead.
    Q_CLEANUP_RESOURCE(lapwright);
}

namespace
{

// The pictures the model names, each a plain colour; SE is wide to show the aspect kept.
struct SPicture
{
    // Relative on purpose: the same text is the file's place in the temporary folder, its entry in
    // the resource list and, after ":/", its resource path.
    const char* path;
    QRgb colour;
    int width, height;
};
// Sweden and Finland are the two flags on offer, and the nationality test relies on that: "DE" has
// to find nothing. The icons differ in colour so that one read pixel tells which was chosen.
const SPicture kPictures[] = {
    {"nationality/FI.png", qRgb(255, 0, 0), 8, 8},
    {"nationality/SE.png", qRgb(0, 0, 255), 16, 8},
    {"icons/cancel.png", qRgb(0, 255, 0), 8, 8},
    {"icons/dot.png", qRgb(10, 10, 10), 8, 8},
    {"icons/up.png", qRgb(20, 20, 20), 8, 8},
    {"icons/down.png", qRgb(30, 30, 30), 8, 8},
    {"icons/unchanged.png", qRgb(40, 40, 40), 8, 8},
    {"icons/face2.png", qRgb(50, 50, 50), 8, 8},
};

// An unknown path gives 0, which has no alpha bits. The tests compare with pixels forced to full
// alpha, so a misspelt path fails the comparison and cannot match by chance.
QRgb ColourOf(const char* path)
{
    for (const SPicture& p : kPictures)
        if (std::string(p.path) == path)
            return p.colour;
    return 0;
}

// Registers the pictures under ":/" once for the test binary.
bool RegisterPictures()
{
    // Static and declared before the flag, so the folder exists when the lambda runs, and the
    // lambda can use it without capturing it.
    static CTempFolder folder;
    // The lambda runs on the first call and its result is kept. After a failure later calls return
    // false again without another try.
    static bool ok = [] {
        DropProgramPictures();
        std::string qrc = "<RCC><qresource prefix=\"/\">";
        // QImage::save creates no folders, so both have to exist before the loop. If one could not
        // be made, the save below fails and the function gives false.
        mkdir(folder.File("nationality").c_str(), 0700);
        mkdir(folder.File("icons").c_str(), 0700);
        for (const SPicture& p : kPictures)
        {
            QImage image(p.width, p.height, QImage::Format_RGB32);
            // A plain fill survives both PNG, which is lossless, and scaling, so the tests can
            // judge a scaled picture by its corner pixel.
            image.fill(p.colour);
            if (!image.save(QString::fromStdString(folder.File(p.path)), "PNG"))
                return false;
            // rcc looks for these files relative to the .qrc file, which is written to the same
            // folder. With the prefix "/" the entry icons/dot.png becomes ":/icons/dot.png".
            qrc += std::string("<file>") + p.path + "</file>";
        }
        qrc += "</qresource></RCC>";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before rcc reads the file.
        std::ofstream(folder.File("pictures.qrc")) << qrc;
        // Takes the tool from the usual Qt 5 folder of a Linux distribution if it can be run
        // there, otherwise whichever rcc the search path finds.
        const std::string rcc = access("/usr/lib/qt5/bin/rcc", X_OK) == 0 ? "/usr/lib/qt5/bin/rcc" : "rcc";
        // The command's outcome is not looked at here. If rcc writes no file, registering it below
        // fails, and that reaches the test as false.
        CommandOutput(rcc + " -binary " + folder.File("pictures.qrc") + " -o " + folder.File("pictures.rcc") + " 2>&1");
        return QResource::registerResource(QString::fromStdString(folder.File("pictures.rcc")));
    }();
    return ok;
}

// A definition row with one column whose name doubles as its caption. Tests that need the two to
// differ call Append themselves with the caption first.
CRow Column(const char* name, CVariant::VariantType type, int alignment = 0, int emphasis = 0)
{
    CRow row;
    row.Append(CString(name), CString(name), type, alignment, emphasis);
    return row;
}

// GoogleTest builds a new fixture for each test, so columns, colours and factories set on the rig
// do not leak into the next one.
class CModelDataTest : public ::testing::Test
{
protected:
    // One definition per given column, then the rows as given (conformed).
    void Load(const CRow& definitions, std::initializer_list<CRow> list)
    {
        // The model gets the definitions twice, here and as the header of the row set, so both
        // have to come from the same row.
        rig.Model().SetColumns(definitions);
        CRows set(definitions);
        for (const CRow& row : list)
            set.Append(row);
        rig.Model().SetData(set);
    }
    QVariant At(int row, int column, int role = Qt::DisplayRole)
    {
        return rig.Model().data(rig.Model().index(row, column), role);
    }

    CModelRig rig;
};

// A row with a single cell, whose column carries the colour. The assignment has to come first
// because it creates the column that GetColumn then looks up. The default colour 1 is white, which
// the model treats as no colour.
CRow Cell(const char* name, const CVariant& value, int colour = 1)
{
    CRow row;
    row[name] = value;
    row.GetColumn(CString(name)).SetColor(colour);
    return row;
}

TEST_F(CModelDataTest, DisplayTextFollowsTheValueType)
{
    // 83456 milliseconds are 60000 + 23000 + 456, so the format "mm:ss.zzz" has to give
    // "01:23.456". Convert makes the plain number a time.
    CVariant lap(unsigned(83456));
    lap.Convert(CVariant::time);
    CVariant colour(CColors::red);
    // Four bytes are no complete picture, and need not be: the case checks that an image cell has
    // no text, whatever its bytes.
    CVariant picture(CByteArray("\x89PNG", 4));
    picture.Convert(CVariant::image);
    CVariant written(unsigned(99));
    struct SCase
    {
        const char* what;
        CVariant::VariantType type;
        const char* format;
        CVariant value;
        // Matters for the row number, which is the row counted from 1: row 2 shows "3" although 99
        // is stored in the cell.
        int row; // of three rows, the value in each
        const char* shown;
    };
    const SCase cases[] = {
        {"boolean true", CVariant::boolean, "", CVariant(CString("1")), 0, "X"},
        {"boolean false", CVariant::boolean, "", CVariant(CString("0")), 0, "-"},
        {"number with a label", CVariant::number, "", CVariant(2), 0, "Senior"},
        {"number without a label", CVariant::number, "", CVariant(3), 0, "3"},
        {"time in the column format", CVariant::time, "mm:ss.zzz", lap, 0, "01:23.456"},
        {"colour", CVariant::color, "", colour, 0, ""},
        {"picture", CVariant::image, "", picture, 0, ""},
        {"row number, whatever it stores", CVariant::rownumber, "", written, 2, "3"},
        {"text", CVariant::string, "", CVariant(CString("O\"Brien")), 1, "O\"Brien"},
    };
    for (const SCase& c : cases)
    {
        // Each case uses the column name "class", so the combo labels below are on offer to each
        // type. The boolean 1 still has to show "X" and not "Junior".
        CRow definitions = Column("class", c.type);
        definitions.GetColumn(0).SetFormat(CString(c.format));
        CComboItems items;
        // An item is the label, a bar and the stored value: 2 finds "Senior|2" and shows "Senior",
        // while 3 finds nothing and shows its digits. "Broken" has no bar and must not upset the
        // search.
        items[CString("class")].Append(CString("Junior|1"), 1);
        items[CString("class")].Append(CString("Senior|2"), 1);
        items[CString("class")].Append(CString("Broken"), 1);
        rig.Model().SetComboItems(items);
        Load(definitions, {Cell("class", c.value), Cell("class", c.value), Cell("class", c.value)});
        EXPECT_EQ(c.shown, Std(At(c.row, 0).toString())) << c.what;
    }
    // The last case left three rows, 0 to 2, so row 3 is the first one past the end. The model
    // answers with this text and does not touch its rows.
    EXPECT_EQ("Index overflow?", Std(rig.Model().data(rig.model->At(3, 0)).toString()));
}

TEST_F(CModelDataTest, WidgetColumnsAskTheirFactoryOncePerRow)
{
    CCountingFactory gaps;
    CCountingFactory laps;
    gaps.colour = Qt::darkGreen;
    laps.colour = Qt::darkBlue;
    rig.host.factory1 = &gaps;
    rig.host.factory2 = &laps;
    CRow definitions = Column("name", CVariant::string);
    definitions.Append(CString("gap"), CVariant::widget1);
    definitions.Append(CString("laps"), CVariant::widget2);
    CRow a = Cell("name", CVariant(CString("Ann")));
    a["gap"] = CVariant(unsigned(1500));
    a["laps"] = CVariant(unsigned(4));
    Load(definitions, {a, a, a});
    // Row 2 gets a colour of its own before the factories are asked, to show below that theirs
    // does not replace it.
    rig.Model().HilightRow(2, Qt::red);
    At(2, 0);
    // Zeroed after the read above, so that the loops alone are counted: 3 rows by 3 columns by 3
    // roles are 27 reads, yet each factory may be asked 3 times, once per row.
    gaps.calls = laps.calls = 0;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            for (int role : {Qt::DisplayRole, Qt::BackgroundRole, Qt::ForegroundRole})
                At(row, column, role);
    EXPECT_EQ(3, gaps.calls);
    EXPECT_EQ(3, laps.calls);
    EXPECT_EQ("w1:1500", Std(At(1, 1).toString()));
    EXPECT_EQ("w1:4", Std(At(1, 2).toString()));
    // The factories' colour becomes the row's (the second one's last); the highlighted row keeps
    // its own.
    QColor green(Qt::darkBlue);
    // The variable green holds dark blue, the colour of the laps factory, which is asked last and
    // so replaces the dark green of gaps. Row colours are painted with alpha 224.
    green.setAlpha(224);
    QColor red(Qt::red);
    red.setAlpha(224);
    EXPECT_EQ(green, At(0, 0, Qt::BackgroundRole).value<QBrush>().color());
    EXPECT_EQ(red, At(2, 0, Qt::BackgroundRole).value<QBrush>().color());
    // Without a prototype the text is empty.
    rig.host.factory1 = nullptr;
    // The texts are asked for once per row and then kept, so the same rows are set again to have
    // the model ask anew, now without the first factory.
    rig.Model().SetData(rig.Model().GetRows());
    EXPECT_EQ("", Std(At(1, 1).toString()));
}

TEST_F(CModelDataTest, PicturesByValueTypeWithTheirFallbacks)
{
    ASSERT_TRUE(RegisterPictures());
    CTempFolder images;
    // The folder is a static setting of CVariant, shared with the other tests in the binary, so
    // the end of this test clears it again.
    CVariant::SetImageFolder(CString(images.Path().c_str()));
    // The content is no picture, which is the point: for an image file the model shows an icon
    // that depends on whether the file exists.
    std::ofstream(images.File("ann.jpg")) << "x";
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage own(4, 4, QImage::Format_RGB32);
    own.fill(qRgb(1, 2, 3));
    own.save(&buffer, "PNG");
    CVariant good(toCByteArray(png));
    good.Convert(CVariant::image);
    // 13 is the length without the closing zero byte.
    CVariant bad(CByteArray("not a picture", 13));
    bad.Convert(CVariant::image);
    // Built from an int and then converted, so that the cell has the grid type and the model
    // compares it with the position.
    auto grid = [](int g) {
        CVariant v(g);
        v.Convert(CVariant::grid);
        return v;
    };
    auto typed = [](const char* text, CVariant::VariantType type) {
        CVariant v = CVariant(CString(text));
        v.Convert(type);
        return v;
    };
    struct SCase
    {
        const char* what;
        CVariant value;
        int pos; // the row's column "pos"; -1 for none
        QRgb colour;
    };
    // A start place above the current one gives the up arrow (3, now 1), one below it gives down
    // (1, now 3) and an equal one gives unchanged. Grid 0 shows the dot whatever the position.
    // With position 0 the row counts: row 1 is place 2, equal to grid 2, so unchanged.
    const SCase cases[] = {
        {"nationality by three letters", typed("SWE", CVariant::nationality), -1, ColourOf("nationality/SE.png")},
        {"grid 0", grid(0), 1, ColourOf("icons/dot.png")},
        {"grid 3 now first", grid(3), 1, ColourOf("icons/up.png")},
        {"grid 3 now third", grid(3), 3, ColourOf("icons/unchanged.png")},
        {"grid 1 now third", grid(1), 3, ColourOf("icons/down.png")},
        {"grid 2 without position: the row (1) decides", grid(2), 0, ColourOf("icons/unchanged.png")},
        {"picture bytes", good, -1, qRgb(1, 2, 3)},
        {"bytes that are no picture", bad, -1, ColourOf("icons/cancel.png")},
        {"picture file there", typed("ann.jpg", CVariant::imagefile), -1, ColourOf("icons/face2.png")},
        {"picture file missing", typed("bob.jpg", CVariant::imagefile), -1, ColourOf("icons/cancel.png")},
    };
    for (const SCase& c : cases)
    {
        CRow definitions;
        definitions.Append(CString("v"), CString("v"), CVariant::VariantType(c.value.GetType()));
        definitions.Append(CString("pos"), CVariant::number);
        CRow row = Cell("v", c.value);
        row["pos"] = CVariant(c.pos);
        // Two equal rows, because the test reads row 1: with row 0 the case without a position
        // would compare grid 2 with place 1.
        Load(definitions, {row, row});
        const QVariant shown = At(1, 0, Qt::DecorationRole);
        ASSERT_TRUE(shown.canConvert<QImage>()) << c.what;
        const QImage image = shown.value<QImage>();
        ASSERT_FALSE(image.isNull()) << c.what;
        // The decoded picture's format may leave the alpha bits open, so they are set before
        // comparing with colours from qRgb, which are opaque.
        EXPECT_EQ(c.colour, image.pixel(0, 0) | 0xff000000u) << c.what;
        // Scaled into the cell as it is now, keeping the aspect.
        const int w = rig.view->columnWidth(0), h = rig.view->rowHeight(1);
        // One side has to fill the cell and neither may exceed it, which together mean scaled as
        // far as the aspect allows. In a cell of 100 by 30 the 16 by 8 flag would become 60 by 30.
        EXPECT_TRUE(image.width() == w || image.height() == h) << c.what;
        EXPECT_LE(image.width(), w) << c.what;
        EXPECT_LE(image.height(), h) << c.what;
    }
    // Other types have no picture, and neither has a code outside the country table or one
    // whose flag is missing: never another country's flag.
    Load(Column("name", CVariant::string), {Cell("name", CVariant(CString("Ann")))});
    EXPECT_FALSE(At(0, 0, Qt::DecorationRole).isValid());
    // "XX" is no country code and "DE" is one without a registered flag. The second holds because
    // RegisterPictures dropped the program's own pictures first.
    for (const char* code : {"XX", "DE", ""})
    {
        Load(Column("v", CVariant::nationality), {Cell("v", typed(code, CVariant::nationality))});
        EXPECT_FALSE(At(0, 0, Qt::DecorationRole).isValid()) << code;
    }
    CVariant::SetImageFolder(CString());
}

TEST_F(CModelDataTest, BackgroundAndTextColours)
{
    // The grey of shaded rows; its alpha is the 176 that most cases pass to SetAlternateRowAlpha.
    const QColor shade(238, 238, 238, 176);
    // Column colours are expected at alpha 224, unlike the colour of a colour cell, which is
    // expected opaque.
    auto tinted = [](Qt::GlobalColor g) {
        QColor c(g);
        c.setAlpha(224);
        return c;
    };
    struct SCase
    {
        const char* what;
        CRow cell;
        int row;
        int alpha;
        QColor background; // invalid: no brush
        Qt::GlobalColor text;
    };
    // The order of choice is the cell's own colour, the column's colour, then the shading of odd
    // rows, and white counts as not set at each step. A white cell in a green column on row 1 thus
    // gets the green, not the shade. Text turns white on red and green columns, but stays black on
    // light ones and on colour cells.
    const SCase cases[] = {
        {"even row, nothing set", Cell("c", CVariant(1)), 0, 176, QColor(), Qt::black},
        {"odd row shaded", Cell("c", CVariant(1)), 1, 176, shade, Qt::black},
        {"odd row, shading off", Cell("c", CVariant(1)), 1, 0, QColor(), Qt::black},
        {"red column", Cell("c", CVariant(1), CColors::red), 1, 176, tinted(Qt::red), Qt::white},
        {"yellow column keeps black text", Cell("c", CVariant(1), CColors::yellow), 0, 176, tinted(Qt::yellow), Qt::black},
        {"light grey column keeps black text", Cell("c", CVariant(1), CColors::lightGray), 0, 176, tinted(Qt::lightGray), Qt::black},
        {"white column falls through", Cell("c", CVariant(1), CColors::white), 1, 176, shade, Qt::black},
        {"colour cell", Cell("c", CVariant(CColors::blue)), 0, 176, QColor(Qt::blue), Qt::black},
        {"white colour cell falls through to the column", Cell("c", CVariant(CColors::white), CColors::green), 1, 176, tinted(Qt::green), Qt::white},
        {"white colour cell falls through to the shading", Cell("c", CVariant(CColors::white)), 1, 176, shade, Qt::black},
    };
    for (const SCase& c : cases)
    {
        CRow definitions;
        // The case is const, so GetValue is called on a copy. The column takes its type from the
        // value, which makes the colour cases colour columns.
        definitions.Append(CString("c"), CString("c"), CVariant::VariantType(CRow(c.cell).GetValue(0).GetType()));
        rig.Model().SetAlternateRowAlpha(c.alpha);
        Load(definitions, {c.cell, c.cell});
        const QVariant background = At(c.row, 0, Qt::BackgroundRole);
        // Whether there is a brush at all is checked first; a colour is compared just where one is
        // expected.
        EXPECT_EQ(c.background.isValid(), background.isValid()) << c.what;
        if (c.background.isValid())
            EXPECT_EQ(c.background, background.value<QBrush>().color()) << c.what;
        EXPECT_EQ(QColor(c.text), At(c.row, 0, Qt::ForegroundRole).value<QBrush>().color()) << c.what;
    }
    rig.Model().SetPlainTextColor(true);
    // Without a brush from the model, a Qt view draws the text in its palette's colour.
    EXPECT_FALSE(At(0, 0, Qt::ForegroundRole).isValid());
}

TEST_F(CModelDataTest, AlignmentByColumnCode)
{
    CRow definitions;
    // 0 is left, 1 right, 2 centred, and 3 leaves it to the type: text goes left, numbers to the
    // centre.
    definitions.Append(CString("left"), CVariant::number, 0);
    definitions.Append(CString("right"), CVariant::number, 1);
    definitions.Append(CString("auto text"), CVariant::string, 3);
    definitions.Append(CString("auto number"), CVariant::number, 3);
    definitions.Append(CString("centre"), CVariant::number, 2);
    Load(definitions, {CRow()});
    // Qt::AlignCenter already includes the vertical centre. The header texts below share the
    // horizontal side but sit at the bottom.
    const int cells[] = {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignRight | Qt::AlignVCenter,
                         Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignCenter, Qt::AlignCenter};
    const int sections[] = {Qt::AlignLeft | Qt::AlignBottom, Qt::AlignRight | Qt::AlignBottom,
                            Qt::AlignLeft | Qt::AlignBottom, Qt::AlignHCenter | Qt::AlignBottom,
                            Qt::AlignHCenter | Qt::AlignBottom};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(cells[i], At(0, i, Qt::TextAlignmentRole).toInt()) << i;
        EXPECT_EQ(sections[i], rig.Model().headerData(i, Qt::Horizontal, Qt::TextAlignmentRole).toInt()) << i;
    }
    EXPECT_EQ(int(Qt::AlignCenter), rig.Model().headerData(0, Qt::Vertical, Qt::TextAlignmentRole).toInt());
}

TEST_F(CModelDataTest, HeaderTextsAndFonts)
{
    rig.host.fontPixelSize = 17;
    CRow definitions;
    // The last argument is the emphasis; 1 makes the header bold in the host's font size, which is
    // set beforehand.
    definitions.Append(CString("Driver"), CString("name"), CVariant::string, 0, 1);
    definitions.Append(CString("Country"), CString("nat"), CVariant::nationality);
    definitions.Append(CString("Photo"), CString("photo"), CVariant::image);
    definitions.Append(CString("Face"), CString("face"), CVariant::imagefile);
    definitions.Append(CString("Best lap"), CString("best"), CVariant::time);
    Load(definitions, {CRow(), CRow()});
    // The three picture columns have captions in their definitions, but their headers stay empty.
    const char* captions[] = {"Driver", "", "", "", "Best lap"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(captions[i], Std(rig.Model().headerData(i, Qt::Horizontal).toString())) << i;
    const QFont bold = rig.Model().headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>();
    // 75 is QFont::Bold on Qt 5's weight scale.
    EXPECT_EQ(75, bold.weight());
    EXPECT_EQ(17, bold.pixelSize());
    EXPECT_FALSE(rig.Model().headerData(4, Qt::Horizontal, Qt::FontRole).isValid());
    EXPECT_EQ("2", Std(rig.Model().headerData(1, Qt::Vertical).toString()));
    // A section without a data column: the base class's header.
    rig.header->GetCombo(4)->setCurrentIndex(-1);
    // Qt's base class numbers sections from 1, so section 4 reads "5". The caption "Best lap" must
    // not show through, and the cell below the empty section gives nothing either.
    EXPECT_EQ("5", Std(rig.Model().headerData(4, Qt::Horizontal).toString()));
    EXPECT_FALSE(At(0, 4).isValid());
}

TEST_F(CModelDataTest, FlagsOfCellsAndOfTheRoot)
{
    Load(Column("name", CVariant::string), {CRow()});
    // An exact comparison: the area outside the cells takes drops, so rows can land there, but can
    // be neither selected nor dragged.
    EXPECT_EQ(Qt::ItemIsDropEnabled, rig.Model().flags(QModelIndex()));
    const Qt::ItemFlags cell = rig.Model().flags(rig.Model().index(0, 0));
    for (Qt::ItemFlag flag : {Qt::ItemIsEnabled, Qt::ItemIsSelectable, Qt::ItemIsEditable,
                              Qt::ItemIsDragEnabled, Qt::ItemIsDropEnabled})
        EXPECT_TRUE(cell.testFlag(flag)) << flag;
}

} // namespace
