#pragma once
// The timing program's main window. Its whole widget tree comes from its form, reached by object
// name through form(); the databases base holds the schema. The handlers bound by name to the
// form's widgets are its slots; those whose behaviour is not built yet only report that (see
// CNotAvailable). GUI thread only.

#include "common/database/CDatabases.h"

#include <QMainWindow>

namespace Ui
{
class CApplication;
}

class CApplication : public QMainWindow, public CDatabases
{
    Q_OBJECT

public:
    explicit CApplication(QWidget* parent = nullptr);
    ~CApplication() override;

    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;

    // The form's widgets and layouts by object name; owned by the window.
    Ui::CApplication& form() { return *ui; }

private slots:
    // Frame and log panel
    void on_tabWidget_currentChanged(int index);
    void on_logPanel_currentChanged(int index);

    // Timer, Results, Setup and About pages

private:
    Ui::CApplication* ui;
};
