// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "timing/printing/CPrintHelper.h"

#include "common/base/CDateTime.h"
#include "common/base/CLogger.h"
#include "common/race/CRaceState.h"
#include "common/widgets/CAppFolders.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "timing/printing/CCardEditor.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinterInfo>
#include <QTemporaryFile>
#include <QTextDocument>
#include <QTextOption>
#include <QUrl>
#include <QVariant>

#include <memory>

namespace
{
// Shared by all print helpers of the program, so a folder picked for one printout serves the next
// one until the program ends.
QString g_rememberedPdfFolder; // GUI thread only

// Consecutive pages of one section share this many pixel rows: the last 20 rows of one page's body
// are drawn again at the top of the next. It is also the height a body must exceed, because the
// step from slice to slice is the body height less this overlap.
const int kSliceOverlap = 20;

// Room on both sides of every table cell, so that neighbouring values never touch.
const char kCellRoom[] = "td { padding-left: 0.3em; padding-right: 0.3em; }";

// Holds neither colon nor slash, so it can stand in a file name as it is.
QString Stamp()
{
    return toQString(CurrentDateTime().toString(CString("yyyy-MM-dd_hhmmss")));
}

// A size of 0 or less keeps the application font's own size; QFont accepts only sizes above zero.
QFont PrintFont(int pointSize)
{
    QFont font = QApplication::font();
    if (pointSize > 0)
        font.setPointSize(pointSize);
    return font;
}

void LogPrintError(const QString& text)
{
    LogGlobalError(toCString(text));
}
} // namespace

// Answers only for pictures in the program's own Qt resources: "qrc:/icons/a.png" has the path
// "/icons/a.png", which with a colon in front is the name QImage opens. Other resource types and
// schemes, and pictures that do not load, give an empty variant.
QVariant CPrintHelper::loadResource(int type, const QUrl& name)
{
    if (type != QTextDocument::ImageResource || name.scheme() != QLatin1String("qrc"))
        return QVariant();
    const QImage picture(QLatin1Char(':') + name.path());
    return picture.isNull() ? QVariant() : QVariant(picture);
}

// Collects up to six heading parts in a fixed order (run name, title, subtitle, run type, group,
// heat), leaves out the empty ones except the title, and spreads them over the three heading
// lines. These lines feed the print fields and the PDF file names.
CPrintHelper::CPrintHelper(QObject* parent, QWidget* owner, CRaceState* raceState, const QString& printerName,
                           const QString& title, const QString& subTitle1, const QString& /*subTitle2*/)
    : QObject(parent), raceState(raceState), fontSize(0), printer(QPrinter::ScreenResolution), owner(owner),
      printerName(printerName)
{
    printer.setPrinterName(printerName);
    applyA4();

    QString runName;
    QString group;
    QString heat;
    QString runTypeName;
    int kind = CRunType::Unknown;
    if (raceState)
    {
        // The fields are copied inside this scope and the headings built after it, so the race
        // state is held only for the copying.
        CEnterScope hold(*raceState, "CPrintHelper");
        runName = toQString(raceState->name);
        group = toQString(raceState->group);
        heat = toQString(raceState->heat);
        runTypeName = toQString(raceState->runType.name);
        kind = raceState->runType.type;
    }
    QStringList parts;
    if (!runName.isEmpty())
        parts << runName;
    // Added even when empty, so the list has at least one part and at most six; the default of the
    // switch below therefore means six.
    parts << title;
    if (!subTitle1.isEmpty())
        parts << subTitle1;
    // A named run type wins over its kind. Without a name the kind gives a translated text, and an
    // unknown kind, or no race state, adds nothing.
    if (!runTypeName.isEmpty())
        parts << runTypeName;
    else
    {
        switch (kind)
        {
        case CRunType::Practise: parts << tr("Practise"); break;
        case CRunType::Qualify: parts << tr("Qualifying practise"); break;
        case CRunType::Heat: parts << tr("Qualifying heat"); break;
        case CRunType::Final: parts << tr("Final"); break;
        case CRunType::SemiFinal: parts << tr("Semifinal"); break;
        case CRunType::HeatPoints: parts << tr("Qualifying heats"); break;
        case CRunType::Championship: parts << tr("Championship"); break;
        case CRunType::Constructors: parts << tr("Constructors"); break;
        default: break;
        }
    }
    if (!group.isEmpty())
        parts << group;
    // The kind decides how the heat reads: "A" becomes "Heat A" for a qualifying heat, "A-Final"
    // for a final and "Group A" for the rest, before translation.
    if (!heat.isEmpty())
    {
        if (kind == CRunType::Heat)
            parts << tr("Heat %1").arg(heat);
        else if (kind == CRunType::Final)
            parts << QString("%1-%2").arg(heat, tr("Final"));
        else
            parts << tr("Group %1").arg(heat);
    }
    // Both ends are included: join(2, 3) takes two parts, the third and the fourth.
    auto join = [&parts](int from, int to) { return parts.mid(from, to - from + 1).join(" / "); };
    // The parts nearest the middle become the title, the first ones the line subTitle1 and the
    // last ones subTitle2. With "Cup", "Results", "Final", "Junior" and "Group 2" the title is
    // "Results / Final", subTitle1 is "Cup" and subTitle2 is "Junior / Group 2".
    switch (parts.size())
    {
    case 1: this->title = parts[0]; break;
    case 2: this->title = parts[1]; this->subTitle1 = parts[0]; break;
    case 3: this->title = parts[1]; this->subTitle1 = parts[0]; this->subTitle2 = parts[2]; break;
    case 4: this->title = parts[1]; this->subTitle1 = parts[0]; this->subTitle2 = join(2, 3); break;
    case 5: this->title = join(1, 2); this->subTitle1 = parts[0]; this->subTitle2 = join(3, 4); break;
    default: this->title = join(2, 3); this->subTitle1 = join(0, 1); this->subTitle2 = join(4, 5); break;
    }
}

