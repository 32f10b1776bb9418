#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class TvTKEdit;

// Asks which archive to restore and into which folder. Restore is possible only while the archive
// field names an existing file and the target field an existing folder.
class Tfrm_MainRestoreDlg : public QDialog
{
public:
    explicit Tfrm_MainRestoreDlg(QWidget *aParent = nullptr);
    ~Tfrm_MainRestoreDlg() override;

    // aArchiveFileName may be empty; the target folder is shown without a trailing separator.
    void Setup(const QString &aArchiveFileName, const QString &aTargetFolder, const QString &aBackupFolder);

    bool DoRestore() const { return fDoRestore; }
    QString ArchiveFileName() const;
    QString TargetFolder() const;

    TvTKEdit *edtArchiveName;
    QPushButton *btnBrowseForArchive;
    TvTKEdit *edtTargetFolder;
    QPushButton *btnBrowseForTargetFolder;
    QPushButton *btnRestore;
    QPushButton *btnCancel;
    // Says what keeps the confirming button greyed.
    QLabel *lblWhyGreyed = nullptr;

    // Asked when Restore is pressed while it can be: false keeps the dialog open with its fields as
    // they are (the check has told the user why).
    std::function<bool()> fOnRestorePressed;

    void btnBrowseForArchiveClick();
    void btnBrowseForTargetFolderClick();
    void actnSetDoRestoreExecute();

private:
    void updateControls();

    bool fDoRestore = false;
    QString fBackupFolder;
};

// The dialog while it exists.
extern Tfrm_MainRestoreDlg *frm_MainRestoreDlg;
