/*
 * Runs a dialog that shows live camera frames next to a stored picture and lets the operator
 * replace the one with the other. Frames arrive from the surface in onImageAvailable, which keeps
 * the latest as livePicture; taking a picture copies it to storedPicture, and closing with the
 * close button writes that to imagePath if there is one. Zoom and offsets are set on the surface,
 * not on the pictures, so they affect the frames it delivers and never a picture already stored.
 * The surface must exist before a camera is opened, since the camera is given it as its target.
 */
#include "common/widgets/CCamera.h"

#include "common/base/CLogger.h"
#include "common/widgets/CVideoSurface.h"
#include "common/widgets/CameraSeam.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "ui_CCamera.h"

#include <QImageWriter>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QSaveFile>
#include <QWheelEvent>

namespace
{
// Keeps a pixmap smaller than its label, for example 576 x 432 in a label of 640 x 480. A QLabel
// derives its size hint from its pixmap, so one as large as the label could push the layout wider
// with each frame.
QSize ninetyPercent(const QSize& size)
{
    return QSize(static_cast<int>(0.9 * size.width()), static_cast<int>(0.9 * size.height()));
}
} // namespace

CCamera::CCamera(QWidget* parent, const QString& path)
    : QDialog(parent, Qt::WindowFlags()), ui(new Ui::CCamera), camera(nullptr), surface(nullptr), imagePath(path),
      ready(false), dragX(0), dragY(0)
{
    CLogger log("CCamera");
    ui->setupUi(this);
    // Adding the first entry already changes the current index of the box, and setupUi has
    // connected the slot for it. The ready flag is still false here, so that slot does not open a
    // camera before the surface exists.
    for (const QPair<QByteArray, QString>& device : cameraSystem().devices())
    {
        log.Log(CString("Description %").Arg(toCString(device.second)));
        devices.append(device);
        ui->cameraSelect->addItem(device.second);
    }
    surface = new CVideoSurface(this);
    connect(surface, &CVideoSurface::imageAvailable, this, &CCamera::onImageAvailable);
    if (!imagePath.isEmpty())
        storedPicture = QImage(imagePath);
    openCamera(0);
    ready = true;
}

CCamera::~CCamera()
{
    CLogger log("~CCamera");
    closeCamera();
    delete ui;
}

void CCamera::setImage(const QImage& picture)
{
    storedPicture = picture;
    showStoredPicture();
}

QImage CCamera::image() const
{
    return storedPicture;
}

void CCamera::openCamera(int cameraIndex)
{
    CLogger log("openCamera");
    // The old camera goes first, even when the index turns out to be invalid: an index of -1, from
    // an empty box, leaves no camera open.
    closeCamera();
    log.Log(CString("deviceCount=%").Arg(devices.size()));
    if (cameraIndex < 0 || cameraIndex >= devices.size())
        return;
    const QByteArray& id = devices[cameraIndex].first;
    log.Log(CString("Device=%").Arg(toCString(QString::fromUtf8(id))));
    log.Log(CString("setViewfinder"));
    log.Log(CString("start camera"));
    camera = cameraSystem().open(id, surface, this);
}

void CCamera::openCamera()
{
    openCamera(0);
}

void CCamera::closeCamera()
{
    CLogger log("closeCamera");
    if (!camera)
        return;
    // Stopped at once but deleted only when control returns to the event loop, so a call still
    // running inside the device can finish. The null pointer makes a second close harmless and
    // tells the exposure and focus code that no camera is open.
    camera->stop();
    camera->deleteLater();
    camera = nullptr;
}