CPrintHelper::~CPrintHelper()
{
    // The documents of the page printers lay out on the printer: they go before it does.
    qDeleteAll(findChildren<QTextDocument*>(QString(), Qt::FindDirectChildrenOnly));
}

QString CPrintHelper::rememberedPdfFolder()
{
    return g_rememberedPdfFolder;
}

void CPrintHelper::setRememberedPdfFolder(const QString& folder)
{
    g_rememberedPdfFolder = folder;
}

// Replaces only a custom page size. A standard size the printer already has, such as Letter,
// stays.
void CPrintHelper::applyA4()
{
    if (printer.pageLayout().pageSize().id() == QPageSize::Custom)
        printer.setPageSize(QPageSize(QPageSize::A4));
}

// Common start of paper and PDF output. It must run before print(), which takes the text from
// document and the font size from fontSize.
void CPrintHelper::prepare(bool landscape, int size, const QString& html)
{
    fontSize = size;
    document = html;
    // Asked for only when the constructor left the title line empty.
    if (title.isEmpty() && raceState)
        title = toQString(raceState->GetRaceTitle(false, true, true));
    // Page, header and body sizes are all computed in pixels at this resolution, so it is set
    // before anything is laid out. At 300 dots per inch an A4 sheet is about 2480 x 3508 pixels,
    // margins included.
    printer.setResolution(300);
    applyA4();
    if (landscape)
        printer.setPageOrientation(QPageLayout::Landscape);
}

// Joins the non-empty parts with underscores: "S", "Results", "" and "Final" give
// "S_Results_Final", without a doubled underscore for the gap.
QString CPrintHelper::makeFileName(const QString& stamp, const QString& a, const QString& b, const QString& c)
{
    QString name = stamp;
    for (const QString* part : {&a, &b, &c})
    {
        if (part->isEmpty())
            continue;
        if (!name.isEmpty())
            name += "_";
        name += *part;
    }
    // Heading lines are joined with " / ", so slashes are common here; left in, they would be read
    // as folders.
    name.replace('/', '_');
    name.replace('\\', '_');
    return name;
}

