/*
 * Designs a card on a graphics scene, fills it with data and prints it. The page item carries the
 * background and the placed items; itemList names the placed ones, and current points to the data
 * of the selected one. Changes of preset, orientation or background go through SetupLayout, which
 * does nothing until ready is set. Input values reach the bound items through updateValuesToCard,
 * pictures by way of lookUpPicture. printLayout creates the shared printer when needed and draws
 * through renderPage, while printCardCommand bypasses drawing and sends raw bytes to the card
 * printer.
 */
#include "timing/printing/CCardEditor.h"

#include "common/base/CFile.h"
#include "common/base/CLogger.h"
#include "common/base/CVariant.h"
#include "common/widgets/CCamera.h"
#include "common/widgets/CTextEdit.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/LayoutHelpers.h"
#include "common/widgets/QtConvert.h"
#include "timing/printing/CCardBarcodeItem.h"
#include "timing/printing/CCardEditorTextItem.h"
#include "timing/printing/CCardPixmapItem.h"
#include "timing/printing/CGraphicsView.h"
#include "timing/printing/CGripItem.h"
#include "timing/printing/CRawPrinter.h"
#include "timing/printing/CRoundedRectItem.h"
#include "timing/printing/CScene.h"

#include "ui_CCardEditor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QKeyEvent>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTimer>
#include <QtDebug>

namespace
{
// Resource paths count as files.
bool fileThere(const QString& path)
{
    if (path.isEmpty())
        return false;
    // A path starting with a colon lies in the program's Qt resources, which only Qt's own file
    // classes can see.
    if (path.startsWith(QLatin1Char(':')))
        return QFile::exists(path);
    return FileExists(toCString(path));
}

bool isImage(const QString& path)
{
    // Loading the picture is part of the test: a file that exists but cannot be decoded does not
    // count.
    return QFile::exists(path) && !QImage(path).isNull();
}

// A value is competitor data: it may not climb out of the folder it is joined to.
QString safeFileName(QString value)
{
    // Both kinds of slash become underscores, so 12/7 turns into 12_7 and stays a single file
    // name.
    value.replace(QLatin1Char('/'), QLatin1Char('_'));
    value.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return value;
}

QString fileNamePart(const QString& path)
{
    // Without a slash both searches give -1, so mid starts at 0 and the whole path is the name.
    const int slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

// The first extension in order for which the folder holds the file name without regard to case;
// the folder part is kept as it is. Empty when none is there.
QString findWithExtension(const QString& path)
{
    const QString name = fileNamePart(path);
    const QString folder = path.left(path.size() - name.size());
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden);
    // The order of the extensions decides, not the order in the folder: with 12.PNG and 12.JPG in
    // photos, photos/12 gives photos/12.JPG.
    for (const char* extension : {".jpg", ".gif", ".png", ".bmp"})
    {
        const QString wanted = name + QLatin1String(extension);
        for (const QString& entry : entries)
            if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
                return folder + entry;
    }
    return QString();
}

CEditorItem* dataOf(QGraphicsItem* item)
{
    // The graphics item and the editor data are separate base classes of one object, so the cast
    // goes across and needs the run-time type. It gives null for an item without editor data.
    return dynamic_cast<CEditorItem*>(item);
}
} // namespace

CCardEditor::CCardEditor(QWidget* parent) : QWidget(parent), ui(new Ui_CCardEditor)
{
    CLogger log("CCardEditor");
    initCardEditor();
}

CCardEditor::~CCardEditor()
{
    CLogger log("~CCardEditor");
    // A printer can still exist here, as a cancelled print dialog leaves it for the next print.
    delete printer;
    delete ui;
}

