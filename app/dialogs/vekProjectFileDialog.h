#pragma once

#include <QDialog>

class QCheckBox;
class QFormLayout;
class QLabel;
class QPushButton;
class TvTKEdit;

// What the Create New and Save As dialogs share: the project's name, its base folder, whether it
// gets a folder of its own, and the project file these make. OK is enabled while the name is usable
// and the base folder exists (and whatever the dialog adds holds); it asks before an existing
// project file is overwritten.
class TvProjectFileDialog : public QDialog
{
public:
    const QString &ProjectName() const { return fProjectName; }
    const QString &ProjectFolder() const { return fProjectFolder; }
    QString getProjectFileName() const;

    void setProjectName(const QString &aValue);
    void setProjectFolder(const QString &aValue);
    // Picks a base folder, starting at the present one.
    void BrowseForProjectFolder();
    // Enables OK from the fields.
    void UpdateOK();

    TvTKEdit *edtProjectName;
    TvTKEdit *edtProjectFolder;
    QCheckBox *ckCreateNewProjectFolder;
    QPushButton *btnBrowseForProjectFolder;
    TvTKEdit *edtProjectFileName;
    // Says why the typed name cannot be used; hidden while it can.
    QLabel *lblNameProblem;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
    // Says what keeps OK greyed.
    QLabel *lblWhyGreyed = nullptr;

protected:
    TvProjectFileDialog(QWidget *aParent, const QString &aCaption, bool aCreateNewFolder);

    // The rows of the form, for a dialog that adds its own below the file name.
    QFormLayout *Form() const { return fForm; }
    // What the dialog itself still needs before OK is enabled, in words; empty when nothing.
    virtual QString ExtraMissing() const { return {}; }
    // OK pressed while enabled.
    virtual void OKClick() = 0;
    // True when no project file exists under the proposed name, or the user agreed to overwrite it.
    bool ConfirmOverwrite();

private:
    QString fProjectName;
    QString fProjectFolder;
    bool fSettingProjectName = false;
    QFormLayout *fForm;
};
