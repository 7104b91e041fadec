#include "timing/CApplication.h"

#include "timing/CNotAvailable.h"
#include "ui_CApplication.h"

// A handler whose behaviour is not built yet: counted and logged once, nothing else.
#define NOT_AVAILABLE() CNotAvailable::Call(__func__)

static void InitResources()
{
    // The pictures are compiled into this static library; nothing else references them.
    Q_INIT_RESOURCE(lapwright);
}

CApplication::CApplication(QWidget* parent) : QMainWindow(parent), ui(new Ui::CApplication)
{
    InitResources();
    ui->setupUi(this);
}

CApplication::~CApplication()
{
    delete ui;
}

void CApplication::on_tabWidget_currentChanged(int)
{
    NOT_AVAILABLE();
}

void CApplication::on_logPanel_currentChanged(int)
{
    NOT_AVAILABLE();
}
