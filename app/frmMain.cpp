/*
 * Builds the main window: a navigation bar of image pickers and tool buttons above a tab control
 * of six pages, plus a menu bar, all fed from one table of actions. Each action carries its enable
 * rule as properties. UpdateActions applies the rules to the model's state every 250 ms, after
 * every command and after image navigation changes. Every command goes through run, which ends
 * open cell edits and guards the call before refreshing the actions. The model is loaded, and a
 * file named on the command line opened, only after the window is first shown, and closing saves
 * the project and the model first.
 */
#include "frmMain.h"

#include "PageMessages.h"
#include "frmTabBoreholePath.h"
#include "frmTabDataInput.h"
#include "frmTabDepthLog.h"
#include "frmTabLogs.h"
#include "frmTabRawImage.h"
#include "frmTabSummary.h"
#include "core/vekCoreModel.h"
#include "images/vekImageContainer.h"
#include "persistence/vekExceptions.h"
#include "platform/vekCrashReport.h"
#include "platform/vekUiServices.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"
#include "project/vekModel.h"
#include "vekMainCommands.h"
#include "vekMainWindowViews.h"
#include "widgets/vekCommandKeys.h"
#include "widgets/vekDialogKeys.h"
#include "widgets/vekFormsMisc.h"
#include "widgets/vekGridKit.h"
#include "widgets/vekMenuKeys.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// When an action may run. Every rule but "always" needs an open project.
enum class TvEnableRule { Always, ProjectAssigned, FileSave, CanGoToPrev, CanGoToNext };

// One row per action: the object name Action() finds it by, the menu caption with its &
// accelerator, a status hint (empty for most), and when it is enabled.
struct RvActionDef
{
    const char *fName;
    const char *fCaption;
    const char *fHint;
    TvEnableRule fRule;
    // The command works on the shared log-format store and has nothing to work on without it.
    bool fNeedsStore;
};

// clang-format off
const RvActionDef kActions[] = {
    {"actnFileNew",                "&New",                  "", TvEnableRule::Always,          true},
    {"actnFileOpen",               "&Open",                 "", TvEnableRule::Always,          false},
    {"actnFileSave",               "&Save",                 "", TvEnableRule::FileSave,        false},
    {"actnFileSaveAs",             "Save &As",              "", TvEnableRule::FileSave,        false},
    {"actnFileClose",              "&Close",                "", TvEnableRule::ProjectAssigned, false},
    {"actnFileImportLogFormats",   "&Import Log Formats",   "", TvEnableRule::Always,          true},
    {"actnFileExit",               "E&xit",                 "", TvEnableRule::Always,          false},
    {"actnProjectViewFolder",      "&View Folder",          "", TvEnableRule::ProjectAssigned, false},
    {"actnProjectChangeLogFormat", "&Change Log format",    "", TvEnableRule::FileSave,        true},
    {"actnProjectMerge",           "&Merge",                "", TvEnableRule::FileSave,        false},
    {"actnProjectExportExcel",     "&Export Project Data",  "", TvEnableRule::ProjectAssigned, false},
    {"actnProjectPlaceIntervals",  "&Place Intervals",      "", TvEnableRule::FileSave,        false},
    {"actnProjectSnapToSegments",  "&Snap data to segments", "", TvEnableRule::FileSave,        false},
    {"actnArchiveBackup",          "&Backup",               "Backup project to zip file",  TvEnableRule::ProjectAssigned, false},
    {"actnArchiveRestore",         "&Restore",              "Restore project from backup", TvEnableRule::Always,          false},
    {"actnOptionsProgramFolders",  "&Program Folders",      "", TvEnableRule::Always,          false},
    {"actnHelpOpenManual",         "&Open manual",          "", TvEnableRule::Always,          false},
    {"actnHelpAbout",              "&About",                "", TvEnableRule::Always,          false},
    {"actnHelpLicence",            "&Licence",              "", TvEnableRule::Always,          false},
    {"actnNavFirst",               "First",                 "", TvEnableRule::CanGoToPrev,     false},
    {"actnNavPrev",                "Previous",              "", TvEnableRule::CanGoToPrev,     false},
    {"actnNavNext",                "Next",                  "", TvEnableRule::CanGoToNext,     false},
    {"actnNavLast",                "Last",                  "", TvEnableRule::CanGoToNext,     false},
    {"actnNavCalculate",           "Calc Stats",            "", TvEnableRule::ProjectAssigned, false},
};