// Builds the form, the presets and the scene in that order. The widgets have to exist before
// anything is added to them, and ready may turn true only when the page and its background are
// there.
void CCardEditor::initCardEditor()
{
    CLogger log("initCardEditor");
    setFusionStyleSheet(this, QString());
    ui->setupUi(this);

    // Sizes are in dots at the preset's resolution: A4 is 210 mm wide, and 210 / 25.4 * 300 is
    // about 2480.
    layoutPresets = {
        {QStringLiteral("ID Card"), 638, 1013, 300, 10},       {QStringLiteral("A4 (10%)"), 2480, 350, 300, 0},
        {QStringLiteral("A4 (15%)"), 2480, 526, 300, 0},       {QStringLiteral("A4 (20%)"), 2480, 700, 300, 0},
        {QStringLiteral("A4"), 2480, 3508, 300, 0},            {QStringLiteral("Tape (24x63mm)"), 295, 744, 300, 0},
        {QStringLiteral("Tape (25x45mm)"), 295, 531, 300, 0},
    };
    // The first entry would run the index slot before the page exists; the ready flag stops it.
    for (const SLayoutPreset& preset : layoutPresets)
        ui->layout->addItem(preset.name);

    layoutScene = new CScene(this);
    layoutView = new CGraphicsView(this);
    ui->gridLayout_2->addWidget(layoutView);
    layoutView->setScene(layoutScene);
    layoutView->setViewportUpdateMode(QGraphicsView::BoundingRectViewportUpdate);

    page = new CRoundedRectItem();
    background = new QGraphicsPixmapItem();
    // As a child of the page the background moves with it, enters the scene with it and is deleted
    // with it.
    background->setParentItem(page);
    layoutScene->addItem(page);

    ui->properties_inputField->setEnabled(false);
    // From here on SetupLayout does its work; earlier it would have used a page that was not yet
    // created.
    ready = true;

    ui->cardManagementCommands->hide();
    ui->camera->hide();
    ui->cardReject->hide();
    ui->cardMoveThroughPrinter->hide();

    // The first fit waits half a second, so that the view can get its real size once the editor is
    // shown. With this as the receiver, the call is dropped if the editor is destroyed before.
    QTimer::singleShot(500, this, &CCardEditor::setupLayoutFirstTimer);
}

void CCardEditor::setupLayoutFirstTimer()
{
    CLogger log("setupLayoutFirstTimer");
    SetupLayout();
}

// Gives the page in layout dots, with width and height swapped for landscape: the ID card is 638 x
// 1013 upright and 1013 x 638 on its side. The radius is optional. currentLayout has to be a valid
// index, which on_layout_currentIndexChanged ensures.
QRectF CCardEditor::pageRect(int* radius) const
{
    const SLayoutPreset& preset = layoutPresets.at(currentLayout);
    if (radius)
        *radius = preset.radius;
    if (pageOrientation == 1)
        return QRectF(0, 0, preset.height, preset.width);
    return QRectF(0, 0, preset.width, preset.height);
}

// A new item gets a third of the preset in each direction, in whole dots: 212 x 337 on the ID
// card.
QRectF CCardEditor::newItemRect() const
{
    const SLayoutPreset& preset = layoutPresets.at(currentLayout);
    return QRectF(0, 0, static_cast<unsigned>(preset.width) / 3u, static_cast<unsigned>(preset.height) / 3u);
}

QString CCardEditor::folderOf(const QString& path)
{
    // Drops everything after the last slash: /cards/images/ gives /cards/images, but /cards/images
    // gives /cards. A folder therefore has to be passed with a slash at its end, or as the path of
    // a file in it.
    return QFileInfo(path).absolutePath();
}

