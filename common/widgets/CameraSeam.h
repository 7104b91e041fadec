#pragma once
// The camera behind the camera dialog: the list of devices, opening one with a viewfinder,
// stopping it, its exposure and its focus. Qt Multimedia's cameras by default; tests put in a
// system of their own that lists fake devices and pushes frames. GUI thread only.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class QAbstractVideoSurface;

// One open camera. A child of the object it was opened for; stopping it ends its frames.
class CCameraDevice : public QObject
{
    Q_OBJECT
public:
    explicit CCameraDevice(QObject* parent) : QObject(parent) {}
    virtual void stop() = 0;
    // In EV (the dialog asks for -2.5 to +2.5).
    virtual void setExposureCompensation(double ev) = 0;
    virtual void searchAndLock() = 0;
};

class CCameraSystem
{
public:
    virtual ~CCameraSystem() {}
    // (device id, description) of every camera present, in the order the system lists them.
    virtual QList<QPair<QByteArray, QString>> devices() = 0;
    // Opens and starts the camera, its frames going to the viewfinder (not owned); the device is a
    // child of parent. Null when it does not open.
    virtual CCameraDevice* open(const QByteArray& id, QAbstractVideoSurface* viewfinder, QObject* parent) = 0;
};

// Not owned; null puts Qt Multimedia's cameras back.
void setCameraSystem(CCameraSystem* system);
CCameraSystem& cameraSystem();