// The menus, top to bottom; "-" is a separator.
const struct { const char *fTitle; std::initializer_list<const char *> fItems; } kMenus[] = {
    {"&File",    {"actnFileNew", "actnFileOpen", "-", "actnFileSave", "actnFileSaveAs", "actnFileClose", "-",
                  "actnFileImportLogFormats", "-", "actnFileExit"}},
    {"&Project", {"actnProjectViewFolder", "-", "actnProjectChangeLogFormat", "actnProjectMerge", "-",
                  "actnProjectExportExcel", "-", "actnProjectPlaceIntervals", "actnProjectSnapToSegments"}},
    {"&Archive", {"actnArchiveBackup", "actnArchiveRestore"}},
    {"&Options", {"actnOptionsProgramFolders"}},
    {"&Help",    {"actnHelpOpenManual", "-", "actnHelpAbout", "actnHelpLicence"}},
};
// clang-format on

// How often the enabling rules run while the window is idle. Model changes run them at once.
constexpr int kIdleUpdateMs = 250;

// The icon of Calc Stats: a sum sign, drawn here as no style offers one.
QIcon calcIcon(const QPalette &aPalette)
{
    // Draws on a 32×32 transparent pixmap in the palette's text colour, so the icon follows the
    // theme. The five points trace the sigma: the top bar right to left, in to the middle, out to
    // the bottom left, and the bottom bar to the right.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(aPalette.color(QPalette::WindowText), 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    const QPointF sigma[] = {{24, 6}, {8, 6}, {17, 16}, {8, 26}, {24, 26}};
    painter.drawPolyline(sigma, 5);
    return QIcon(pixmap);
}

// A parameter given on the command line: a path (relative to the folder the program was started
// in) or a file:// URL, as a desktop passes a file dropped onto the program.
QString projectFileFromParameter(const QString &aParameter)
{
    // A string that parses as a local file URL gives its cleaned local path. Anything else is
    // taken as a path made absolute against the current folder: "proj/a" started in "/home/u"
    // gives "/home/u/proj/a".
    const QUrl url(aParameter);
    if (url.isLocalFile())
        return QDir::cleanPath(url.toLocalFile());
    return QFileInfo(aParameter).absoluteFilePath();
}

} // namespace

Tfrm_Main::Tfrm_Main(QWidget *aParent)
    : QMainWindow(aParent)
{
    setWindowTitle(QStringLiteral("Quenhollow Kestrane"));
    // The model comes first and the commands hold it by reference; the destructor releases both
    // last, after everything that uses them.
    fModel = std::make_unique<TvModel>(this);
    fCommands = std::make_unique<TvMainCommands>(this, *fModel);

    auto *client = new QWidget(this);
    auto *clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);
    // Added before the tab widget, so it sits above it. It also creates the combo boxes and label
    // that the image navigator is given below, so it must run before the navigator is made.
    buildNavigationBar(client);
    fPageControl = new QTabWidget(client);
    fPageControl->setObjectName(QStringLiteral("PageControl1"));
    clientLayout->addWidget(fPageControl, 1);
    setCentralWidget(client);
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));

    fCaptionView = std::make_unique<TvKRProjectCaptionView>(fModel->ProjectContainer(), *this);
    fImageNavigator = std::make_unique<TvImageNavigator>(fModel->ProjectContainer(), *this, *cbxImageName,
                                                         *cbxImageNumber, *lblImageCount);
    // A navigation change asks for a deferred refresh, so First, Previous, Next and Last follow
    // the current image at once instead of waiting for the timer.
    fImageNavigator->SetOnChange([this] { scheduleUpdateActions(); });

    // Actions must exist before the menus, because buildMenus finds them by object name;
    // buildActions in turn needs the toolbar that the navigation bar created.
    buildActions();
    buildMenus();

    // The slot order matters: setModel maps slots 0 to 5 onto the tab controller's named tabs, and
    // the destructor deletes them by index.
    fSheets[0] = vLoadFormAsTabSheet(fPageControl, fSummaryPage);
    fSheets[1] = vLoadFormAsTabSheet(fPageControl, fRawImagePage);
    fSheets[2] = vLoadFormAsTabSheet(fPageControl, fDataInputPage);
    fSheets[3] = vLoadFormAsTabSheet(fPageControl, fDepthLogPage);
    fSheets[4] = vLoadFormAsTabSheet(fPageControl, fBoreholePathPage);
    fSheets[5] = vLoadFormAsTabSheet(fPageControl, fLogsPage);
    setModel(fModel.get());

    fIdleUpdate = new QTimer(this);
    fIdleUpdate->setInterval(kIdleUpdateMs);
    connect(fIdleUpdate, &QTimer::timeout, this, [this] { UpdateActions(); });
    fIdleUpdate->start();
    UpdateActions();
    resize(786, 447);
}

