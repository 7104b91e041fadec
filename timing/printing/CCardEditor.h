#pragma once
// The layout designer: one page of a paper preset on which text, barcode, picture, photo, flag and
// line items are placed, bound to input fields, filled with one competitor's or one document's
// values, rendered to an image and kept in layout files. Shown as an editor or used unseen as a
// renderer. Owns its form; the scene owns the page item, which owns every layout item. GUI thread.

#include <QImage>
#include <QList>
#include <QMap>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class CEditorItem;
class CGraphicsView;
class CRoundedRectItem;
class CScene;
class QGraphicsItem;
class QGraphicsPixmapItem;
class QIODevice;
class QPaintDevice;
class QPrinter;
class Ui_CCardEditor;

class CCardEditor : public QWidget
{
    Q_OBJECT

public:
    struct SLayoutPreset
    {
        QString name;
        int width;      // portrait, pixels at 300 dpi (one scene unit each)
        int height;
        int resolution; // dots per inch
        int radius;     // page corner radius, scene units
    };

    explicit CCardEditor(QWidget* parent = nullptr);
    ~CCardEditor() override;

    void setLayoutIndex(int index);
    void setLandscape(bool landscape);
    // One selector entry per label, the key of the same position as its data.
    void setInputFields(const QStringList& labels, const QStringList& keys);
    void setInputValues(const QMap<QString, QString>& values);
    void updateValuesToCard();
    // The folder holding the path (pass a folder with a trailing "/").
    void setImageFolder(const QString& path);
    void setPhotoFolder(const QString& path);
    QImage renderToImage();
    void deselectItems();
    void scaleToFit();

    // Layout files: the header line, then one line per item in item-list order.
    void saveLayout(const QString& path, bool showMessages);
    bool loadLayout(const QString& path, bool showMessages);
    // The file text of the layout as it stands.
    QString layoutText() const;
    // The layout differs from its last load or save (filling in values is no change); a designer
    // that never loaded nor saved counts as changed.
    bool isModified() const;
    QString SaveItem(QGraphicsItem* item);
    bool LoadItems(QIODevice* file, int* orientation, QString* background);

    // Bound camera items open the camera dialog on their photo path while this is on (the
    // default); a confirmed photo is shown at once. A designer that only renders switches it
    // off: a modal dialog in the middle of painting a printout blocks it.
    void setCameraEnabled(bool enabled);

    // The one write of saveLayout; a test puts a failing writer here. Null restores the plain write.
    using LayoutWriter = std::function<qint64(QIODevice& file, const QByteArray& bytes)>;
    static void setLayoutWriter(LayoutWriter writer);

    const QList<SLayoutPreset>& presets() const { return layoutPresets; }
    int layoutIndex() const { return currentLayout; }
    int orientation() const { return pageOrientation; }
    QString backgroundImage() const { return backgroundName; }
    QString imageFolder() const { return imageFolderPath; }
    QString photoFolder() const { return photoFolderPath; }
    const QList<QGraphicsItem*>& items() const { return itemList; }
    CRoundedRectItem* pageItem() const { return page; }
    CScene* scene() const { return layoutScene; }
    CGraphicsView* view() const { return layoutView; }
    CEditorItem* currentItem() const { return current; }
    // The page rectangle of the preset and orientation in use, with its corner radius.
    QRectF pageRect(int* radius = nullptr) const;
    // Where new items start: a third of the preset's portrait size, whatever the orientation.
    QRectF newItemRect() const;

    // Printing: on the printer object, made on demand (the system's default printer when new)
    // and deleted after every print and card-printer command; only a cancelled print dialog keeps
    // it, and the next print or command reuses it.
    void printLayout(bool showPrintDialog, bool preview);
    // The page drawn onto any paint device, scaled to fit and from its top-left corner. Selected
    // items draw as unselected (no grips, no selection frame) and are selected again after.
    void renderPage(QPaintDevice* device);
    QPrinter* printerObject() const { return printer; }

    // The card-printer commands, each one raw job to the printer object's printer.
    void printCardCommand(const QByteArray& command);
    void moveToChipEncoder();
    void moveToRfidEncoder();
    void moveToPrintReady();
    void ejectCard();
    void rejectCard();
    void moveThroughPrinter();

public slots:
    void updateSelectedItems();
    void setupLayoutFirstTimer();
    // Prints the page at once, without a dialog; the registration desk's card print.
    void directPrint();
    // Renders the page onto the printer; also the preview's paint request.
    void print(QPrinter* target);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void on_layout_currentIndexChanged(int index);
    void on_portrait_clicked(bool checked);
    void on_landscape_clicked(bool checked);
    void on_loadBackgroundImage_clicked();
    void on_addImage_clicked();
    void on_addFlag_clicked();
    void on_addText_clicked();
    void on_addPicture_clicked();
    void on_addHorizontalLine_clicked();
    void on_addBarCode_clicked();
    void on_camera_clicked();
    void on_deleteItem_clicked();
    void on_clearLayout_clicked();
    void on_properties_inputParameter_clicked(bool checked);
    void on_properties_inputParameter_stateChanged(int state);
    void on_properties_inputField_currentIndexChanged(int index);
    void on_properties_aligment_currentIndexChanged(int index);
    void on_loadLayout_clicked();
    void on_saveLayout_clicked();
    void on_print_clicked();
    void on_printerOptions_clicked();
    void on_printPreview_clicked();
    void on_toChipCoder_clicked();
    void on_moveToRFID_clicked();
    void on_cardMoveToPrintPosition_clicked();
    void on_ejectCard_clicked();
    void on_cardReject_clicked();
    void on_cardMoveThroughPrinter_clicked();

private:
    void initCardEditor();
    void SetupLayout();
    QString openImage();
    void addPixmapItem(int kind, const QString& path);
    void addTextItem(QGraphicsItem* item);
    void lookUpPicture(QGraphicsItem* item, CEditorItem* data, QString value);
    // Folder of the path, absolute, without its trailing "/".
    static QString folderOf(const QString& path);

    QList<SLayoutPreset> layoutPresets;
    int currentLayout = 0;
    CEditorItem* current = nullptr; // the item in the properties panel; not owned
    Ui_CCardEditor* ui;
    QMap<QString, QString> inputValues;
    bool ready = false;
    CGraphicsView* layoutView = nullptr;  // child widget
    CScene* layoutScene = nullptr;        // child object
    CRoundedRectItem* page = nullptr;     // owned by the scene
    QGraphicsPixmapItem* background = nullptr; // child of the page item
    QString backgroundName;
    QString imageFolderPath;
    QString photoFolderPath;
    int pageOrientation = 1;
    bool cameraEnabled = true;
    QList<QGraphicsItem*> itemList; // children of the page item, in creation and file order; not owned
    QPrinter* printer = nullptr;    // owned; see printLayout

    QString savedText; // layoutText of the last load or save
};
