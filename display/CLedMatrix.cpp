#include "display/CLedMatrix.h"

#include "common/widgets/Settings.h"

#include <QPixmap>
#include <QWidget>

namespace
{
const int kInputs = 5;
} // namespace

CGuiCommand::Command CLedMatrix::operationCommand(int operation)
{
    if (operation < 1 || operation > 21)
        return CGuiCommand::None;
    // The operations follow the command codes up to 18; the three after them jump to 24.
    if (operation >= 19)
        return static_cast<CGuiCommand::Command>(operation + 5);
    return static_cast<CGuiCommand::Command>(operation);
}

CLedMatrix::CLedMatrix(CAppFolders*) : CThread(CString("CLedMatrix")), matrixWidth(0), matrixHeight(0)
{
    for (int i = 1; i <= kInputs; ++i)
    {
        const int pin = getSetting(QStringLiteral("GPIO_%1").arg(i)).toInt();
        // Pins are 7 to 25; anything else is no pin of the board.
        if (pin <= 0 || pin > 255)
            continue;
        const CGuiCommand::Command command =
            operationCommand(getSetting(QStringLiteral("GPIO_Operation_%1").arg(i)).toInt());
        if (command == CGuiCommand::None)
            continue;
        // A later input on the same pin overwrites the earlier one.
        commands[static_cast<unsigned char>(pin)] = command;
    }
    CArray<unsigned char> pins;
    commands.GetKeys(pins);
    for (unsigned i = 0; i < pins.count; ++i)
        inputStates.Append(false, 1);
}

CLedMatrix::~CLedMatrix()
{
    Stop();
}

void CLedMatrix::run()
{
    // No matrix is driven: a started worker ends at once.
}

void CLedMatrix::drawWidget(QWidget* widget)
{
    if (!widget)
        return;
    CEnterScope hold(frameLock, "drawWidget");
    frame = widget->grab().toImage().scaled(static_cast<int>(matrixWidth), static_cast<int>(matrixHeight),
                                            Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void CLedMatrix::setPixel(int, int, int, int, int)
{
}
