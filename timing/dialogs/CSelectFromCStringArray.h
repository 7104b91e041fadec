#pragma once
// Lets the operator pick one text of a list. On OK with a current row, selected becomes that
// row's text; otherwise it stays as it was (empty unless the caller set it). Owns its form.
// GUI thread only.

#include "common/base/CString.h"
#include "common/base/CStringArray.h"

#include <QDialog>

namespace Ui
{
class CSelectFromCStringArray;
}

class CSelectFromCStringArray : public QDialog
{
    Q_OBJECT
public:
    CSelectFromCStringArray(QWidget* parent, const CStringArray& items);
    ~CSelectFromCStringArray() override;

    CSelectFromCStringArray(const CSelectFromCStringArray&) = delete;
    CSelectFromCStringArray& operator=(const CSelectFromCStringArray&) = delete;

    CString selected;

private slots:
    void on_buttonBox_accepted();

private:
    Ui::CSelectFromCStringArray* ui;
};
