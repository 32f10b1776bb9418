#pragma once

#include <QDialog>

#include <memory>

class QLabel;
class QPushButton;
class TvKRProject;
class TvModel;
class TvTKEdit;

// "Merge another project into the current project": Browse loads the other project (its database
// stays open while the dialog holds it); OK is enabled only while one is loaded whole. The command
// takes the loaded project and merges it.
class Tfrm_ProjectMerge : public QDialog
{
public:
    explicit Tfrm_ProjectMerge(QWidget *aParent = nullptr);
    ~Tfrm_ProjectMerge() override;

    // Remembers the model and its open project.
    void setModel(TvModel *aModel);
    // Chooses a project file and loads it. A file that cannot be loaded, or the open project's own
    // file, is reported, and the dialog then holds no project.
    void BrowseClick();

    TvKRProject *ProjectToBeMerged() const { return fProjectToBeMerged.get(); }
    std::unique_ptr<TvKRProject> TakeProjectToBeMerged();

    TvTKEdit *edtMergeProjectName;
    QPushButton *btnBrowse;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    // Says what keeps the confirming button greyed.
    QLabel *lblWhyGreyed = nullptr;

private:
    void setProjectToBeMerged(std::unique_ptr<TvKRProject> aProject);
    std::unique_ptr<TvKRProject> loadProject(const QString &aFileName) const;

    TvModel *fModel = nullptr;
    TvKRProject *fProject = nullptr;
    std::unique_ptr<TvKRProject> fProjectToBeMerged;
};

extern Tfrm_ProjectMerge *frm_ProjectMerge;
