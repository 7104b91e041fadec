#pragma once
// Turns a composed HTML document into printed pages, a print preview, a PDF file or PDF bytes,
// each page framed by a header and a footer. One helper per job, reached through
// createPrintJob (timing/printing/PrintJobs.h); the race state is not owned and outlives it.
// GUI thread only.

#include "common/base/CByteArray.h"
#include "common/base/CString.h"

#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QPrinter>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVector>

class CCardEditor;
class CRaceState;
class QPainter;
class QTextDocument;
class QWidget;

class CPrintHelper : public QObject
{
    Q_OBJECT

public:
    // subTitle2 is accepted and not used: the title lines come from the race state and the
    // first two texts.
    CPrintHelper(QObject* parent, QWidget* owner, CRaceState* raceState, const QString& printerName,
                 const QString& title, const QString& subTitle1, const QString& subTitle2);
    ~CPrintHelper() override;

    // Paper through a preview (always false), a print dialog or the named printer; with pdf also
    // a PDF file in the print folder, whose result is then the result.
    bool printDocument(bool landscape, bool printDialog, bool preview, bool pdf, int fontSize,
                       const QString& html);
    // The document as PDF bytes and a proposed file name; false leaves both untouched.
    bool printToPdfData(bool landscape, int fontSize, const QString& html, CString& fileName, CByteArray& pdf);
    // The stamp and the non-empty parts joined by "_", every "/" and "\" made "_".
    static QString makeFileName(const QString& stamp, const QString& a, const QString& b, const QString& c);

    // The built-in header and footer.
    QString headerHtml();
    QString footerHtml();
    // The existing sponsor logos first+1 to last as a table, or empty.
    QString sponsorTable(int first, int last, int logoSize, bool border);
    // The HTML laid out at the page width in "Arial", on white.
    QPixmap renderHtml(const QString& html);
    // The pictures of the helper's documents named by resource URL ("qrc:/nationality/DE.png"):
    // Qt's text document does not read these itself and would print a broken picture. Anything
    // else gives nothing, which leaves it to the document. Qt's text document calls this.
    Q_INVOKABLE QVariant loadResource(int type, const QUrl& name);

    // The fields a designed header or footer can show, in the designer's selector order: their
    // keys, translated labels and the values of now (an empty value is one blank, so the item
    // shows nothing in place of its placeholder text).
    void printInputFields(QStringList& keys, QStringList& labels, QMap<QString, QString>& values);
    // A designer, without a parent and not shown, holding the layout of the user-folder path and
    // filled with the print fields; null when the file does not load, unless keepWhenMissing
    // asks for an empty designer then. Its camera stays off. The caller owns it.
    CCardEditor* createLayoutEditor(const QString& layoutPath, bool keepWhenMissing);
    // Top above bottom on a transparent ground, as wide as the wider one.
    static QPixmap stackImages(const QPixmap& top, const QPixmap& bottom);

    // The page printers: the document's sections framed by the header and footer.
    bool printWithHtml(const QString& header, const QString& document, const QString& footer);
    bool printWithImages(const QPixmap& header, const QString& document, const QPixmap& footer);

    // The tops of the body slices that show a section of contentHeight device pixels, one per
    // page: each page repeats the last 20 pixels of the one before. Empty when the body is 20
    // pixels high or less (no slice would ever move on).
    static QVector<int> sliceTops(int contentWidth, int contentHeight, int bodyWidth, int bodyHeight);
    // The factor a laid-out body is drawn at so that it fits bodyWidth device pixels: 1 when it
    // fits, else the body is laid out again on a page so much larger.
    static qreal fitScale(QTextDocument& body, int bodyWidth, int bodyHeight);

    const QString& titleLine() const { return title; }
    const QString& subTitle1Line() const { return subTitle1; }
    const QString& subTitle2Line() const { return subTitle2; }
    QPrinter& ownPrinter() { return printer; }

    // The folder last picked for PDF files, kept for the program's life.
    static QString rememberedPdfFolder();
    static void setRememberedPdfFolder(const QString& folder);

public slots:
    // Composes and prints the stored document on the helper's own printer (the argument is
    // always that printer and is not read). The designed header and footer layouts are read
    // afresh at every call, so a repainting preview follows their edits.
    bool print(QPrinter* target);

private:
    void applyA4();
    void prepare(bool landscape, int fontSize, const QString& html);
    QString pdfFolder(bool printDialog, bool& cancelled);
    // Where the output goes, for error lines.
    QString targetName() const;
    // The one procedure of both page printers; drawHeader and drawFooter draw at the origin.
    template <typename DrawHeader, typename DrawFooter>
    bool printPages(const QString& document, int headerHeight, int footerHeight, DrawHeader drawHeader,
                    DrawFooter drawFooter);

    CRaceState* raceState; // not owned
    int fontSize;
    QPrinter printer;
    QWidget* owner; // not owned, not used
    QString title;
    QString subTitle1;
    QString subTitle2;
    QString document;
    QString printerName; // as asked for: an unknown one is refused, not swapped for the default
};
