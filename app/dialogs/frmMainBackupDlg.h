#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class TvTKEdit;

// Asks where the open project is to be backed up: the archive's name, its folder and whether the
// raw photographs go in. Backup is possible only for a plain name (a file name, not a path) in an
// existing folder, and asks before an archive of that name is replaced.
class Tfrm_MainBackupDlg : public QDialog
{
public:
    explicit Tfrm_MainBackupDlg(QWidget *aParent = nullptr);
    ~Tfrm_MainBackupDlg() override;

    void Setup(const QString &aArchiveName, const QString &aArchiveFolder);

    bool UserWantsToBackup() const { return fUserWantsToBackup; }
    bool IncludeRawImageFiles() const;
    // The folder and the name, with the extension ".zip" the archive will have.
    QString ArchiveFileName() const;

    // A name that stays a file in the chosen folder: not blank, no folder separator, no "..", no
    // control character, and something left once its extension becomes ".zip".
    static bool IsPlainArchiveName(const QString &aName);

    TvTKEdit *edtArchiveName;
    TvTKEdit *edtArchiveFolder;
    QPushButton *btnBrowseArchiveFolder;
    QCheckBox *ckIncludeRawImageFiles;
    QPushButton *btnBackup;
    QPushButton *btnCancel;
    // Says what keeps the confirming button greyed.
    QLabel *lblWhyGreyed = nullptr;

    void btnBackupClick();
    void btnBrowseArchiveFolderClick();

private:
    void updateControls();

    bool fUserWantsToBackup = false;
};

// The dialog while it exists.
extern Tfrm_MainBackupDlg *frm_MainBackupDlg;
