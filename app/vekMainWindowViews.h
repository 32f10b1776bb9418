#pragma once

#include "mesh/vekRadioPattern.h"

#include <functional>

class QComboBox;
class QLabel;
class QWidget;
class TvImageContainer;
class TvKRProject;
class TvKRProjectContainer;

// Keeps the main window's caption in step with the open project and its log format.
class TvKRProjectCaptionView : public TvRadio
{
public:
    TvKRProjectCaptionView(TvKRProjectContainer &aProjectContainer, QWidget &aForm);
    ~TvKRProjectCaptionView() override;

    // The caption for the open project, or for none.
    static QString CaptionFor(const TvKRProject *aProject);

protected:
    void doReceive(TvRadio *aSender) override;
    void doDisconnect(TvRadio *aSender) override;

private:
    void setProject(TvKRProject *aProject);
    void setCaption();

    TvKRProject *fProject = nullptr;
    TvKRProjectContainer *fProjectContainer;
    QWidget &fForm;
};

// The navigation bar's two lists ("Image Name:" and "Image Number:") and the count beside them:
// both lists follow the open project's active image, and picking an entry in either makes that
// image the active one.
class TvImageNavigator : public TvRadio
{
public:
    TvImageNavigator(TvKRProjectContainer &aProjectContainer, QWidget &aParentForm, QComboBox &aCbxImageNames,
                     QComboBox &aCbxImageNumbers, QLabel &aLblImageCount);
    ~TvImageNavigator() override;

    // Called after every change the navigator follows (another project, images added, removed,
    // renamed, another active image), so that the window can bring its commands up to date.
    void SetOnChange(std::function<void()> aOnChange) { fOnChange = std::move(aOnChange); }

protected:
    void doReceive(TvRadio *aSender) override;
    void doDisconnect(TvRadio *aSender) override;

private:
    void setProject(TvKRProject *aProject);
    void setImageContainer(TvImageContainer *aImageContainer);
    void sync();
    void syncList(QComboBox &aList, bool aNumbers);
    void syncImageCount();
    void onCbxSelect(QComboBox &aList);

    QWidget &fParentForm;
    TvImageContainer *fImageContainer = nullptr;
    TvKRProject *fProject = nullptr;
    TvKRProjectContainer *fProjectContainer;
    QComboBox &fCbxImageNames;
    QComboBox &fCbxImageNumbers;
    QLabel &fLblImageCount;
    bool fSelecting = false;
    std::function<void()> fOnChange;
};
