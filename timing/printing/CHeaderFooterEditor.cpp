// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "timing/printing/CHeaderFooterEditor.h"

#include "common/base/CFile.h"
#include "common/base/CLogger.h"
#include "common/widgets/CAppFolders.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "timing/printing/CCardEditor.h"
#include "timing/printing/CPrintHelper.h"

#include "ui_CHeaderFooterEditor.h"

#include <QBuffer>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QSaveFile>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace
{
// The number is a sponsor number, not a button number: callers convert with sponsorOf first.
// Sponsor 3 gives "sponsors/sponsor_3.png" below the user folder.
QString SponsorFile(int sponsor)
{
    return userFolderPath(QStringLiteral("sponsors/sponsor_%1.png").arg(sponsor));
}
} // namespace

CHeaderFooterEditor::CHeaderFooterEditor(QWidget* parent) : QWidget(parent), ui(new Ui_CHeaderFooterEditor)
{
    ui->setupUi(this);
}

CHeaderFooterEditor::~CHeaderFooterEditor()
{
    delete ui;
}

// Must run before the editor is used: the constructor only builds the form, while the previews,
// dialogs and slots depend on the mode, path and pointers set here. Mode 1 edits the header, any
// other value the footer. ownerWidget and state are kept as pointers and used again for later
// previews, so they must stay alive as long as this widget works with them.
void CHeaderFooterEditor::init(int editorMode, QWidget* ownerWidget, CRaceState* state)
{
    CLogger log("CHeaderFooterEditor::init");
    owner = ownerWidget;
    raceState = state;
    mode = editorMode;
    if (mode == 1)
    {
        ui->groupBox->setTitle(tr("Document header"));
        layoutPath = QStringLiteral("settings/header.lay");
        // The page header holds five sponsors only.
        for (int n = 6; n <= 10; ++n)
            if (QGroupBox* box = findChild<QGroupBox*>(QStringLiteral("groupBox_%1").arg(n)))
                box->hide();
        ui->createUserDefined->setText(tr("Create custom header ..."));
    }
    else
    {
        layoutPath = QStringLiteral("settings/footer.lay");
        ui->groupBox->setTitle(tr("Document footer"));
        ui->createUserDefined->setText(tr("Create custom footer..."));
    }
    // Comes after the branches because showPreview depends on both mode and layoutPath.
    showSponsors();
    showPreview(layoutPath, ui->preview);
}

void CHeaderFooterEditor::showSponsors()
{
    CLogger log("showSponsors");
    for (int n = 1; n <= 10; ++n)
    {
        // Buttons are found by object name, so their names must keep this pattern; a missing one
        // is skipped.
        QToolButton* button = findChild<QToolButton*>(QStringLiteral("sponsorButton_%1").arg(n));
        if (!button)
            continue;
        // A sponsor without a readable file gives a null image and gets the no-image picture.
        QImage picture(SponsorFile(sponsorOf(n)));
        if (picture.isNull())
            picture.load(QStringLiteral(":/pictures/noimage.jpg"));
        button->setIcon(QIcon(QPixmap::fromImage(picture)));
    }
}

