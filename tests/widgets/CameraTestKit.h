#pragma once
// Shared pieces of the camera tests: a camera system of fake devices that records every call and
// pushes frames into the viewfinder it was given, frames made from pictures or from buffers of
// our own (padded, short), and the crop a test cuts itself pixel by pixel.

#include "common/widgets/CameraSeam.h"

#include <QAbstractVideoBuffer>
#include <QAbstractVideoSurface>
#include <QImage>
#include <QVideoFrame>

#include <cstring>
#include <string>
#include <vector>

class CFakeCameras;

class CFakeCamera : public CCameraDevice
{
public:
    CFakeCamera(const QByteArray& id_, std::vector<std::string>& calls_, QObject* parent)
        : CCameraDevice(parent), id(id_.toStdString()), calls(calls_)
    {
    }
    void stop() override { calls.push_back("stop " + id); }
    void setExposureCompensation(double ev) override
    {
        calls.push_back("exposure " + id + " " + QString::number(ev).toStdString());
    }
    void searchAndLock() override { calls.push_back("focus " + id); }

    std::string id;
    std::vector<std::string>& calls;
};

class CFakeCameras : public CCameraSystem
{
public:
    CFakeCameras() { setCameraSystem(this); }
    ~CFakeCameras() override { setCameraSystem(nullptr); }

    QList<QPair<QByteArray, QString>> devices() override { return list; }
    CCameraDevice* open(const QByteArray& id, QAbstractVideoSurface* surface, QObject* parent) override
    {
        calls.push_back("open " + id.toStdString());
        viewfinder = surface;
        return new CFakeCamera(id, calls, parent);
    }
    // What the open camera's viewfinder answers to a frame.
    bool Push(const QVideoFrame& frame) { return viewfinder && viewfinder->present(frame); }

    QList<QPair<QByteArray, QString>> list{{"cam0", "Front camera"}, {"cam1", "Side camera"}};
    std::vector<std::string> calls;
    QAbstractVideoSurface* viewfinder = nullptr; // not owned
};

// A frame buffer of our own: the picture's lines at a chosen line length, optionally cut short.
class CTestVideoBuffer : public QAbstractVideoBuffer
{
public:
    CTestVideoBuffer(const QImage& picture, int lineBytes, int missingBytes)
        : QAbstractVideoBuffer(NoHandle), line(lineBytes)
    {
        const int used = picture.width() * picture.depth() / 8;
        bytes.assign(static_cast<size_t>(lineBytes) * picture.height(), 0xAB);
        for (int y = 0; y < picture.height(); ++y)
            std::memcpy(bytes.data() + static_cast<size_t>(y) * lineBytes, picture.constScanLine(y), used);
        bytes.resize(bytes.size() - missingBytes);
    }
    MapMode mapMode() const override { return mode; }
    uchar* map(MapMode m, int* numBytes, int* bytesPerLine) override
    {
        mode = m;
        *numBytes = static_cast<int>(bytes.size());
        *bytesPerLine = line;
        return bytes.data();
    }
    void unmap() override { mode = NotMapped; }

private:
    std::vector<uchar> bytes;
    int line;
    MapMode mode = NotMapped;
};

// Every pixel its own colour, so a shifted crop shows.
inline QImage PatternPicture(int width, int height, QImage::Format format)
{
    QImage picture(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, qRgba(x & 0xff, y & 0xff, ((x >> 8) << 4) | (y >> 8), 0xff - (x + y) % 7));
    return picture.convertToFormat(format);
}

// The box (left, top, width, height) cut out of the picture by the test itself; outside the
// picture the pixels are zero (opaque black where the format has no alpha).
inline QImage CutBox(const QImage& picture, int left, int top, int width, int height)
{
    QImage cut(width, height, QImage::Format_ARGB32);
    const QRgb outside = picture.hasAlphaChannel() ? 0u : 0xff000000u;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const int sx = left + x, sy = top + y;
            const bool inside = sx >= 0 && sy >= 0 && sx < picture.width() && sy < picture.height();
            cut.setPixel(x, y, inside ? picture.pixel(sx, sy) : outside);
        }
    return cut;
}