// Brings page, background and view in line with the preset, orientation and background name. The
// picture is loaded from its file on every call, so scaling for one page size does not degrade it
// for the next.
void CCardEditor::SetupLayout()
{
    CLogger log("SetupLayout");
    if (!ready)
        return;
    int radius = 0;
    const QRectF rect = pageRect(&radius);
    QImage image;
    // The name is relative to the image folder, or a full path if there is no such folder, just as
    // openImage returns it.
    if (!backgroundName.isEmpty())
        image.load(imageFolderPath.isEmpty() ? backgroundName : imageFolderPath + QLatin1Char('/') + backgroundName);
    layoutView->setSceneRect(rect);
    page->setPageRect(rect, radius, radius);
    QPixmap pixmap;
    if (!image.isNull())
        pixmap = QPixmap::fromImage(image.scaled(static_cast<int>(rect.width()), static_cast<int>(rect.height()),
                                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // When there is no picture or it failed to load, the pixmap is empty and removes the previous
    // background.
    background->setPixmap(pixmap);
    // Comes last, as the view is fitted to the page size just set.
    layoutView->fitToRect(rect);
}

void CCardEditor::scaleToFit()
{
    CLogger log("scaleToFit");
    SetupLayout();
}

void CCardEditor::resizeEvent(QResizeEvent*)
{
    // The page is fitted on preset and orientation changes only, not on every resize.
}

void CCardEditor::keyPressEvent(QKeyEvent* event)
{
    CLogger log("keyPressEvent");
    if (event->key() == Qt::Key_Delete)
        on_deleteItem_clicked();
    else
        QWidget::keyPressEvent(event);
}

void CCardEditor::setLayoutIndex(int index)
{
    CLogger log("setLayoutIndex");
    // A changed index runs on_layout_currentIndexChanged, which sets up the page; the index
    // already chosen changes nothing.
    ui->layout->setCurrentIndex(index);
}

void CCardEditor::setLandscape(bool landscape)
{
    CLogger log("setLandscape");
    if (landscape)
    {
        ui->landscape->setChecked(true);
        // setChecked does not emit clicked, so the slot has to be called by hand for the
        // orientation to take effect.
        on_landscape_clicked(true);
    }
    else
    {
        ui->portrait->setChecked(true);
        on_portrait_clicked(true);
    }
}

void CCardEditor::on_layout_currentIndexChanged(int index)
{
    CLogger log("on_layout_currentIndexChanged");
    // The index is -1 when the selector is empty. Refusing it keeps currentLayout valid for the
    // lookups in layoutPresets.
    if (index < 0 || index >= layoutPresets.size())
        return;
    currentLayout = index;
    SetupLayout();
}

void CCardEditor::on_portrait_clicked(bool checked)
{
    CLogger log("on_portrait_clicked");
    // Only the button being switched on sets the orientation.
    if (!checked)
        return;
    pageOrientation = 0;
    SetupLayout();
}

void CCardEditor::on_landscape_clicked(bool checked)
{
    CLogger log("on_landscape_clicked");
    if (!checked)
        return;
    pageOrientation = 1;
    SetupLayout();
}

void CCardEditor::setImageFolder(const QString& path)
{
    CLogger log("setImageFolder");
    imageFolderPath = folderOf(path);
    // The picture items look in the same folder, so their class is told of each change.
    CCardPixmapItem::setImageFolder(imageFolderPath);
}

void CCardEditor::setPhotoFolder(const QString& path)
{
    CLogger log("setPhotoFolder");
    photoFolderPath = folderOf(path);
}

void CCardEditor::setCameraEnabled(bool enabled)
{
    // Read when values are filled in: updateValuesToCard then opens the camera for bound items of
    // kind 3.
    cameraEnabled = enabled;
}

// Lets the user choose a picture and returns the name to store in the layout: empty when
// cancelled, the full path without an image folder, otherwise the bare file name within that
// folder. Callers have to treat an empty name as no change.
QString CCardEditor::openImage()
{
    CLogger log("openImage");
    const QString chosen = getOpenFileName(this, tr("Open Image"), imageFolderPath, tr("Image Files (*.png *.jpg *.bmp)"));
    if (chosen.isEmpty())
        return QString();
    const QFileInfo info(chosen);
    // Without an image folder there is nowhere to copy to: the picture stays where it is.
    if (imageFolderPath.isEmpty())
        return info.absoluteFilePath();
    const QString source = info.absolutePath();
    if (source != imageFolderPath)
    {
        // QFile::copy does not replace an existing file; it returns false then, which brings up
        // the warning.
        if (!QFile::copy(info.absoluteFilePath(), imageFolderPath + QLatin1Char('/') + info.fileName()))
            showWarning(this, tr("Error"), tr("Failed to copy image from %1 to %2").arg(source, imageFolderPath));
    }
    return info.fileName();
}

void CCardEditor::on_loadBackgroundImage_clicked()
{
    CLogger log("on_loadBackgroundImage_clicked");
    const QString name = openImage();
    if (name.isEmpty())
        return;
    backgroundName = name;
    SetupLayout();
}

// Makes a text or barcode item movable, sizes it and puts it at the top left of its parent, the
// page. The width becomes a third of the preset and the height follows in proportion: on the ID
// card a box of 300 x 50 becomes 212 wide and about 35 high.
void CCardEditor::addTextItem(QGraphicsItem* item)
{
    item->setFlags(QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable);
    const double width = newItemRect().width();
    QRectF own = item->boundingRect();
    // An item without width would divide by zero; it gets a square box.
    const double height = own.width() > 0 ? width * own.height() / own.width() : width;
    if (auto* text = dynamic_cast<CCardEditorTextItem*>(item))
        text->setItemRect(QRectF(own.x(), own.y(), width, height));
    else if (auto* barcode = dynamic_cast<CCardBarcodeItem*>(item))
        barcode->setItemRect(QRectF(own.x(), own.y(), width, height));
    item->setPos(0, 0);
    itemList.append(item);
}

// The kind decides how values are used later: 2 is a picture, 3 a photo that the camera may take,
// 4 a picture that is also looked for in the photo folder.
void CCardEditor::addPixmapItem(int kind, const QString& path)
{
    auto* item = new CGripItem<CCardPixmapItem>(kind, path, page, newItemRect());
    item->setPos(0, 0);
    itemList.append(item);
}

void CCardEditor::on_addText_clicked()
{
    CLogger log("on_addText_clicked");
    QString text;
    CTextEdit dialog(text, this);
    execDialog(&dialog);
    // The text alone decides, not how the dialog was closed: an empty one adds no item.
    if (text.isEmpty())
        return;
    addTextItem(new CGripItem<CCardEditorTextItem>(1, text, page));
}

void CCardEditor::on_addBarCode_clicked()
{
    CLogger log("on_addBarCode_clicked");
    // 1234 is the text as designed, shown until a bound field supplies a value.
    addTextItem(new CGripItem<CCardBarcodeItem>(5, QStringLiteral("1234"), page));
}

void CCardEditor::on_addImage_clicked()
{
    CLogger log("on_addImage_clicked");
    const QString name = openImage();
    if (!name.isEmpty())
        addPixmapItem(2, name);
}

void CCardEditor::on_addFlag_clicked()
{
    CLogger log("on_addFlag_clicked");
    addPixmapItem(2, QStringLiteral(":/nationality/FI.png"));
}

void CCardEditor::on_addHorizontalLine_clicked()
{
    CLogger log("on_addHorizontalLine_clicked");
    addPixmapItem(2, QStringLiteral(":/icons/hline.png"));
}

void CCardEditor::on_addPicture_clicked()
{
    CLogger log("on_addPicture_clicked");
    addPixmapItem(4, QStringLiteral(":/icons/face.png"));
}

void CCardEditor::on_camera_clicked()
{
    CLogger log("on_camera_clicked");
    // Same picture as on_addPicture_clicked but kind 3, so a value can open the camera. The button
    // for it is hidden at startup.
    addPixmapItem(3, QStringLiteral(":/icons/face.png"));
}

void CCardEditor::on_deleteItem_clicked()
{
    CLogger log("on_deleteItem_clicked");
    for (int i = 0; i < itemList.size(); ++i)
    {
        QGraphicsItem* item = itemList.at(i);
        if (!item->isSelected())
            continue;
        // The item leaves the list before it is deleted, so no later walk over itemList can meet a
        // dangling pointer.
        itemList.removeAt(i);
        layoutScene->removeItem(item);
        delete item;
        // current may point into the item just deleted and has to be dropped with it.
        current = nullptr;
        // One item goes per call. Returning at once also avoids going on with an index that the
        // removal has shifted.
        return;
    }
}

void CCardEditor::on_clearLayout_clicked()
{
    CLogger log("on_clearLayout_clicked");
    // An empty layout has nothing to lose, so no question is asked.
    if (itemList.isEmpty() && backgroundName.isEmpty())
        return;
    if (askQuestion(this, QStringLiteral("Layout Designer"), QStringLiteral("Clear current layout?"),
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    for (QGraphicsItem* item : itemList)
    {
        layoutScene->removeItem(item);
        delete item;
    }
    itemList.clear();
    current = nullptr;
    backgroundName.clear();
    // The background item itself stays for the next picture; only its content is cleared.
    background->setPixmap(QPixmap());
}

void CCardEditor::deselectItems()
{
    CLogger log("deselectItems");
    // Cleared first, so property slots that run from here on find no item to change.
    current = nullptr;
    ui->properties->setEnabled(false);
    for (QGraphicsItem* item : itemList)
        if (item->isSelected())
        {
            item->setSelected(false);
            break;
        }
}

// Makes the first selected item in the list the current one and loads its settings into the
// property widgets. With nothing selected, current stays null and the properties stay disabled.
void CCardEditor::updateSelectedItems()
{
    CLogger log("updateSelectedItems");
    current = nullptr;
    ui->properties->setEnabled(false);
    QGraphicsItem* selected = nullptr;
    for (QGraphicsItem* item : itemList)
        if (item->isSelected())
        {
            selected = item;
            break;
        }
    CEditorItem* data = selected ? dataOf(selected) : nullptr;
    if (!data)
        return;
    // Set before the selectors are touched, so that their slots write into this item and not into
    // the previous one.
    current = data;
    if (data->kind < 1 || data->kind > 5)
        return;
    ui->properties->setEnabled(true);
    // The selectors' own slots run as usual and may read the current item.
    const int alignment = data->alignment;
    // Copied because setting a selector runs its slot, which writes to the same item; the search
    // for the field below needs the value from before.
    const bool bound = data->inputParameter;
    const QString field = data->inputField;
    ui->properties_aligment->setCurrentIndex(alignment);
    // setChecked emits stateChanged but not clicked, so this enables the field selector without
    // binding the item anew.
    ui->properties_inputParameter->setChecked(bound);
    for (int i = 0; i < ui->properties_inputField->count(); ++i)
        if (ui->properties_inputField->itemData(i).toString() == field)
        {
            ui->properties_inputField->setCurrentIndex(i);
            break;
        }
}

void CCardEditor::on_properties_aligment_currentIndexChanged(int index)
{
    CLogger log("on_properties_aligment_currentIndexChanged");
    if (!current)
        return;
    // The selector's index is the alignment number itself; for a barcode 0 is left, 1 right and 2
    // centred. refresh is virtual, so each item type applies it in its own way.
    current->alignment = index;
    current->refresh();
}

void CCardEditor::on_properties_inputParameter_stateChanged(int state)
{
    CLogger log("on_properties_inputParameter_stateChanged");
    // A state of 0 means unchecked: a field can be chosen only for a bound item.
    ui->properties_inputField->setEnabled(state != 0);
}

void CCardEditor::on_properties_inputParameter_clicked(bool checked)
{
    CLogger log("on_properties_inputParameter_clicked");
    if (!current)
        return;
    // Runs on a click by the user. The field shown in the selector is taken along, so a newly
    // bound item has a field at once, and the values are filled in right away.
    current->inputParameter = checked;
    if (ui->properties_inputField->currentIndex() >= 0)
        current->inputField = ui->properties_inputField->currentData().toString();
    updateValuesToCard();
}

void CCardEditor::on_properties_inputField_currentIndexChanged(int index)
{
    CLogger log("on_properties_inputField_currentIndexChanged");
    // An emptied selector (index -1) leaves the binding as it was.
    if (current && index >= 0)
        current->inputField = ui->properties_inputField->itemData(index).toString();
    updateValuesToCard();
}

void CCardEditor::setInputFields(const QStringList& labels, const QStringList& keys)
{
    CLogger log("setInputFields");
    ui->properties_inputField->clear();
    // Labels and keys pair up by position, and the key is stored as item data. A label beyond the
    // last key gets an empty one.
    for (int i = 0; i < labels.size(); ++i)
        ui->properties_inputField->addItem(labels.at(i), i < keys.size() ? keys.at(i) : QString());
}

void CCardEditor::setInputValues(const QMap<QString, QString>& values)
{
    CLogger log("setInputValues");
    inputValues = values;
    // The values show in the items' texts; they are no edit of the layout.
    const bool unchanged = !isModified();
    // isModified has to be asked before this call, because the filled-in texts would otherwise
    // look like an edit.
    updateValuesToCard();
    // The saved text is renewed only for a layout without edits; earlier edits still count as
    // unsaved.
    if (unchanged)
        savedText = layoutText();
}

// Fills each bound item with the value of its field and remembers the designed text. Designed as
// Name, an item given Ann keeps Name in designedText and shows Ann; given Bob it still keeps Name;
// given an empty value it shows Name again.
void CCardEditor::updateValuesToCard()
{
    CLogger log("updateValuesToCard");
    for (QGraphicsItem* item : itemList)
    {
        CEditorItem* data = dataOf(item);
        if (!data || !data->inputParameter)
            continue;
        // A field without an entry gives an empty value and is treated like one that is blank.
        QString value = inputValues.value(data->inputField);
        auto* text = data->kind == 1 ? dynamic_cast<CCardEditorTextItem*>(item) : nullptr;
        auto* barcode = data->kind == 5 ? dynamic_cast<CCardBarcodeItem*>(item) : nullptr;
        if (value.isEmpty())
        {
            // The value of an earlier card gives way to the text as designed.
            if (data->filledIn && (text || barcode))
            {
                const QString designed = data->designedText;
                if (text)
                    text->setItemText(designed);
                else
                    barcode->setItemText(designed);
                // Put back as designed, since a barcode's setItemText stores the text in upper
                // case.
                data->text = designed;
                data->filledIn = false;
            }
            continue;
        }
        // Saved on the first fill only. On a second fill text already holds the earlier card's
        // value, which would overwrite the design.
        if ((text || barcode) && !data->filledIn)
        {
            data->designedText = data->text;
            data->filledIn = true;
        }
        switch (data->kind)
        {
        case 1:
            if (text)
                text->setItemText(value);
            break;
        case 5:
            if (barcode)
                barcode->setItemText(value);
            break;
        case 3:
        {
            if (data->inputField.isEmpty())
                break;
            // With the photo folder /photos and the value 12/7 this gives /photos/12_7.jpg.
            QString photo = photoFolderPath.isEmpty() ? QString() : photoFolderPath + QLatin1Char('/');
            photo += safeFileName(value) + QStringLiteral(".jpg");
            qDebug() << "Photo path" << photo;
            if (cameraEnabled)
            {
                // The dialog writes the confirmed photo to the path itself.
                CCamera camera(this, photo);
                // After a cancelled dialog the value stays as it was, and an existing picture is
                // looked up with it.
                if (execDialog(&camera) == QDialog::Accepted)
                    value = photo;
            }
            lookUpPicture(item, data, value);
            break;
        }
        case 2:
        case 4: lookUpPicture(item, data, value); break;
        default: break;
        }
    }
}

// Turns a value into a picture: Base64 data, a file name with extension, or a bare name that is
// tried in several places. When no file is found, the picture of the design is loaded instead.
void CCardEditor::lookUpPicture(QGraphicsItem* item, CEditorItem* data, QString value)
{
    auto* pixmap = dynamic_cast<CCardPixmapItem*>(item);
    if (!pixmap)
        return;
    // The box on the card is remembered and set again after loading, so a picture of another size
    // does not change the layout.
    const QRectF kept = pixmap->boundingRect();
    // Longer than 100 characters is taken as the picture's own data in Base64; up to 100 it is a
    // name.
    if (value.size() > 100)
    {
        pixmap->setImage(QImage::fromData(QByteArray::fromBase64(value.toUtf8())));
        pixmap->setItemRect(kept);
        return;
    }
    // A dot in the last part of the path marks a file name with an extension. It is looked up in
    // the general image path and kept as it is when not found there.
    if (fileNamePart(value).contains(QLatin1Char('.')))
    {
        const QString inImages = toQString(CVariant::GetImagePath(toCString(value)));
        if (fileThere(inImages))
            value = inImages;
    }
    else
    {
        // A bare name is tried as a flag, then as a built-in picture, then in the photo folder for
        // kind 4, then in the image folder. The first match wins, so FI shows the flag even if a
        // photo has that name.
        const QString flag = QStringLiteral(":/nationality/") + value + QStringLiteral(".png");
        const QString picture = QStringLiteral(":/pictures/") + value + QStringLiteral(".png");
        if (isImage(flag))
            value = flag;
        else if (isImage(picture))
            value = picture;
        else if (data->kind == 4 && !photoFolderPath.isEmpty())
            value = photoFolderPath + QLatin1Char('/') + safeFileName(value);
        else if (!imageFolderPath.isEmpty())
            value = imageFolderPath + QLatin1Char('/') + value;
    }
    // Only a bare name joined to a folder still lacks an extension here: /photos/12 becomes
    // /photos/12.jpg if that file is there.
    if (!fileNamePart(value).contains(QLatin1Char('.')))
    {
        const QString found = findWithExtension(value);
        if (!found.isEmpty())
            value = found;
    }
    if (fileThere(value))
        pixmap->loadImage(value.startsWith(QLatin1Char(':')) ? value : QFileInfo(value).absoluteFilePath());
    else
        pixmap->loadImage(data->text);
    pixmap->setItemRect(kept);
}

// Draws the scene into a transparent picture of the size of its contents. The selection is cleared
// first, so that its frame and grips are not drawn.
QImage CCardEditor::renderToImage()
{
    CLogger log("renderToImage");
    layoutScene->clearSelection();
    const QRectF rect = layoutScene->itemsBoundingRect();
    layoutScene->setSceneRect(rect);
    QImage image(qRound(rect.width()), qRound(rect.height()), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it has to be filled before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Leaves out 5 units on each side and stretches the rest over the full image: contents of 640
    // x 1015 are drawn from the inner 630 x 1005.
    layoutScene->render(&painter, QRectF(image.rect()), rect.adjusted(5, 5, -5, -5), Qt::IgnoreAspectRatio);
    painter.end();
    return image;
}

// Prepares the shared printer, then prints or opens the preview. After either, the printer is
// deleted and the next print starts with fresh settings; a cancelled dialog returns early and
// keeps it.
void CCardEditor::printLayout(bool showPrintDialog, bool preview)
{
    CLogger log("printLayout");
    if (!printer)
        printer = new QPrinter(QPrinter::HighResolution);
    printer->setPageOrientation(pageOrientation == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
    if (showPrintDialog)
    {
        QPrintDialog dialog(printer, nullptr);
        if (execPrintDialog(&dialog) != QDialog::Accepted)
            return;
    }
    // Set after the dialog, so that they apply to the printer and paper chosen there. Zero margins
    // and full page let the card reach the edge of the paper.
    printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    printer->setFullPage(true);
    qDebug() << "Printer size " << printer->width() << printer->height();
    qDebug() << "Printer dpi  " << printer->resolution();
    if (preview)
    {
        QPrintPreviewDialog dialog(printer, this, Qt::Window);
        // The preview asks for its pages through this signal and may do so repeatedly, so print
        // has to give the same result on every call.
        connect(&dialog, &QPrintPreviewDialog::paintRequested, this, &CCardEditor::print);
        execPrintPreview(&dialog, [&dialog] {
            if (QPrintPreviewWidget* widget = dialog.findChild<QPrintPreviewWidget*>())
                widget->updatePreview();
        });
    }
    else
        print(printer);
    delete printer;
    printer = nullptr;
}

void CCardEditor::print(QPrinter* target)
{
    CLogger log("print");
    renderPage(target);
}

// Scales the page rectangle to the device, keeping its proportions: a 638 x 1013 card on a device
// of 1200 x 1200 dots becomes about 756 x 1200. The dpi values are only logged and do not affect
// the scale.
void CCardEditor::renderPage(QPaintDevice* device)
{
    QPainter painter;
    if (!device || !painter.begin(device))
    {
        qDebug() << "Printing could not start";
        return;
    }
    // Only the page's own rectangle is printed, so parts of items that reach beyond it are cut
    // off.
    const QRectF source = page->mapRectToScene(page->rect());
    const int dpi = device->logicalDpiX();
    const int layoutDpi = layoutPresets.at(currentLayout).resolution;
    qDebug() << "Printer dpi   " << dpi;
    qDebug() << "Layout dpi    " << layoutDpi;
    qDebug() << "Scale factor  " << (dpi > 0 ? double(layoutDpi) / dpi : 0.0);
    qDebug() << "Layout size   " << source;
    qDebug() << "Printer size  " << device->width() << device->height();
    // The grips and the selection frame are the designer's, not part of the card: the selected
    // items print as unselected and are selected again afterwards (with new grips).
    const QList<QGraphicsItem*> selected = layoutScene->selectedItems();
    for (QGraphicsItem* item : selected)
        item->setSelected(false);
    layoutScene->render(&painter, QRectF(0, 0, device->width(), device->height()), source, Qt::KeepAspectRatio);
    painter.end();
    // The list was copied before the first loop emptied the scene's selection, so it still names
    // the items to select again.
    for (QGraphicsItem* item : selected)
        item->setSelected(true);
}

void CCardEditor::directPrint()
{
    CLogger log("directPrint");
    printLayout(false, false);
}

void CCardEditor::on_print_clicked()
{
    CLogger log("on_print_clicked");
    printLayout(false, false);
}

void CCardEditor::on_printerOptions_clicked()
{
    CLogger log("on_printerOptions_clicked");
    printLayout(true, false);
}

void CCardEditor::on_printPreview_clicked()
{
    CLogger log("on_printPreview_clicked");
    printLayout(false, true);
}

// Sends bytes straight to the printer. Every step that succeeds is closed again in reverse order:
// if the page cannot start, the document still ends and the printer is closed. Failures are only
// logged, so the callers do not learn of them.
void CCardEditor::printCardCommand(const QByteArray& command)
{
    CLogger log("printCardCommand");
    // Needed here only for its name: the printer kept from a cancelled dialog, or the default one.
    if (!printer)
        printer = new QPrinter(QPrinter::HighResolution);
    std::unique_ptr<CRawPrinter> raw = CreateRawPrinter();
    if (!raw->Open(toCString(printer->printerName())))
        qDebug() << "Printer opening Failed";
    else
    {
        // RAW tells the spooler to pass the bytes on unchanged instead of treating them as a page
        // to draw.
        if (!raw->StartDocument(CString("Printer command"), CString("RAW")))
            qDebug() << "Couldn't create job";
        else
        {
            qDebug() << "Job is set.";
            if (!raw->StartPage())
                qDebug() << "could not start printer";
            else
            {
                qDebug() << "Writing text to printer" << command;
                unsigned written = 0;
                const bool result = raw->Write(toCByteArray(command), written);
                if (result)
                    qDebug() << "printer write success" << result;
                raw->EndPage();
            }
            raw->EndDocument();
            qDebug() << "closing doc";
        }
        raw->Close();
        qDebug() << "closing printer";
    }
    // The shared printer is dropped here as in printLayout, so the next print creates a new one.
    delete printer;
    printer = nullptr;
}

void CCardEditor::moveToChipEncoder()
{
    CLogger log("moveToChipEncoder");
    // Four bytes: escape, M, S and a carriage return. The split literal ends the hex escape;
    // written in one piece, a command starting with a letter from A to F would be read as part of
    // it.
    printCardCommand(QByteArray("\x1B" "MS\r"));
}

void CCardEditor::moveToRfidEncoder()
{
    CLogger log("moveToRfidEncoder");
    printCardCommand(QByteArray("\x1B" "MCL\r"));
}

void CCardEditor::moveToPrintReady()
{
    CLogger log("moveToPrintReady");
    printCardCommand(QByteArray("\x1B" "MIB\r"));
}

void CCardEditor::ejectCard()
{
    CLogger log("ejectCard");
    printCardCommand(QByteArray("\x1B" "MO\r"));
}

void CCardEditor::rejectCard()
{
    CLogger log("rejectCard");
    printCardCommand(QByteArray("\x1B" "MRB\r"));
}

void CCardEditor::moveThroughPrinter()
{
    CLogger log("moveThroughPrinter");
    printCardCommand(QByteArray("\x1B" "MM\r"));
}

void CCardEditor::on_toChipCoder_clicked()
{
    CLogger log("on_toChipCoder_clicked");
    // The button uses the same method that other code can call, so both send the same command.
    moveToChipEncoder();
}

void CCardEditor::on_moveToRFID_clicked()
{
    CLogger log("on_moveToRFID_clicked");
    moveToRfidEncoder();
}

void CCardEditor::on_cardMoveToPrintPosition_clicked()
{
    CLogger log("on_cardMoveToPrintPosition_clicked");
    moveToPrintReady();
}

void CCardEditor::on_ejectCard_clicked()
{
    CLogger log("on_ejectCard_clicked");
    ejectCard();
}

void CCardEditor::on_cardReject_clicked()
{
    CLogger log("on_cardReject_clicked");
    // initCardEditor hides this button, so the slot runs by click only if the button is shown
    // again.
    rejectCard();
}

void CCardEditor::on_cardMoveThroughPrinter_clicked()
{
    CLogger log("on_cardMoveThroughPrinter_clicked");
    // Hidden at startup like the reject button.
    moveThroughPrinter();
}