// Without the print dialog the configured folder comes first, then the remembered one, and the
// operator is asked only when both are empty. With the dialog the operator is asked every time,
// starting from the remembered folder or, if there is none yet, from the configured one.
QString CPrintHelper::pdfFolder(bool printDialog, bool& cancelled)
{
    cancelled = false;
    const QString configured = getSetting("printFolder").toString();
    if (!printDialog)
    {
        if (!configured.isEmpty())
            return configured;
        if (!g_rememberedPdfFolder.isEmpty())
            return g_rememberedPdfFolder;
    }
    else if (!configured.isEmpty() && g_rememberedPdfFolder.isEmpty())
        g_rememberedPdfFolder = configured;
    // The operator's pick wins over the configured folder: it is what they were asked for.
    g_rememberedPdfFolder =
        getExistingDirectory(nullptr, tr("Select .PDF folder"), g_rememberedPdfFolder, QFileDialog::ShowDirsOnly);
    // An empty answer counts as cancelled. It has also replaced the remembered folder, so without
    // a configured one the next call asks again.
    cancelled = g_rememberedPdfFolder.isEmpty();
    return g_rememberedPdfFolder;
}

// Deals with the paper first, through a preview, the print dialog or straight to the named
// printer, and then writes the PDF if one is wanted. With pdf set, the return value tells how the
// PDF went, whatever happened on paper, and cancelling the folder choice gives false. A preview
// alone also returns false.
bool CPrintHelper::printDocument(bool landscape, bool printDialog, bool preview, bool pdf, int size,
                                 const QString& html)
{
    prepare(landscape, size, html);
    bool result = false;
    if (preview)
    {
        // The dialog works on the helper's own printer, and each paintRequested runs print() from
        // the start, layouts included.
        QPrintPreviewDialog dialog(&printer, nullptr, Qt::Window);
        connect(&dialog, &QPrintPreviewDialog::paintRequested, this, &CPrintHelper::print);
        execPrintPreview(&dialog, [&dialog] {
            if (QPrintPreviewWidget* widget = dialog.findChild<QPrintPreviewWidget*>())
                widget->updatePreview();
        });
    }
    else if (printDialog)
    {
        QPrintDialog dialog(&printer, nullptr);
        if (execPrintDialog(&dialog) == QDialog::Accepted)
            result = print(&printer);
    }
    else if (printerName.isEmpty())
        LogGlobalLine(CString("No printer selected: nothing printed on paper"));
    else if (!QPrinterInfo::availablePrinterNames().contains(printerName))
        LogPrintError(QString("Unknown printer '%1': nothing printed on paper").arg(printerName));
    else
        result = print(&printer);

    if (!pdf)
        return result;
    bool cancelled = false;
    const QString folder = pdfFolder(printDialog, cancelled);
    if (cancelled)
        return false;
    QString base = makeFileName(Stamp(), title.trimmed(), subTitle1.trimmed(), subTitle2.trimmed());
    base.replace(':', '_');
    base.replace('/', '_');
    base.replace('\\', '_');
    // Two printouts of one title within a second share the stamp: the later one takes the next
    // free name rather than writing over the earlier file.
    QString path = QString("%1/%2.pdf").arg(folder, base);
    // Numbering starts at 2: if "x.pdf" exists, "x_2.pdf" is tried, then "x_3.pdf", until a name
    // is free.
    for (int copy = 2; QFileInfo::exists(path); ++copy)
        path = QString("%1/%2_%3.pdf").arg(folder, base).arg(copy);
    // The same printer object is turned into a PDF writer, so this has to come after the paper
    // printout; any earlier and that would go into the file too.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    return print(&printer);
}

