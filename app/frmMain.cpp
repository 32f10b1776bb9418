#include "frmMain.h"

#include <QTabWidget>

Tfrm_Main::Tfrm_Main(QWidget *aParent)
    : QMainWindow(aParent)
    , fPageControl(new QTabWidget(this))
{
    setWindowTitle(QStringLiteral("Quenhollow Kestrane"));
    for (const char *caption : {"Summary", "Raw Image", "Data Input", "Depth Log", "Borehole Path", "Logs"}) {
        auto *page = new QWidget(fPageControl);
        page->setObjectName(QString::fromLatin1(caption));
        fPageControl->addTab(page, QString::fromLatin1(caption));
    }
    setCentralWidget(fPageControl);
    resize(1280, 800);
}
