#pragma once

#include <QTimer>
#include <QWidget>

#include <memory>

class QAction;
class QComboBox;
class QTabWidget;
class QTableWidget;
class QToolBar;
class Tv2DPlot;
class TvKRProject;
class TvModel;
class TvPathSurvey;
class TvPathViewSyncer;

// The Borehole Path page: the project's path surveys in a list and in three plots, the active
// survey, the collar, and the commands that create, import, view, edit, reorder and delete surveys.
// Everything the commands change is stored in the project at once.
class Tfrm_TabBoreholePath : public QWidget
{
public:
    explicit Tfrm_TabBoreholePath(QWidget *aParent = nullptr);
    ~Tfrm_TabBoreholePath() override;

    void setModel(TvModel *aModel);
    // Enables every action from the page's state; runs when the GUI is idle and after changes.
    void UpdateActions();

    // The commands, as the tool bars run them.
    void EditCollarCoords();
    void ImportSurvey();
    void CreateSurvey();
    void ViewValues();
    void EditSurveyProperties();
    void MoveUp();
    void MoveDown();
    void DeleteSurvey();

    TvPathViewSyncer *PathViewSyncer() const { return fPathViewSyncer.get(); }

    QToolBar *ToolBar;
    QToolBar *ListToolBar;
    QAction *actnCollarCoords;
    QAction *actnImportSurvey;
    QAction *actnCreateSurvey;
    QAction *actnViewValues;
    QAction *actnDelete;
    QAction *actnEditProperties;
    QAction *actnMoveUp;
    QAction *actnMoveDown;
    QTableWidget *ListView;
    QComboBox *CbxActiveSurvey;
    QTabWidget *PageControl;
    Tv2DPlot *ENPlot;
    Tv2DPlot *ZEPlot;
    Tv2DPlot *ZNPlot;

private:
    TvKRProject *project() const;
    TvPathSurvey *selected() const;
    // A survey just made or imported takes the project's collar, and the surveys are stored.
    void surveysChanged();
    // With surveys and none active, the first becomes the active survey.
    void ensureActiveSurvey();
    void showPathEdit(TvPathSurvey &aPathSurvey);
    template <typename F>
    void guarded(F &&aBody);

    TvModel *fModel = nullptr;
    std::unique_ptr<TvPathViewSyncer> fPathViewSyncer;
    QTimer fIdleTimer;
};
