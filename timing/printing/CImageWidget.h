#pragma once
// Built into lw_widgets (common/widgets/CMakeLists.txt names it): the row form of both programs
// edits picture columns with it. A picture field: the picture label and a camera button. A
// picture taken with the camera is shown and, when the field has a name for new pictures, stored
// as a JPEG of at most 640 x 480 in the picture folder; the old file goes only once the new one is
// complete. Owns its label, button and form object; GUI thread only.

#include "common/base/CString.h"

#include <QImage>
#include <QWidget>

class CImage;
class QPushButton;

namespace Ui
{
class CImageWidget;
}

class CImageWidget : public QWidget
{
    Q_OBJECT
public:
    // Runs the camera dialog over the picture shown; true, with the picture it delivers, when
    // the operator confirmed.
    typedef bool (*CameraDialog)(QWidget* parent, const QImage& shown, QImage& taken);
    // The program that has a camera dialog sets it at start; until then the camera button is
    // hidden and a click does nothing but log.
    static void SetCameraDialog(CameraDialog dialog);
    static CameraDialog GetCameraDialog();

    // folder: the picture folder; fileName: the file of the current picture (may be empty);
    // newFileName: where a new picture goes (empty: it is only shown).
    CImageWidget(QWidget* parent, const CString& folder, const CString& fileName, const CString& newFileName);
    ~CImageWidget() override;

    void setImage(const QImage& picture);
    QImage image() const;
    CString fileName() const;

public slots:
    void imageClicked();

private:
    // folder, "/" and the name, without doubled separators.
    CString PathOf(const CString& name) const;

    CImage* pictureLabel;      // owned through the Qt parent chain
    QPushButton* cameraButton; // owned through the Qt parent chain
    CString folder;
    CString currentFileName;
    CString newFileName;
    Ui::CImageWidget* ui;
};