// Replaces or removes the logo behind a button. An empty choice leads to the removal question, an
// unreadable picture leaves the stored one alone, and a readable one is scaled and saved as PNG,
// whatever its source format. Each way out reloads the icons from disk, so the buttons show what
// is really stored.
void CHeaderFooterEditor::editSponsor(int button)
{
    CLogger log("editSponsor");
    const int sponsor = sponsorOf(button);
    const QString chosen =
        getOpenFileName(nullptr, tr("Open image file (ca.300 x 300 pixels)"), QString(), QStringLiteral("*.jpg *.png"));
    const QString target = SponsorFile(sponsor);
    if (chosen.isEmpty())
    {
        // A cancelled dialog removes the logo only when the operator says so.
        if (QFile::exists(target) &&
            askQuestion(this, tr("Question"), tr("Remove sponsor picture?"), QMessageBox::Yes | QMessageBox::No,
                        QMessageBox::No) == QMessageBox::Yes)
            QFile::remove(target);
        showSponsors();
        return;
    }
    const QImage picture(chosen);
    if (picture.isNull())
    {
        log.Log(CString("Sponsor picture '%' is no picture: sponsor % kept").Arg(toCString(chosen)).Arg(sponsor));
        showSponsors();
        return;
    }
    // The picture is fitted into the square without distortion: 600 x 400 becomes 300 x 200, and a
    // smaller 150 x 100 is enlarged to the same size.
    const QImage fitted = picture.scaled(300, 300, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Written beside the old picture and put in its place only when all went well.
    QSaveFile file(target);
    // The steps stop at the first failure, so commit, which puts the new file in place, never
    // follows an incomplete save.
    if (!file.open(QIODevice::WriteOnly) || !fitted.save(&file, "PNG") || !file.commit())
    {
        file.cancelWriting();
        log.Log(CString("Failed to write sponsor picture '%': %").Arg(toCString(target)).Arg(toCString(file.errorString())));
    }
    showSponsors();
}

// The caller owns the returned editor: showPreview holds it in a unique_ptr, editLayout deletes
// it. The helper exists only during this call.
CCardEditor* CHeaderFooterEditor::makeLayoutEditor(const QString& path, bool keepWhenMissing)
{
    CPrintHelper helper(this, owner, raceState, QString(), tr("Title"), tr("Subtitle #1"), tr("Subtitle #2"));
    return helper.createLayoutEditor(path, keepWhenMissing);
}

// Whether the layout file exists selects the page of the stacked widget: page 0 without a layout,
// page 1 with its rendered picture. Callers run it again after editing or removing the file, so
// the widget follows the disk.
void CHeaderFooterEditor::showPreview(const QString& path, QLabel* preview)
{
    CLogger log("showPreview");
    if (!QFile::exists(userFolderPath(path)))
    {
        setMinimumHeight(mode == 1 ? 150 : 300);
        ui->stackedWidget->setCurrentIndex(0);
        return;
    }
    setMinimumHeight(200);
    ui->stackedWidget->setCurrentIndex(1);
    QPixmap picture;
    // The file exists at this point, yet no editor may come back; the square picture then takes
    // its place.
    std::unique_ptr<CCardEditor> designer(makeLayoutEditor(path, false));
    if (designer)
        picture = QPixmap::fromImage(designer->renderToImage());
    else
        picture.load(QStringLiteral(":/pictures/square.png"));
    designer.reset();
    preview->setPixmap(picture);
}

void CHeaderFooterEditor::editLayout()
{
    CLogger log("editLayout");
    auto* dialog = new QDialog(this, Qt::Window);
    dialog->setWindowTitle(QString());
    auto* layout = new QVBoxLayout(dialog);
    // The flag is true here, unlike in the preview, because this path also serves to create a
    // layout whose file does not exist yet.
    CCardEditor* designer = makeLayoutEditor(layoutPath, true);
    // The layout makes the dialog the parent of the designer, which matters for the deletion order
    // below.
    layout->addWidget(designer);
    dialog->setModal(true);
    dialog->showMaximized();
    execDialog(dialog);
    // However the window closed: an untouched layout is not written again, so the lines the
    // designer skipped on loading stay in the file.
    if (designer->isModified())
        designer->saveLayout(userFolderPath(layoutPath), false);
    // The designer goes first: it is a child of the dialog, which would delete it too, and a
    // second delete would then hit a dead object.
    delete designer;
    delete dialog;
    // Reads the file again, so a first saved layout switches the widget from page 0 to page 1.
    showPreview(layoutPath, ui->preview);
}

// Creating and modifying share one path, since editLayout opens the editor whether or not the file
// exists.
void CHeaderFooterEditor::on_createUserDefined_clicked()
{
    editLayout();
}

void CHeaderFooterEditor::on_modifyLayout_clicked()
{
    editLayout();
}

void CHeaderFooterEditor::on_clearLayout_clicked()
{
    CLogger log("on_clearLayout_clicked");
    const QString question = mode == 1 ? tr("Remove header layout?") : tr("Remove footer layout?");
    // Only an explicit Yes removes the file; the preview below is refreshed in either case and
    // falls back to page 0 once the file is gone.
    if (askQuestion(this, tr("Question"), question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        RemoveFile(toCString(userFolderPath(layoutPath)));
    showPreview(layoutPath, ui->preview);
}

// setupUi connects these slots to the buttons by name, so renaming a slot or a button would break
// the link without a compile error. The number passed is that of the button, which editSponsor
// turns into a sponsor number.
void CHeaderFooterEditor::on_sponsorButton_1_clicked() { editSponsor(1); }
void CHeaderFooterEditor::on_sponsorButton_2_clicked() { editSponsor(2); }
void CHeaderFooterEditor::on_sponsorButton_3_clicked() { editSponsor(3); }
void CHeaderFooterEditor::on_sponsorButton_4_clicked() { editSponsor(4); }
void CHeaderFooterEditor::on_sponsorButton_5_clicked() { editSponsor(5); }
void CHeaderFooterEditor::on_sponsorButton_6_clicked() { editSponsor(6); }
void CHeaderFooterEditor::on_sponsorButton_7_clicked() { editSponsor(7); }
void CHeaderFooterEditor::on_sponsorButton_8_clicked() { editSponsor(8); }
void CHeaderFooterEditor::on_sponsorButton_9_clicked() { editSponsor(9); }
void CHeaderFooterEditor::on_sponsorButton_10_clicked() { editSponsor(10); }
