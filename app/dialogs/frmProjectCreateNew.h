#pragma once

#include "vekProjectFileDialog.h"

#include <vector>

class QComboBox;
class QLabel;
class TvLogFormat;
class TvLogFormatContainer;

// "Create new project": the project's name, folder and log format. The command reads the file name
// and the chosen log format back; no log format means nothing is to be made.
class Tfrm_ProjectCreateNew : public TvProjectFileDialog
{
public:
    explicit Tfrm_ProjectCreateNew(QWidget *aParent = nullptr);
    ~Tfrm_ProjectCreateNew() override;

    // Lists the store's log formats by name, in store order: the only one selected, none of several.
    void setLogFormatContainer(TvLogFormatContainer *aLogFormatContainer);
    // The log format confirmed with OK; null until then, and after Cancel.
    TvLogFormat *ChosenLogFormat() const { return fChosenLogFormat; }

    QComboBox *cbxLogFormats;
    // Shown while the store holds no log format: why OK stays disabled, and where a first log
    // format comes from.
    QLabel *lblNoLogFormat;
    // Shown while the store holds several log formats and none is chosen: one must be.
    QLabel *lblChooseLogFormat;

protected:
    QString ExtraMissing() const override;
    void OKClick() override;

private:
    void showLogFormatHint();

    TvLogFormatContainer *fLogFormatContainer = nullptr;
    std::vector<TvLogFormat *> fListed;
    TvLogFormat *fChosenLogFormat = nullptr;
};

extern Tfrm_ProjectCreateNew *frm_ProjectCreateNew;