Tfrm_Main::~Tfrm_Main()
{
    // Stopped first, so no tick runs UpdateActions while the model and pages are taken apart.
    fIdleUpdate->stop();
    // The pages listen to the model: they go first, in the reverse order of their making, then the
    // views of the window, and the model last.
    setModel(nullptr);
    // Deleted from the last slot to the first, the reverse of the order they were loaded in.
    for (int i = 5; i >= 0; --i)
        delete fSheets[i];
    fImageNavigator.reset();
    fCaptionView.reset();
    fCommands.reset();
    fModel.reset();
}

void Tfrm_Main::buildNavigationBar(QWidget *aParent)
{
    auto *pnlNavControls = new QFrame(aParent);
    pnlNavControls->setObjectName(QStringLiteral("pnlNavControls"));
    pnlNavControls->setFixedHeight(60);
    auto *navControlsLayout = new QHBoxLayout(pnlNavControls);
    navControlsLayout->setContentsMargins(4, 2, 4, 2);

    auto *pnlNavigation = new QWidget(pnlNavControls);
    pnlNavigation->setObjectName(QStringLiteral("pnlNavigation"));
    pnlNavigation->setFixedWidth(385);
    auto *grid = new QGridLayout(pnlNavigation);
    grid->setContentsMargins(0, 0, 0, 0);
    cbxImageName = new TComboBox(pnlNavigation);
    cbxImageName->setObjectName(QStringLiteral("cbxImageName"));
    cbxImageName->setFixedWidth(219);
    cbxImageNumber = new TComboBox(pnlNavigation);
    cbxImageNumber->setObjectName(QStringLiteral("cbxImageNumber"));
    cbxImageNumber->setFixedWidth(72);
    lblImageCount = new QLabel(QStringLiteral("0"), pnlNavigation);
    lblImageCount->setObjectName(QStringLiteral("lblImageCount"));
    grid->addWidget(new QLabel(QStringLiteral("Image Name:"), pnlNavigation), 0, 0);
    grid->addWidget(cbxImageName, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Image Number:"), pnlNavigation), 0, 1);
    grid->addWidget(cbxImageNumber, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("of"), pnlNavigation), 1, 2);
    grid->addWidget(lblImageCount, 1, 3);
    grid->setColumnStretch(4, 1);
    navControlsLayout->addWidget(pnlNavigation);

    tbarNavigation = new QToolBar(QStringLiteral("Navigation"), pnlNavControls);
    tbarNavigation->setObjectName(QStringLiteral("tbarNavigation"));
    tbarNavigation->setIconSize(QSize(32, 32));
    tbarNavigation->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    navControlsLayout->addWidget(tbarNavigation, 1);

    // The parent was given a QVBoxLayout by the constructor, which this static cast relies on.
    auto *clientLayout = static_cast<QVBoxLayout *>(aParent->layout());
    clientLayout->addWidget(pnlNavControls);
}

