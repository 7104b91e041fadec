// Built into lw_widgets (common/widgets/CMakeLists.txt names it).
#include "timing/printing/CImageWidget.h"

#include "common/base/CFile.h"
#include "common/base/CLogger.h"
#include "common/widgets/QtConvert.h"
#include "timing/printing/CImage.h"
#include "ui_CImageWidget.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QSpacerItem>

namespace
{
CImageWidget::CameraDialog g_cameraDialog = nullptr; // GUI thread only
}

void CImageWidget::SetCameraDialog(CameraDialog dialog)
{
    g_cameraDialog = dialog;
}

CImageWidget::CameraDialog CImageWidget::GetCameraDialog()
{
    return g_cameraDialog;
}

CImageWidget::CImageWidget(QWidget* parent, const CString& folder_, const CString& fileName_,
                           const CString& newFileName_)
    : QWidget(parent, Qt::WindowFlags()), pictureLabel(nullptr), cameraButton(nullptr), folder(folder_),
      currentFileName(fileName_), newFileName(newFileName_), ui(new Ui::CImageWidget)
{
    ui->setupUi(this);
    QHBoxLayout* layout = new QHBoxLayout;
    pictureLabel = new CImage(this);
    // A placeholder only: the kept picture stays empty.
    pictureLabel->setPixmap(QPixmap(QStringLiteral(":/icons/edit.png")));
    pictureLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    cameraButton = new QPushButton(this);
    cameraButton->setIcon(QIcon(QStringLiteral(":/icons/camera.png")));
    cameraButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(cameraButton, &QPushButton::clicked, this, &CImageWidget::imageClicked);
    if (!g_cameraDialog)
        cameraButton->hide();
    layout->addWidget(pictureLabel);
    layout->addWidget(cameraButton);
    layout->addItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Fixed));
    setLayout(layout);
}

CImageWidget::~CImageWidget()
{
    delete ui;
}

void CImageWidget::setImage(const QImage& picture)
{
    pictureLabel->setImage(picture);
}

QImage CImageWidget::image() const
{
    return pictureLabel->image();
}

CString CImageWidget::fileName() const
{
    return currentFileName;
}

CString CImageWidget::PathOf(const CString& name) const
{
    return (folder + "/" + name).Replace("//", "/");
}

void CImageWidget::imageClicked()
{
    if (!g_cameraDialog)
    {
        LogGlobalError("No camera dialog in this program");
        return;
    }
    QImage taken;
    if (!g_cameraDialog(this, pictureLabel->image(), taken))
        return;
    pictureLabel->setImage(taken);
    // Without a name for new pictures the picture is only shown (the row form stores it in its
    // column); the old file stays.
    if (newFileName.IsEmpty())
        return;
    // Competitor data fill the name: it stays a name inside the folder.
    const CString name = newFileName.Replace("/", "_").Replace("\\", "_");
    const CString path = PathOf(name);
    const QImage scaled =
        pictureLabel->image().scaled(640, 480, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    scaled.save(&buffer, "JPG");
    // The new file is complete before anything else changes: a failed write keeps the old file
    // and name.
    QSaveFile file(toQString(path));
    if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    {
        LogGlobalError(CString("Failed to write image to %").Arg(path));
        return;
    }
    if (currentFileName.IsNotEmpty() && PathOf(currentFileName) != path)
        RemoveFile(PathOf(currentFileName));
    currentFileName = name;
}
