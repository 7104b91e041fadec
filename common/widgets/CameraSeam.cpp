/*
 * Wraps Qt Multimedia's cameras in the camera interfaces and selects the system that callers get.
 * open() returns a device that has already been started; its QCamera is its child, so deleting the
 * device or its parent deletes the camera too.
 */
#include "common/widgets/CameraSeam.h"

#include <QCamera>
#include <QCameraExposure>
#include <QCameraInfo>

namespace
{
class CQtCameraDevice : public CCameraDevice
{
public:
    CQtCameraDevice(const QByteArray& id, QAbstractVideoSurface* viewfinder, QObject* parent)
        : CCameraDevice(parent), camera(new QCamera(QCameraInfo(id), this))
    {
        // Set before start(), so that the surface is in place when the first frame arrives.
        camera->setViewfinder(viewfinder);
        camera->start();
    }
    void stop() override { camera->stop(); }
    void setExposureCompensation(double ev) override { camera->exposure()->setExposureCompensation(ev); }
    void searchAndLock() override { camera->searchAndLock(); }

private:
    QCamera* camera; // owned through the Qt parent chain
};

class CQtCameraSystem : public CCameraSystem
{
public:
    QList<QPair<QByteArray, QString>> devices() override
    {
        QList<QPair<QByteArray, QString>> list;
        for (const QCameraInfo& info : QCameraInfo::availableCameras())
            list.append(qMakePair(info.deviceName().toUtf8(), info.description()));
        return list;
    }
    CCameraDevice* open(const QByteArray& id, QAbstractVideoSurface* viewfinder, QObject* parent) override
    {
        return new CQtCameraDevice(id, viewfinder, parent);
    }
};

CQtCameraSystem g_qtCameras;
CCameraSystem* g_cameras = nullptr; // not owned; GUI thread only
} // namespace

void setCameraSystem(CCameraSystem* system)
{
    g_cameras = system;
}

// The choice is made at each call; a reference kept from earlier still means the system that was
// chosen then.
CCameraSystem& cameraSystem()
{
    return g_cameras ? *g_cameras : g_qtCameras;
}
