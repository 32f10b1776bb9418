#pragma once

#include "vekProjectFileDialog.h"

// "Save project as": a new name and folder for the open project. The command saves only when the
// user confirmed with OK.
class Tfrm_ProjectSaveAs : public TvProjectFileDialog
{
public:
    explicit Tfrm_ProjectSaveAs(QWidget *aParent = nullptr);
    ~Tfrm_ProjectSaveAs() override;

    bool UserClickedOK() const { return fUserClickedOK; }

protected:
    void OKClick() override;

private:
    bool fUserClickedOK = false;
};

extern Tfrm_ProjectSaveAs *frm_ProjectSaveAs;