void CCamera::onImageAvailable(QImage image)
{
    livePicture = image;
    ui->videoDisplay->setPixmap(QPixmap::fromImage(image).scaled(ninetyPercent(ui->videoDisplay->size()),
                                                                 Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // The constructor and the load button set the stored picture without drawing it; it appears
    // with the next frame or resize.
    showStoredPicture();
}

void CCamera::showStoredPicture()
{
    if (storedPicture.width() == 0)
        return;
    ui->storedImage->setPixmap(QPixmap::fromImage(storedPicture)
                                   .scaled(ninetyPercent(ui->storedImage->size()), Qt::KeepAspectRatio,
                                           Qt::SmoothTransformation));
}

void CCamera::on_closeButton_clicked()
{
    CLogger log("on_closeButton_clicked");
    // Written whole or not at all: an empty picture or a failed write keeps the old photo.
    if (!imagePath.isEmpty() && !storedPicture.isNull())
    {
        QSaveFile file(imagePath);
        if (file.open(QIODevice::WriteOnly))
        {
            QImageWriter writer(&file, "jpg");
            writer.setQuality(50);
            if (writer.write(storedPicture))
                file.commit();
            else
                file.cancelWriting();
        }
        if (file.error() != QFileDevice::NoError)
            log.Log(CString("Photo not written to %").Arg(toCString(imagePath)));
    }
    // The dialog ends as accepted even if the photo could not be written; the failure goes to the
    // log, and image() still returns the picture.
    accept();
}

void CCamera::on_takeImageButton_clicked()
{
    CLogger log("on_takeImageButton_clicked");
    storedPicture = livePicture;
    showStoredPicture();
}

void CCamera::on_zoom_sliderMoved(int position)
{
    CLogger log("on_zoom_sliderMoved");
    surface->zoom(position / 100.0);
}

void CCamera::on_cameraSelect_currentIndexChanged(int index)
{
    CLogger log("on_cameraSelect_currentIndexChanged");
    if (ready)
        openCamera(index);
}

void CCamera::on_exposureSlider_sliderMoved(int index)
{
    CLogger log("on_exposureSlider_sliderMoved");
    if (camera)
        camera->setExposureCompensation(index * 0.5);
}

void CCamera::on_loadImageButton_clicked()
{
    CLogger log("on_loadImageButton_clicked");
    const QString name = getOpenFileName(this, tr("Picture"), QString(), tr("Picture (*.png *.jpg)"));
    storedPicture = name.isEmpty() ? QImage() : QImage(name);
}

void CCamera::on_cancel_clicked()
{
    CLogger log("on_cancel_clicked");
    reject();
}

void CCamera::mousePressEvent(QMouseEvent* event)
{
    CLogger log("mousePressEvent");
    if (event->button() == Qt::RightButton)
    {
        dragX = qRound(event->localPos().x());
        dragY = qRound(event->localPos().y());
        setCursor(Qt::ClosedHandCursor);
    }
    event->accept();
}

void CCamera::mouseReleaseEvent(QMouseEvent* event)
{
    CLogger log("mouseReleaseEvent");
    if (event->button() == Qt::RightButton)
        setCursor(Qt::ArrowCursor);
    event->accept();
}

void CCamera::mouseMoveEvent(QMouseEvent* event)
{
    CLogger log("mouseMoveEvent");
    const int x = qRound(event->localPos().x());
    const int y = qRound(event->localPos().y());
    // An exact comparison: with a second button held as well, the picture does not move. The last
    // position is updated in either case, so each step counts only from the previous event. Moving
    // from x 100 to 110 lowers offsetX by 10.
    if (event->buttons() == Qt::RightButton)
    {
        // The picture follows the mouse.
        surface->offsetX += dragX - x;
        surface->offsetY += dragY - y;
        event->accept();
    }
    else
        event->ignore();
    dragX = x;
    dragY = y;
}

void CCamera::wheelEvent(QWheelEvent* event)
{
    CLogger log("wheelEvent");
    const int position = ui->zoom->value();
    // Turning the wheel towards the operator raises the slider by 5, turning it away lowers it by
    // 5, with no step up from 100 and none down from 10.
    if (event->angleDelta().y() <= 0)
    {
        if (position < 100)
            ui->zoom->setValue(position + 5);
    }
    else if (position > 10)
        ui->zoom->setValue(position - 5);
    // Setting the value from code does not emit sliderMoved, so the surface has to be told the new
    // zoom here.
    surface->zoom(ui->zoom->value() / 100.0);
    event->accept();
}

void CCamera::keyPressEvent(QKeyEvent* event)
{
    CLogger log("keyPressEvent");
    switch (event->key())
    {
    case Qt::Key_Left:
        surface->offsetX -= 10;
        break;
    case Qt::Key_Right:
        surface->offsetX += 10;
        break;
    case Qt::Key_Up:
        surface->offsetY -= 10;
        break;
    case Qt::Key_Down:
        surface->offsetY += 10;
        break;
    case Qt::Key_CameraFocus:
        if (camera)
            camera->searchAndLock();
        event->accept();
        break;
    default:
        // Passing other keys on keeps the dialog's own handling, such as Escape to cancel.
        QDialog::keyPressEvent(event);
    }
}

void CCamera::resizeEvent(QResizeEvent* event)
{
    CLogger log("resizeEvent");
    QDialog::resizeEvent(event);
    showStoredPicture();
}

bool runCameraDialog(QWidget* parent, const QImage& shown, QImage& taken)
{
    CCamera dialog(parent, QString());
    // With the empty path above, the dialog neither reads nor writes a file; the picture goes in
    // here and comes back through taken, which stays untouched when the operator cancels.
    dialog.setImage(shown);
    if (execDialog(&dialog) != QDialog::Accepted)
        return false;
    taken = dialog.image();
    return true;
}
