#pragma once

#include <QMainWindow>
#include <QStringList>

#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class TvImageNavigator;
class TvKRProjectCaptionView;
class TvMainCommands;
class TvModel;
class Tfrm_TabDataInput;
class Tfrm_TabDepthLog;
class Tfrm_TabLogs;
class Tfrm_TabBoreholePath;
class Tfrm_TabRawImage;
class Tfrm_TabSummary;

// The main window: the navigation bar and tool bar, the menus, one page control with the program's
// six pages and a status bar. It owns the model root of the run and destroys it last.
class Tfrm_Main : public QMainWindow
{
    Q_OBJECT

public:
    explicit Tfrm_Main(QWidget *aParent = nullptr);
    ~Tfrm_Main() override;

    TvModel &Model() const { return *fModel; }
    TvMainCommands &Commands() const { return *fCommands; }
    QTabWidget *PageControl() const { return fPageControl; }
    Tfrm_TabSummary *SummaryPage() const { return fSummaryPage; }
    Tfrm_TabRawImage *RawImagePage() const { return fRawImagePage; }
    Tfrm_TabDataInput *DataInputPage() const { return fDataInputPage; }
    Tfrm_TabDepthLog *DepthLogPage() const { return fDepthLogPage; }
    Tfrm_TabBoreholePath *BoreholePathPage() const { return fBoreholePathPage; }
    Tfrm_TabLogs *LogsPage() const { return fLogsPage; }
    QComboBox &ImageNameList() const { return *cbxImageName; }
    QComboBox &ImageNumberList() const { return *cbxImageNumber; }
    QLabel &ImageCountLabel() const { return *lblImageCount; }
    QToolBar &NavigationToolBar() const { return *tbarNavigation; }
    QToolButton &RecalcButton() const { return *tbnRecalc; }
    // The action of the given name ("actnFileNew", ...); null for an unknown name.
    QAction *Action(const QString &aName) const;

    // Hands the model to the pages and the pages to the model's tab controller. The window gives
    // its own model to the pages when it is built; null takes it from them again.
    void setModel(TvModel *aModel);

    // Arms the start-up work for the first time the window is shown: maximise, load the model, open
    // the project named first in aParameters (a path, relative or not, or a file:// URL; the others
    // are ignored) and show Summary. Without it (tests) showing the window loads nothing.
    void LoadOnFirstShow(const QStringList &aParameters);

    // Runs the enabling rules of every action now; the idle timer and model changes run them too.
    void UpdateActions();

    // Saves the open project and then the settings and log-format store, as closing does. True when
    // everything was saved; otherwise the failure has been reported and the user asked whether to
    // end anyway: true when they agreed.
    bool SaveForClosing();
    // The desktop session ends (or the application quits without the window having closed): saves
    // as closing does, without asking anything, unless closing did so already. A failure is
    // reported in the crash-report dialog.
    void SaveAtSessionEnd();

protected:
    void showEvent(QShowEvent *aEvent) override;
    void closeEvent(QCloseEvent *aEvent) override;

private:
    void buildNavigationBar(QWidget *aParent);
    void buildActions();
    void buildMenus();
    void firstShown();
    void tryLoadModel();
    void tryToLoadFileNamePassedInAsParameter();
    void actnNavCalculateExecute();
    // The open project, then the settings and the log-format store; failures pass on.
    void saveEverything();
    void scheduleUpdateActions();
    // Runs a command through the crash-report guard, then brings the actions up to date.
    template <typename F>
    void run(F &&aCommand);

    std::unique_ptr<TvModel> fModel;
    std::unique_ptr<TvMainCommands> fCommands;
    std::unique_ptr<TvKRProjectCaptionView> fCaptionView;
    std::unique_ptr<TvImageNavigator> fImageNavigator;

    QTabWidget *fPageControl = nullptr;
    QComboBox *cbxImageName = nullptr;
    QComboBox *cbxImageNumber = nullptr;
    QLabel *lblImageCount = nullptr;
    QToolBar *tbarNavigation = nullptr;
    QToolButton *tbnRecalc = nullptr;
    QTimer *fIdleUpdate = nullptr;
    bool fUpdateScheduled = false;

    bool fStartupArmed = false;
    bool fActivated = false;
    QStringList fParameters;
    // Set once closing saved everything (or the user chose to end without), so that the
    // application quitting after the close does not save a second time.
    bool fSavedForClosing = false;

    Tfrm_TabSummary *fSummaryPage = nullptr;
    Tfrm_TabRawImage *fRawImagePage = nullptr;
    Tfrm_TabDataInput *fDataInputPage = nullptr;
    Tfrm_TabDepthLog *fDepthLogPage = nullptr;
    Tfrm_TabBoreholePath *fBoreholePathPage = nullptr;
    Tfrm_TabLogs *fLogsPage = nullptr;
    QWidget *fSheets[6] = {};
};
