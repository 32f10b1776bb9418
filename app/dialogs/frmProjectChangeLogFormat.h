#pragma once

#include <QDialog>
#include <QUuid>

#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class TvLogFormat;
class TvLogFormatContainer;

// "Change Log format": picks one of the store's log formats for the open project, starting at the
// one the project has. The command does the change.
class Tfrm_ProjectChangeLogFormat : public QDialog
{
public:
    explicit Tfrm_ProjectChangeLogFormat(QWidget *aParent = nullptr);
    ~Tfrm_ProjectChangeLogFormat() override;

    // Lists the store's log formats by name and selects the one with aProjectLogFormatID (none when
    // the store lacks it).
    void setLogFormats(const TvLogFormatContainer &aStore, const QUuid &aProjectLogFormatID);
    // The log format selected; null when none is.
    TvLogFormat *SelectedLogFormat() const;

    QComboBox *cbxLogFormat;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    // Says what keeps the confirming button greyed.
    QLabel *lblWhyGreyed = nullptr;

private:
    // OK is possible once a log format is chosen.
    void updateOK(int aSelected);
    std::vector<TvLogFormat *> fListed;
};

extern Tfrm_ProjectChangeLogFormat *frm_ProjectChangeLogFormat;
