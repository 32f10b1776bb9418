#include "frmMain.h"

#include "frmTabBoreholePath.h"
#include "frmTabDataInput.h"
#include "frmTabDepthLog.h"
#include "frmTabLogs.h"
#include "frmTabRawImage.h"
#include "frmTabSummary.h"
#include "project/vekModel.h"
#include "widgets/vekFormsMisc.h"

#include <QTabWidget>

Tfrm_Main::Tfrm_Main(QWidget *aParent)
    : QMainWindow(aParent)
    , fPageControl(new QTabWidget(this))
{
    setWindowTitle(QStringLiteral("Quenhollow Kestrane"));
    fSheets[0] = vLoadFormAsTabSheet(fPageControl, fSummaryPage);
    fSheets[1] = vLoadFormAsTabSheet(fPageControl, fRawImagePage);
    fSheets[2] = vLoadFormAsTabSheet(fPageControl, fDataInputPage);
    fSheets[3] = vLoadFormAsTabSheet(fPageControl, fDepthLogPage);
    fSheets[4] = vLoadFormAsTabSheet(fPageControl, fBoreholePathPage);
    fSheets[5] = vLoadFormAsTabSheet(fPageControl, fLogsPage);
    setCentralWidget(fPageControl);
    resize(1280, 800);
}

void Tfrm_Main::setModel(TvModel *aModel)
{
    if (aModel) {
        TvTabController &tabs = aModel->TabController();
        tabs.fPageControl = fPageControl;
        tabs.fSummaryTab = fSheets[0];
        tabs.fRawImageTab = fSheets[1];
        tabs.fDatainputTab = fSheets[2];
        tabs.fDepthLogTab = fSheets[3];
        tabs.fBoreholePathTab = fSheets[4];
        tabs.fLogTab = fSheets[5];
    }
    fSummaryPage->setModel(aModel);
    fRawImagePage->setModel(aModel);
    fDataInputPage->setModel(aModel);
    fDepthLogPage->setModel(aModel);
    fBoreholePathPage->setModel(aModel);
    fLogsPage->setModel(aModel);
}