// Prints into a temporary file and reads it back. fileName and pdf are written only on success;
// after a failure, which is logged, they hold what the caller put there.
bool CPrintHelper::printToPdfData(bool landscape, int size, const QString& html, CString& fileName,
                                  CByteArray& pdf)
{
    prepare(landscape, size, html);
    printer.setOutputFormat(QPrinter::PdfFormat);
    // Qt takes a missing TMPDIR for an empty folder name: the file would land in "/".
    const QString folder = QDir::tempPath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
    {
        LogPrintError(QString("No temporary folder '%1' for the PDF").arg(qEnvironmentVariable("TMPDIR")));
        return false;
    }
    // Qt replaces the X characters to make the name unique. The object removes its file when it
    // goes out of scope, which covers the early returns below.
    QTemporaryFile temporary(folder + "/lapwright_XXXXXX.pdf");
    if (!temporary.open())
    {
        LogPrintError(QString("Cannot create a temporary PDF file in '%1': %2").arg(folder, temporary.errorString()));
        return false;
    }
    const QString path = temporary.fileName();
    // Closing gives up the handle but keeps the file and its name, so the printer can open and
    // fill it by path.
    temporary.close();
    printer.setOutputFileName(path);
    const bool printed = print(&printer);
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
    {
        LogPrintError(QString("Cannot reopen the temporary PDF file '%1': %2").arg(path, file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    file.remove();
    // An empty file counts as a failure even when print() reported success.
    if (!printed || bytes.isEmpty())
    {
        LogPrintError(QString("No PDF made of '%1'").arg(title));
        return false;
    }
    CString name = toCString(makeFileName(Stamp(), title.trimmed(), subTitle1.trimmed(), subTitle2.trimmed()));
    name = name.Replace("/", "_").Replace("\\", "_").Replace(":", "_");
    name.Append(".pdf");
    fileName = name;
    pdf = toCByteArray(bytes);
    return true;
}

// The parameter is not needed: the callers pass the helper's own printer, and the preview dialog
// was built on that one. With no designed layout, header and footer are drawn as HTML; as soon as
// one of them is designed, both are drawn as images.
bool CPrintHelper::print(QPrinter* /*target*/)
{
    std::unique_ptr<CCardEditor> header(createLayoutEditor(QStringLiteral("settings/header.lay"), false));
    std::unique_ptr<CCardEditor> footer(createLayoutEditor(QStringLiteral("settings/footer.lay"), false));
    if (!header && !footer)
        return printWithHtml(headerHtml(), document, footerHtml());
    // The built-in footer's image is made only for the designed layouts, which it sizes.
    const QPixmap builtInFooter = renderHtml(footerHtml());
    const int width = builtInFooter.width();

    // Layout images are as wide as the built-in footer, so header, body and footer line up.
    auto scaled = [width](CCardEditor& designer) {
        // The height follows the width: a layout image of 800 x 200 becomes 2000 x 500 beside a
        // footer 2000 pixels wide.
        return QPixmap::fromImage(designer.renderToImage().scaledToWidth(width, Qt::FastTransformation));
    };
    const QPixmap headerImage = header ? scaled(*header) : renderHtml(headerHtml());
    // A designed footer goes above the built-in one, which stays on the page, whereas a designed
    // header takes the place of the built-in header.
    const QPixmap footerImage = footer ? stackImages(scaled(*footer), builtInFooter) : builtInFooter;
    // The pixmaps are finished, so the designer forms are freed before the pages are printed.
    header.reset();
    footer.reset();
    return printWithImages(headerImage, document, footerImage);
}

// Fills the three outputs for the layout designer: keys and labels run in parallel, entry by
// entry, and values is looked up by key. Earlier contents are dropped.
void CPrintHelper::printInputFields(QStringList& keys, QStringList& labels, QMap<QString, QString>& values)
{
    QString runName;
    QString runType;
    QString group;
    QString heat;
    QString track;
    QString length;
    int duration = 0;
    // Matches no case below, so without a race state no duration type is shown.
    int durationType = -1;
    unsigned long long startTime = 0;
    unsigned long long stopTime = 0;
    if (raceState)
    {
        CEnterScope hold(*raceState, "CPrintHelper::printInputFields");
        runName = toQString(raceState->name);
        runType = toQString(raceState->runType.name);
        group = toQString(raceState->group);
        heat = toQString(raceState->heat);
        track = toQString(raceState->track);
        length = toQString(raceState->length);
        duration = static_cast<int>(raceState->runType.defaultValue);
        durationType = raceState->runType.durationType;
        startTime = raceState->startTime;
        stopTime = raceState->stopTime;
    }
    QString durationText;
    QString durationTypeText;
    // A duration of zero means none is set: both the number and its unit stay empty.
    if (duration != 0)
    {
        durationText = QString::number(duration);
        switch (durationType)
        {
        case 0: durationTypeText = tr("Minutes"); break;
        case 1: durationTypeText = tr("Laps"); break;
        case 2: durationTypeText = tr("Minutes plus one lap"); break;
        case 3: durationTypeText = tr("Minutes plus two laps"); break;
        default: break;
        }
    }
    // Read once, so that the date, time and datetime fields show the same moment.
    const CDateTime now = CurrentDateTime();
    auto clock = [](unsigned long long value) {
        return toQString(CDateTime(value).ToLocalTime().toString(CString("hh:mm:ss")));
    };
    // The race state keeps no organizer: the organizer settings stand in for it. Contact person,
    // country and phone have no source and stay blank.
    const struct
    {
        // The order of the rows is the order of keys and labels. A new print field needs a row
        // here, with a key no other row uses, since values keeps one entry per key.
        const char* key;
        QString label;
        QString value;
    } fields[] = {
        {"title", tr("Title"), title},
        {"subTitle1", tr("SubTitle #1"), subTitle1},
        {"subTitle2", tr("SubTitle #2"), subTitle2},
        {"organization", tr("Organization"), getSetting("organizerName").toString()},
        {"contactPerson", tr("Contact person"), QString()},
        {"country", tr("Country code"), QString()},
        {"email", tr("Contact email"), getSetting("organizerEmail").toString()},
        {"phone", tr("Contact phone"), QString()},
        {"date", tr("Date"), toQString(now.toString(CString("yyyy-MM-dd")))},
        {"time", tr("Time"), toQString(now.toString(CString("hh:mm:ss")))},
        {"datetime", tr("Date + Time"), toQString(now.toString(CString("yyyy-MM-dd hh:mm:ss")))},
        {"runName", tr("Run name"), runName},
        {"runType", tr("Run type"), runType},
        {"group", tr("Group"), group},
        {"heat", tr("Subgroup"), heat},
        {"duration", tr("Duration"), durationText},
        {"dtype", tr("Duration type"), durationTypeText},
        {"trackName", tr("Track name"), track},
        {"trackLength", tr("Track length"), length},
        {"startTime", tr("Start time"), clock(startTime)},
        {"stopTime", tr("Stop time"), clock(stopTime)},
    };
    keys.clear();
    labels.clear();
    values.clear();
    for (const auto& field : fields)
    {
        const QString key = QString::fromLatin1(field.key);
        keys << key;
        labels << field.label;
        // Every key gets an entry, and an empty value becomes a single space.
        values.insert(key, field.value.isEmpty() ? QStringLiteral(" ") : field.value);
    }
}

// Returns a designer the caller owns, with layout and values filled in. With keepWhenMissing
// false, a file that is missing or does not load gives null; with true, the designer comes back
// even when nothing was loaded, ready for a new layout.
CCardEditor* CPrintHelper::createLayoutEditor(const QString& layoutPath, bool keepWhenMissing)
{
    // Without a file there is nothing to load: a designer, a whole form, is not made just to fail.
    const QString path = userFolderPath(layoutPath);
    if (!keepWhenMissing && !QFileInfo::exists(path))
        return nullptr;
    auto designer = std::make_unique<CCardEditor>();
    // Printing and previews fill photo items from their values: a camera dialog in the middle of
    // painting a page would block it.
    designer->setCameraEnabled(false);
    designer->setImageFolder(userFolderPath(QStringLiteral("pictures/")));
    designer->setLayoutIndex(1);
    designer->setLandscape(false);
    QStringList keys;
    QStringList labels;
    QMap<QString, QString> values;
    printInputFields(keys, labels, values);
    // Labels come first here, while printInputFields takes the keys first. Both are string lists,
    // so the compiler would not notice a swap.
    designer->setInputFields(labels, keys);
    if (!designer->loadLayout(path, false) && !keepWhenMissing)
        return nullptr;
    designer->setInputValues(values);
    return designer.release();
}

// Puts bottom directly under top, both at the left edge. Images of 2000 x 300 and 2000 x 80 give
// 2000 x 380; beside a narrower image the background stays transparent.
QPixmap CPrintHelper::stackImages(const QPixmap& top, const QPixmap& bottom)
{
    QPixmap stacked(std::max(top.width(), bottom.width()), top.height() + bottom.height());
    stacked.fill(Qt::transparent);
    QPainter painter(&stacked);
    painter.drawPixmap(0, 0, top);
    painter.drawPixmap(0, top.height(), bottom);
    // Painting must end before the pixmap is handed out, as the painter is still active on it
    // until then.
    painter.end();
    return stacked;
}

// Names the destination for error messages: the file in PDF mode, otherwise the printer.
QString CPrintHelper::targetName() const
{
    if (printer.outputFormat() == QPrinter::PdfFormat)
        return QString("PDF file '%1'").arg(printer.outputFileName());
    return QString("printer '%1'").arg(printer.printerName());
}

// Gives the top row of each page-high slice of a section. Content 2500 high with a body of 1000
// gives 0, 980 and 1960; the next slice would start at 2940, below the content, so the loop ends.
QVector<int> CPrintHelper::sliceTops(int contentWidth, int contentHeight, int bodyWidth, int bodyHeight)
{
    QVector<int> tops;
    // With a body of 20 pixels or less the step would be zero or negative and the loop would not
    // move down the content.
    if (bodyHeight <= kSliceOverlap)
        return tops;
    const QRect content(0, 0, contentWidth, contentHeight);
    QRect slice(0, 0, bodyWidth, bodyHeight);
    while (slice.intersects(content))
    {
        tops << slice.top();
        slice.translate(0, slice.height() - kSliceOverlap);
    }
    return tops;
}

// Finds the factor, at most 1, by which the section must shrink to fit the body width, and leaves
// the document laid out on a page enlarged to match. With a body 2000 wide and content needing
// 2500, the scale is 0.8 and the page becomes 2500 wide, which drawn at 0.8 is 2000 again.
qreal CPrintHelper::fitScale(QTextDocument& body, int bodyWidth, int bodyHeight)
{
    qreal scale = 1;
    // The widest a table can get is its columns' longest words side by side, which a wider page
    // does not change: a second try fits unless the document grows with its page.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const qreal needed = body.size().width();
        // The half pixel absorbs rounding, so a document that already fits is not laid out again.
        if (needed <= bodyWidth / scale + 0.5)
            break;
        scale = bodyWidth / needed;
        body.setPageSize(QSizeF(bodyWidth / scale, bodyHeight / scale));
    }
    return scale;
}

// Prints the sections one after another, each starting on a new page and cut into as many slices
// as its height needs, with header and footer on every page. The two callbacks draw from the
// origin they are given; their heights must be known beforehand because the body gets what is
// left.
template <typename DrawHeader, typename DrawFooter>
bool CPrintHelper::printPages(const QString& html, int headerHeight, int footerHeight, DrawHeader drawHeader,
                              DrawFooter drawFooter)
{
    // Qt puts the painter's origin at the page area's top-left corner.
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    // A page 3300 pixels high with a header of 250 and a footer of 150 leaves 2900 for the body.
    const int bodyHeight = page.height() - headerHeight - footerHeight;
    const int bodyWidth = page.width();
    if (bodyHeight <= kSliceOverlap)
    {
        LogPrintError(QString("Header (%1) and footer (%2) leave no room on a page %3 pixels high: nothing printed")
                          .arg(headerHeight)
                          .arg(footerHeight)
                          .arg(page.height()));
        return false;
    }
    // Belongs to the helper, whose destructor deletes it ahead of the printer it lays out on.
    QTextDocument* body = new QTextDocument(this);
    // Point sizes are converted with this device's resolution. Laid out for the screen instead,
    // the text would come out far too small at 300 dots per inch.
    body->documentLayout()->setPaintDevice(&printer);
    body->setDefaultFont(PrintFont(fontSize));
    // Must be in place before setHtml, since Qt applies the default style sheet only to HTML set
    // afterwards.
    body->setDefaultStyleSheet(QString::fromLatin1(kCellRoom));
    // Lines break between words only: a time or a number cut in two would read as two values.
    QTextOption wrapping = body->defaultTextOption();
    wrapping.setWrapMode(QTextOption::WordWrap);
    body->setDefaultTextOption(wrapping);

    // Text without the marker is a single section; each marker adds one more.
    const QStringList sections = html.split("!!PAGE_BREAK!!");
    QPainter painter;
    if (!painter.begin(&printer))
    {
        LogPrintError(QString("Cannot start printing on %1").arg(targetName()));
        return false;
    }
    for (int i = 0; i < sections.size(); ++i)
    {
        // Set again for each section, because fitScale may have left the page enlarged for the
        // previous one and a narrow section would then be laid out too wide.
        body->setPageSize(QSizeF(bodyWidth, bodyHeight));
        body->setHtml(sections[i]);
        // A section wider than the page (many columns of long values) is laid out as wide as it
        // needs and drawn smaller, so that no column falls off the page's edge.
        const qreal scale = fitScale(*body, bodyWidth, bodyHeight);
        // Converts the layout size to printer pixels: 2500 wide at a scale of 0.8 is 2000, the
        // unit in which the slices are counted.
        const QSizeF laidOut = body->size() * scale;
        const QRect content(0, 0, qRound(laidOut.width()), qRound(laidOut.height()));
        // begin() has already opened the first page, so only later sections ask for one. Together
        // with the check after the footer, this leaves no blank page at the end.
        if (i > 0)
            printer.newPage();
        const QVector<int> tops = sliceTops(content.width(), content.height(), bodyWidth, bodyHeight);
        for (int n = 0; n < tops.size(); ++n)
        {
            const QRect slice(0, tops[n], bodyWidth, bodyHeight);
            painter.resetTransform();
            // The shift comes before the scaling and so counts in printer pixels. A slice starting
            // at 980 under a header of 250 moves by -730, which puts its first row at 250, right
            // below the header.
            painter.translate(0, headerHeight - slice.top());
            painter.scale(scale, scale);
            // The clip rectangle is in the document's unscaled units, hence the division: a slice
            // top of 980 at a scale of 0.8 is 1225 there. The clip also keeps the body's other
            // rows out of header and footer.
            body->drawContents(&painter, QRectF(slice.left() / scale, slice.top() / scale,
                                                slice.width() / scale, slice.height() / scale));
            // Drops the body's shift and scale, so the header is drawn at full size from the page
            // area's corner.
            painter.resetTransform();
            drawHeader(painter);
            painter.translate(0, headerHeight);
            // The two shifts add up to the footer's origin: 250 and 2900 put it at 3150, so it
            // always sits at the bottom, even under a short last slice.
            painter.translate(0, bodyHeight);
            drawFooter(painter);
            if (n + 1 < tops.size())
                printer.newPage();
        }
    }
    // Ending the painter closes the print job, so a failure may show only here.
    if (!painter.end())
    {
        LogPrintError(QString("Printing on %1 failed").arg(targetName()));
        return false;
    }
    return true;
}

// Lays out header and footer as documents of their own across the whole page width; the heights
// they turn out to need are what printPages takes off the body.
bool CPrintHelper::printWithHtml(const QString& header, const QString& html, const QString& footer)
{
    printer.setDocName("Lapwright");
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    // Uses the same paint device and font as the body, so that the measured heights are in printer
    // pixels.
    auto frame = [this, &page](const QString& text) {
        QTextDocument* part = new QTextDocument(this);
        part->documentLayout()->setPaintDevice(&printer);
        part->setDefaultFont(PrintFont(fontSize));
        part->setPageSize(page.size());
        part->setHtml(text);
        return part;
    };
    QTextDocument* headerDocument = frame(header);
    QTextDocument* footerDocument = frame(footer);
    const QSize headerSize = headerDocument->size().toSize();
    const QSize footerSize = footerDocument->size().toSize();
    // The callbacks hold references to locals of this method, which works because printPages calls
    // them only before it returns.
    return printPages(
        html, headerSize.height(), footerSize.height(),
        [&](QPainter& painter) {
            headerDocument->drawContents(&painter, QRectF(0, 0, headerSize.width(), headerSize.height()));
        },
        [&](QPainter& painter) {
            footerDocument->drawContents(&painter, QRectF(0, 0, footerSize.width(), footerSize.height()));
        });
}

// The images are drawn pixel for pixel with no further scaling, so they must arrive at their final
// size for the printer's resolution; their heights are taken off the body directly.
bool CPrintHelper::printWithImages(const QPixmap& header, const QString& html, const QPixmap& footer)
{
    applyA4();
    printer.setDocName("Lapwright");
    return printPages(
        html, header.height(), footer.height(), [&](QPainter& painter) { painter.drawPixmap(0, 0, header); },
        [&](QPainter& painter) { painter.drawPixmap(0, 0, footer); });
}