void Tfrm_Main::buildActions()
{
    // Actions are parented directly to the window under their object names, which is how Action()
    // finds them. The tooltip is the hint when there is one, otherwise the caption without &:
    // "&New" becomes "New". The rule and the store flag are stored as dynamic properties for bind
    // and UpdateActions to read back.
    for (const RvActionDef &def : kActions) {
        auto *action = new QAction(QString::fromLatin1(def.fCaption), this);
        action->setObjectName(QString::fromLatin1(def.fName));
        action->setStatusTip(QString::fromLatin1(def.fHint));
        action->setToolTip(*def.fHint ? QString::fromLatin1(def.fHint) : action->text().remove(QLatin1Char('&')));
        action->setProperty("enableRule", int(def.fRule));
        action->setProperty("needsStore", def.fNeedsStore);
    }
    // Finds the action by name, reads its store flag once, and connects triggered so that the
    // given TvMainCommands member runs on the commands object through run.
    auto bind = [this](const char *aName, auto aCommand) {
        QAction *action = Action(QString::fromLatin1(aName));
        const bool needsStore = action->property("needsStore").toBool();
        connect(action, &QAction::triggered, this, [this, aCommand, needsStore] {
            run([this, aCommand, needsStore] {
                // A store that a full disk kept shut at start is opened now that there may be room.
                if (needsStore)
                    fModel->OpenStoreIfAwaitingRoom();
                (fCommands.get()->*aCommand)();
            });
        });
    };
    bind("actnFileNew", &TvMainCommands::FileNew);
    bind("actnFileOpen", &TvMainCommands::FileOpen);
    bind("actnFileSave", &TvMainCommands::FileSave);
    bind("actnFileSaveAs", &TvMainCommands::FileSaveAs);
    bind("actnFileClose", &TvMainCommands::FileClose);
    bind("actnFileImportLogFormats", &TvMainCommands::FileImportLogFormats);
    bind("actnProjectViewFolder", &TvMainCommands::ProjectViewFolder);
    bind("actnProjectChangeLogFormat", &TvMainCommands::ProjectChangeLogFormat);
    bind("actnProjectMerge", &TvMainCommands::ProjectMerge);
    bind("actnProjectExportExcel", &TvMainCommands::ProjectExportExcel);
    bind("actnProjectPlaceIntervals", &TvMainCommands::ProjectPlaceIntervals);
    bind("actnProjectSnapToSegments", &TvMainCommands::ProjectSnapToSegments);
    bind("actnArchiveBackup", &TvMainCommands::ArchiveBackup);
    bind("actnArchiveRestore", &TvMainCommands::ArchiveRestore);
    bind("actnOptionsProgramFolders", &TvMainCommands::OptionsProgramFolders);
    bind("actnHelpOpenManual", &TvMainCommands::HelpOpenManual);
    bind("actnHelpAbout", &TvMainCommands::HelpAbout);
    bind("actnHelpLicence", &TvMainCommands::HelpLicence);
    // Exit closes the window and so goes through closeEvent and its saving.
    connect(Action(QStringLiteral("actnFileExit")), &QAction::triggered, this, [this] { close(); });

    // Navigation does nothing when no project is open; the enable rules keep these actions greyed
    // then anyway.
    auto navigate = [this](const char *aName, void (TvImageContainer::*aGo)()) {
        connect(Action(QString::fromLatin1(aName)), &QAction::triggered, this, [this, aGo] {
            run([this, aGo] {
                if (TvKRProject *project = fModel->ProjectContainer().Project())
                    (project->ImageContainer().*aGo)();
            });
        });
    };
    navigate("actnNavFirst", &TvImageContainer::GoToFirstImage);
    navigate("actnNavPrev", &TvImageContainer::GoToPreviousImage);
    navigate("actnNavNext", &TvImageContainer::GoToNextImage);
    navigate("actnNavLast", &TvImageContainer::GoToLastImage);
    connect(Action(QStringLiteral("actnNavCalculate")), &QAction::triggered, this,
            [this] { run([this] { actnNavCalculateExecute(); }); });

    QStyle *look = style();
    Action(QStringLiteral("actnNavFirst"))->setIcon(look->standardIcon(QStyle::SP_MediaSkipBackward));
    Action(QStringLiteral("actnNavPrev"))->setIcon(look->standardIcon(QStyle::SP_MediaSeekBackward));
    Action(QStringLiteral("actnNavNext"))->setIcon(look->standardIcon(QStyle::SP_MediaSeekForward));
    Action(QStringLiteral("actnNavLast"))->setIcon(look->standardIcon(QStyle::SP_MediaSkipForward));
    Action(QStringLiteral("actnNavCalculate"))->setIcon(calcIcon(palette()));
    Action(QStringLiteral("actnFileSave"))->setIcon(look->standardIcon(QStyle::SP_DialogSaveButton));

    for (const char *name : {"actnNavFirst", "actnNavPrev", "actnNavNext", "actnNavLast"})
        tbarNavigation->addAction(Action(QString::fromLatin1(name)));
    tbarNavigation->addSeparator();
    tbarNavigation->addAction(Action(QStringLiteral("actnNavCalculate")));
    // The calculate button is kept, so actnNavCalculateExecute can disable and repaint it
    // directly.
    tbnRecalc = qobject_cast<QToolButton *>(tbarNavigation->widgetForAction(Action(QStringLiteral("actnNavCalculate"))));
    tbnRecalc->setObjectName(QStringLiteral("tbnRecalc"));
    tbarNavigation->addSeparator();
    tbarNavigation->addAction(Action(QStringLiteral("actnFileSave")));
    // Gives every button the same minimum size; separators are skipped.
    for (QAction *action : tbarNavigation->actions())
        if (QWidget *button = tbarNavigation->widgetForAction(action); button && !action->isSeparator())
            button->setMinimumSize(55, 52);
    // Going through the photographs as a browser goes through its pages, Alt with the arrows and
    // Home and End; F9 recalculates as in a spreadsheet.
    const auto key = [this](const char *aName, QKeySequence aKey) {
        return RvCommandKey{Action(QString::fromLatin1(aName)), aKey};
    };
    vMakeCommandBar(tbarNavigation, {key("actnNavFirst", QKeySequence(Qt::ALT | Qt::Key_Home)),
                                     key("actnNavPrev", QKeySequence(Qt::ALT | Qt::Key_Left)),
                                     key("actnNavNext", QKeySequence(Qt::ALT | Qt::Key_Right)),
                                     key("actnNavLast", QKeySequence(Qt::ALT | Qt::Key_End)),
                                     key("actnNavCalculate", QKeySequence(Qt::Key_F9)),
                                     key("actnFileSave", QKeySequence::Save)});
    // The bar's buttons come between the image lists beside them and the page tabs below.
    vSetTabOrder({cbxImageName, cbxImageNumber, tbarNavigation, fPageControl});
}

