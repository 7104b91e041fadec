#pragma once
// The camera dialog: the live crop of the chosen camera beside the stored picture; the operator
// frames the portrait box (zoom slider, right-button drag, wheel, arrow keys), sets the exposure,
// takes or loads the picture and confirms. Run modally on the caller's stack; owns its form, its
// surface and the open camera. GUI thread only.

#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>

class CCameraDevice;
class CVideoSurface;

namespace Ui
{
class CCamera;
}

class CCamera : public QDialog
{
    Q_OBJECT
public:
    // imagePath: the file a confirmed picture is written to (as a JPEG of quality 50), whose
    // picture is shown at first; empty: the dialog writes nothing.
    CCamera(QWidget* parent, const QString& imagePath);
    ~CCamera() override;

    void setImage(const QImage& picture);
    QImage image() const;

private slots:
    void openCamera(int cameraIndex);
    void openCamera();
    void closeCamera();
    void onImageAvailable(QImage image);
    void on_closeButton_clicked();
    void on_takeImageButton_clicked();
    void on_zoom_sliderMoved(int position);
    void on_cameraSelect_currentIndexChanged(int index);
    void on_exposureSlider_sliderMoved(int index);
    void on_loadImageButton_clicked();
    void on_cancel_clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showStoredPicture();

    Ui::CCamera* ui;
    CCameraDevice* camera;  // owned through the Qt parent chain; null while none is open
    CVideoSurface* surface; // owned through the Qt parent chain
    QString imagePath;
    QImage storedPicture;
    QImage livePicture;
    bool ready;
    int dragX;
    int dragY;
    QList<QPair<QByteArray, QString>> devices;
};

// The picture field's camera dialog (CImageWidget::SetCameraDialog): runs the dialog over the
// picture shown; true, with the stored picture, when the operator confirmed.
bool runCameraDialog(QWidget* parent, const QImage& shown, QImage& taken);
