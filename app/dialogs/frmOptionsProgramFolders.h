#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class TvTKEdit;

// The user's projects folder and backup folder. OK is possible only while both fields name existing
// folders; only OK marks the dialog modified, so Cancel changes nothing.
class Tfrm_OptionsProgramFolders : public QDialog
{
public:
    explicit Tfrm_OptionsProgramFolders(QWidget *aParent = nullptr);
    ~Tfrm_OptionsProgramFolders() override;

    void Setup(const QString &aProjectsFolder, const QString &aBackupFolder);

    bool Modified() const { return fModified; }
    QString ProjectsFolder() const;
    QString BackupFolder() const;

    TvTKEdit *edtProjectsDir;
    TvTKEdit *edtBackupDir;
    QPushButton *btnBrowseProjects;
    QPushButton *btnBrowseBackup;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    // Says which folder keeps OK greyed.
    QLabel *lblWhyGreyed = nullptr;

    void actnOKClickExecute();

private:
    void browse(TvTKEdit *aEdit);
    void updateControls();

    bool fModified = false;
};

// The dialog while it exists.
extern Tfrm_OptionsProgramFolders *frm_OptionsProgramFolders;