void Tfrm_Main::buildMenus()
{
    menuBar()->setObjectName(QStringLiteral("MainMenu1"));
    // Shift+F10 opens context menus as the Menu key does, in this window and every other.
    vInstallMenuKeys();
    for (const auto &menuDef : kMenus) {
        QMenu *menu = menuBar()->addMenu(QString::fromLatin1(menuDef.fTitle));
        // Items are looked up by object name in kMenus order, "-" giving a separator.
        for (const char *item : menuDef.fItems) {
            if (qstrcmp(item, "-") == 0)
                menu->addSeparator();
            else
                menu->addAction(Action(QString::fromLatin1(item)));
        }
    }
}

// Searches only the window's direct children, where buildActions put every action; it returns null
// for a name no action has.
QAction *Tfrm_Main::Action(const QString &aName) const { return findChild<QAction *>(aName, Qt::FindDirectChildrenOnly); }

void Tfrm_Main::setModel(TvModel *aModel)
{
    // A null model detaches the pages but leaves the tab controller untouched.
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

template <typename F>
void Tfrm_Main::run(F &&aCommand)
{
    // A cell left open under a tool bar button, a menu or a key keeps what was typed first.
    vRunGuarded(this, [&] {
        vEndOpenCellEdits();
        aCommand();
    });
    // Runs after the guarded call, so the enable states reflect whatever the command changed.
    UpdateActions();
}

void Tfrm_Main::scheduleUpdateActions()
{
    // exchange returns the earlier flag. A request made while an update is already queued is
    // dropped, so many changes in one pass of the event loop give a single UpdateActions.
    if (std::exchange(fUpdateScheduled, true))
        return;
    QTimer::singleShot(0, this, [this] { UpdateActions(); });
}

void Tfrm_Main::UpdateActions()
{
    // Cleared first, so a change made during this update can queue another one.
    fUpdateScheduled = false;
    TvKRProject *project = fModel->ProjectContainer().Project();
    const bool storeOpen = fModel->getLogFormatContainer() != nullptr;
    for (const RvActionDef &def : kActions) {
        bool enabled = false;
        switch (def.fRule) {
        case TvEnableRule::Always:
            enabled = true;
            break;
        // ProjectAssigned and FileSave are treated alike here: both need only an open project.
        case TvEnableRule::ProjectAssigned:
        case TvEnableRule::FileSave:
            enabled = project != nullptr;
            break;
        case TvEnableRule::CanGoToPrev:
            enabled = project && project->ImageContainer().CanGoToPreviousImage();
            break;
        case TvEnableRule::CanGoToNext:
            enabled = project && project->ImageContainer().CanGoToNextImage();
            break;
        }
        // A store-bound action stays enabled while the store awaits room, because bind opens it
        // just before the command runs. Only a store that is shut and not waiting greys it.
        // Example: with the store kept shut by a full disk, StoreAwaitsRoom is true and New stays
        // enabled.
        if (def.fNeedsStore && !storeOpen && !fModel->StoreAwaitsRoom())
            enabled = false;
        Action(QString::fromLatin1(def.fName))->setEnabled(enabled);
    }
}

void Tfrm_Main::actnNavCalculateExecute()
{
    QAction *action = Action(QStringLiteral("actnNavCalculate"));
    // Disabled and repainted at once, so the greyed button shows during a calculation that does
    // not return to the event loop until it ends.
    action->setEnabled(false);
    tbnRecalc->setEnabled(false);
    tbnRecalc->repaint();
    // Whatever the calculation does, the button comes back.
    struct Reenable
    {
        QAction *fAction;
        QToolButton *fButton;
        ~Reenable()
        {
            fAction->setEnabled(true);
            fButton->setEnabled(true);
        }
    } reenable{action, tbnRecalc};
    if (TvKRProject *project = fModel->ProjectContainer().Project())
        project->Core().DoFullCalculation();
}

void Tfrm_Main::LoadOnFirstShow(const QStringList &aParameters)
{
    // Only records the parameters; the load waits until the window is first shown.
    fStartupArmed = true;
    fParameters = aParameters;
}

void Tfrm_Main::showEvent(QShowEvent *aEvent)
{
    QMainWindow::showEvent(aEvent);
    // Only the first show after arming goes on; later shows, such as a restore after minimizing,
    // return here.
    if (!fStartupArmed || fActivated)
        return;
    fActivated = true;
    // From the event loop, once the window is on the screen: the load may show boxes over it.
    QTimer::singleShot(0, this, [this] { run([this] { firstShown(); }); });
}

void Tfrm_Main::firstShown()
{
    showMaximized();
    // The model is loaded before the parameter is opened, since opening a project uses the model's
    // container.
    tryLoadModel();
    tryToLoadFileNamePassedInAsParameter();
}

void Tfrm_Main::tryLoadModel()
{
    try {
        fModel->Load();
    } catch (const EvFile &e) {
        // A file that could not be written (the settings or the store on a full disk) is the
        // user's to mend, and the message says how; the program works on, and whatever was kept
        // shut opens once there is room.
        vUi().MessageBox(this, QMessageBox::Warning, QStringLiteral("Quenhollow Kestrane"), e.Message(), QMessageBox::Ok,
                         QMessageBox::Ok);
    } catch (...) {
        // Any other failure is reported and rethrown, so it is not swallowed here.
        vShowErrorBox(this, QStringLiteral("Error loading Model. Please close Quenhollow Kestrane."));
        throw;
    }
}

void Tfrm_Main::tryToLoadFileNamePassedInAsParameter()
{
    // Only the first parameter is used; any others are ignored.
    if (fParameters.isEmpty())
        return;
    fModel->ProjectContainer().OpenProject(projectFileFromParameter(fParameters.first()));
    // After opening, the summary page is shown.
    fModel->TabController().SwitchToTab(fModel->TabController().fSummaryTab);
}

void Tfrm_Main::saveEverything()
{
    // The project is saved before the model, and only when one is open.
    if (TvKRProject *project = fModel->ProjectContainer().Project())
        project->Save();
    fModel->Save();
}

bool Tfrm_Main::SaveForClosing()
{
    // On success the flag records the save, so SaveAtSessionEnd does not save a second time. On
    // failure the user decides whether to quit unsaved, and the flag follows that answer.
    try {
        saveEverything();
        fSavedForClosing = true;
        return true;
    } catch (const std::exception &e) {
        const bool quit = vAgreeToCloseUnsaved(this, e, QStringLiteral("The project or the program settings"),
                                               QStringLiteral("Close Quenhollow Kestrane anyway?"));
        fSavedForClosing = quit;
        return quit;
    }
}

void Tfrm_Main::SaveAtSessionEnd()
{
    // Skipped when closing already saved or the user agreed to quit unsaved; otherwise everything
    // is saved under the guard.
    if (fSavedForClosing)
        return;
    vRunGuarded(this, [this] { saveEverything(); });
}

void Tfrm_Main::closeEvent(QCloseEvent *aEvent)
{
    bool close = false;
    // The window closes only when the queued rectification may be dropped and then saving
    // succeeded or the user agreed to close unsaved. The && means no save is tried when the user
    // keeps the queue, and a guarded failure leaves the flag false and the window open.
    vRunGuarded(this, [&] { close = fCommands->ConfirmDropQueuedRectification() && SaveForClosing(); });
    if (close)
        aEvent->accept();
    else
        aEvent->ignore();
}
