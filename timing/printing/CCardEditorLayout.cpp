// The layout file of the designer: reading and writing its header and item lines.
#include "timing/printing/CCardEditor.h"

#include "common/base/CLogger.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "timing/printing/CCardBarcodeItem.h"
#include "timing/printing/CCardEditorTextItem.h"
#include "timing/printing/CCardPixmapItem.h"
#include "timing/printing/CGripItem.h"
#include "timing/printing/CRoundedRectItem.h"

#include "ui_CCardEditor.h"

#include <QFile>
#include <QIODevice>
#include <QSaveFile>

namespace
{
CCardEditor::LayoutWriter& writer()
{
    static CCardEditor::LayoutWriter hook;
    return hook;
}

QString textOfBytes(QByteArray bytes)
{
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes);
}

// Builds the item, then gives it the parsed rectangle and data, as a fresh item of the file.
template <class T>
QGraphicsItem* makeItem(const CEditorItem& parsed, QGraphicsItem* page)
{
    auto* item = new CGripItem<T>(parsed.kind, parsed.text, page);
    item->setItemRect(QRectF(0, 0, parsed.rect.width(), parsed.rect.height()));
    item->applyData(item, parsed);
    item->setFlags(QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable);
    item->refresh();
    return item;
}
} // namespace

void CCardEditor::setLayoutWriter(LayoutWriter hook)
{
    writer() = std::move(hook);
}

QString CCardEditor::SaveItem(QGraphicsItem* item)
{
    CLogger log("SaveItem");
    if (!item)
        return QString();
    if (auto* barcode = dynamic_cast<CCardBarcodeItem*>(item))
        return barcode->toLine();
    if (auto* text = dynamic_cast<CCardEditorTextItem*>(item))
        return text->toLine();
    if (auto* pixmap = dynamic_cast<CCardPixmapItem*>(item))
        return pixmap->toLine();
    return QString();
}

void CCardEditor::saveLayout(const QString& path, bool showMessages)
{
    CLogger log("saveLayout");
    if (itemList.isEmpty() && backgroundName.isEmpty())
    {
        if (showMessages)
            showWarning(this, QStringLiteral("Card Layout Designer"), QStringLiteral("Layout is empty; Nothing to save..."));
        return;
    }
    const QString text = layoutText();
    const QByteArray bytes = text.toUtf8();

    // Written beside the old file and put in its place only when all went well, so a failed
    // write keeps the old layout.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly))
    {
        const qint64 written = writer() ? writer()(file, bytes) : file.write(bytes);
        if (written > 0 && file.commit())
        {
            savedText = text;
            return;
        }
        file.cancelWriting();
    }
    log.Log(CString("Failed to save layout %").Arg(toCString(path)));
    if (showMessages)
        showWarning(this, QStringLiteral("Card Layout Designer"), QStringLiteral("Failed to save file?"));
}

QString CCardEditor::layoutText() const
{
    QString text = QStringLiteral("{%1,%2,%3}\n")
                       .arg(QString::number(static_cast<unsigned>(currentLayout)), QString::number(pageOrientation),
                            QString::fromLatin1(backgroundName.toUtf8().toBase64()));
    for (QGraphicsItem* item : itemList)
        text += const_cast<CCardEditor*>(this)->SaveItem(item);
    return text;
}

bool CCardEditor::isModified() const
{
    return savedText.isNull() || layoutText() != savedText;
}

bool CCardEditor::loadLayout(const QString& path, bool showMessages)
{
    CLogger log("loadLayout");
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
    {
        int orientation = 0;
        if (LoadItems(&file, &orientation, &backgroundName))
        {
            ui->layout->setCurrentIndex(currentLayout);
            if (orientation != 0)
            {
                ui->landscape->setChecked(true);
                on_landscape_clicked(true);
            }
            else
            {
                ui->portrait->setChecked(true);
                on_portrait_clicked(true);
            }
            file.close();
            savedText = layoutText();
            return true;
        }
    }
    if (showMessages)
        showWarning(this, tr("Card Layout Designer"), tr("Failed to load file '%1' ").arg(path));
    return false;
}

bool CCardEditor::LoadItems(QIODevice* file, int* orientation, QString* background)
{
    CLogger log("LoadItems");
    const QString text = textOfBytes(file->readAll());
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    const QString& header = lines.first();
    if (!header.startsWith(QLatin1Char('{')) || !header.endsWith(QLatin1Char('}')))
        return log.Return(false, "The layout's header line has no braces");
    const QStringList fields = header.mid(1, header.size() - 2).split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (fields.size() < 3)
        return log.Return(false, "The layout's header line has fewer than three fields");
    const int preset = fields.at(0).toInt();
    // Every page set-up reads the preset list at this index.
    if (preset < 0 || preset >= layoutPresets.size())
        return log.Return(false, CString("The layout names preset %, which does not exist").Arg(preset));
    currentLayout = preset;
    *orientation = fields.at(1).toInt();
    *background = textOfBytes(QByteArray::fromBase64(fields.at(2).toLatin1()));

    for (int i = 1; i < lines.size(); ++i)
    {
        CEditorItem parsed;
        if (!parsed.fromLine(lines.at(i)))
            continue;
        QGraphicsItem* item = nullptr;
        switch (parsed.kind)
        {
        case 1: item = makeItem<CCardEditorTextItem>(parsed, page); break;
        case 2:
        case 3:
        case 4: item = makeItem<CCardPixmapItem>(parsed, page); break;
        case 5: item = makeItem<CCardBarcodeItem>(parsed, page); break;
        default: break;
        }
        if (!item)
            continue;
        itemList.append(item);
        item->setParentItem(page);
    }
    return true;
}

void CCardEditor::on_loadLayout_clicked()
{
    CLogger log("on_loadLayout_clicked");
    on_clearLayout_clicked();
    if (!itemList.isEmpty())
        return;
    const QString name = getOpenFileName(this, tr("Load layout"), imageFolderPath, tr("Layout files (*.lay)"));
    if (!name.isEmpty())
        loadLayout(name, true);
}

void CCardEditor::on_saveLayout_clicked()
{
    CLogger log("on_saveLayout_clicked");
    QString name = getSaveFileName(this, tr("Save layout"), imageFolderPath, tr("Layout files (*.lay)"));
    if (name.isEmpty())
        return;
    if (!name.endsWith(QStringLiteral(".lay"), Qt::CaseSensitive))
        name += QStringLiteral(".lay");
    saveLayout(name, true);
}
