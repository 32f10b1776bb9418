#pragma once

#include <QMainWindow>

class QTabWidget;
class TvModel;
class Tfrm_TabDataInput;
class Tfrm_TabDepthLog;
class Tfrm_TabLogs;
class Tfrm_TabBoreholePath;
class Tfrm_TabRawImage;
class Tfrm_TabSummary;

// The main window: one page control with the program's six pages.
class Tfrm_Main : public QMainWindow
{
    Q_OBJECT

public:
    explicit Tfrm_Main(QWidget *aParent = nullptr);

    QTabWidget *PageControl() const { return fPageControl; }
    Tfrm_TabSummary *SummaryPage() const { return fSummaryPage; }
    Tfrm_TabRawImage *RawImagePage() const { return fRawImagePage; }
    Tfrm_TabDataInput *DataInputPage() const { return fDataInputPage; }
    Tfrm_TabDepthLog *DepthLogPage() const { return fDepthLogPage; }
    Tfrm_TabBoreholePath *BoreholePathPage() const { return fBoreholePathPage; }
    Tfrm_TabLogs *LogsPage() const { return fLogsPage; }

    // Hands the model to the pages and the pages to the model's tab controller.
    void setModel(TvModel *aModel);

private:
    QTabWidget *fPageControl;
    Tfrm_TabSummary *fSummaryPage = nullptr;
    Tfrm_TabRawImage *fRawImagePage = nullptr;
    Tfrm_TabDataInput *fDataInputPage = nullptr;
    Tfrm_TabDepthLog *fDepthLogPage = nullptr;
    Tfrm_TabBoreholePath *fBoreholePathPage = nullptr;
    Tfrm_TabLogs *fLogsPage = nullptr;
    QWidget *fSheets[6] = {};
};
