#pragma once
// Receives a camera's frames and cuts the portrait crop box (width : height = 36 : 47) out of each,
// delivering it as a picture of at most 600 x 600. GUI thread only; the dialog that owns it
// moves the box through offsetX and offsetY.

#include <QAbstractVideoSurface>
#include <QImage>
#include <QList>
#include <QVideoFrame>

class CVideoSurface : public QAbstractVideoSurface
{
    Q_OBJECT
public:
    explicit CVideoSurface(QObject* parent);
    ~CVideoSurface() override;

    // The crop height as a fraction of the frame height.
    void zoom(double factor);
    double zoomFactor() const { return factor; }

    QList<QVideoFrame::PixelFormat> supportedPixelFormats(
        QAbstractVideoBuffer::HandleType type = QAbstractVideoBuffer::NoHandle) const override;
    // False for a frame that is invalid, has no image format, does not map or maps too few bytes.
    bool present(const QVideoFrame& frame) override;

    // Shift of the box centre from the frame centre in frame pixels (y positive = down); unbounded:
    // what lies outside the frame comes out black.
    int offsetX;
    int offsetY;

signals:
    void imageAvailable(QImage image);

private:
    double factor;
};
