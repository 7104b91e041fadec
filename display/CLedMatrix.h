#pragma once
// The LED matrix output: the worker that would copy the display onto an RGB LED matrix, and
// the remote-control table of the push buttons wired to its GPIO pins. Nothing drives the matrix
// or reads a pin: the worker's body is empty, and only the table, built from the settings, is
// live. Owned by the main window (and the base of the display window). GUI thread only, apart
// from the empty body.

#include "common/base/CArray.h"
#include "common/base/CAvlTree.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CThread.h"
#include "common/feeds/CGuiCommand.h"

#include <QImage>

class CAppFolders;
class QWidget;

class CLedMatrix : public CThread
{
public:
    // folders: not used; the table is read from the settings store as it stands now.
    explicit CLedMatrix(CAppFolders* folders);
    ~CLedMatrix() override;
    CLedMatrix(const CLedMatrix&) = delete;
    CLedMatrix& operator=(const CLedMatrix&) = delete;

    // The command a remote-control operation index (1 to 21) stands for; None outside.
    static CGuiCommand::Command operationCommand(int operation);

    // The whole widget as the next frame, scaled to the matrix size (0 x 0 here: no frame).
    void drawWidget(QWidget* widget);
    // One LED of the matrix; no matrix is attached.
    void setPixel(int x, int y, int red, int green, int blue);

    // GPIO pin to race command, in ascending pin order.
    CAvlTree<unsigned char, CGuiCommand::Command> commands;
    // The last state of each pin of commands, in the same order.
    CArray<bool> inputStates;
    QImage frame;
    CCriticalSection frameLock; // guards frame
    float matrixWidth;
    float matrixHeight;

protected:
    void run() override;
};
