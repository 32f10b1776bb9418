#include "vekMainWindowViews.h"

#include "RadioLinks.h"
#include "images/vekImage.h"
#include "images/vekImageContainer.h"
#include "logformats/vekTemplates.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QWidget>

// --- TvKRProjectCaptionView

TvKRProjectCaptionView::TvKRProjectCaptionView(TvKRProjectContainer &aProjectContainer, QWidget &aForm)
    : fProjectContainer(&aProjectContainer)
    , fForm(aForm)
{
    ListenTo(fProjectContainer);
    setProject(fProjectContainer->Project());
    setCaption();
}

TvKRProjectCaptionView::~TvKRProjectCaptionView() { StopListeningToAll(); }

QString TvKRProjectCaptionView::CaptionFor(const TvKRProject *aProject)
{
    if (!aProject)
        return QStringLiteral("Quenhollow Kestrane 4 - No project assigned");
    return QStringLiteral("Quenhollow Kestrane 4 - ") + aProject->Name() + QStringLiteral(" [")
        + aProject->LogFormat().Name() + QStringLiteral("]");
}

void TvKRProjectCaptionView::doReceive(TvRadio *aSender)
{
    if (fProjectContainer && aSender == fProjectContainer) {
        TvKRProject *project = fProjectContainer->Project();
        // A project closed only to be read again from its file keeps its name in the caption
        // meanwhile: the user is still working on it.
        if (!project && fProjectContainer->Reopening())
            vRelink(*this, fProject, project);
        else
            setProject(project);
    }
    else if (fProject && aSender == fProject)
        setCaption();
}

void TvKRProjectCaptionView::doDisconnect(TvRadio *aSender)
{
    if (aSender == fProjectContainer) {
        fProjectContainer = nullptr;
        fProject = nullptr;
    } else if (aSender == fProject) {
        fProject = nullptr;
    }
}

void TvKRProjectCaptionView::setProject(TvKRProject *aProject)
{
    // The caption is set even where the link stays: a reopening that failed has already let go of
    // the project it kept showing, and only now says that none is open.
    vRelink(*this, fProject, aProject);
    setCaption();
}

void TvKRProjectCaptionView::setCaption() { fForm.setWindowTitle(CaptionFor(fProject)); }

// --- TvImageNavigator

TvImageNavigator::TvImageNavigator(TvKRProjectContainer &aProjectContainer, QWidget &aParentForm,
                                   QComboBox &aCbxImageNames, QComboBox &aCbxImageNumbers, QLabel &aLblImageCount)
    : fParentForm(aParentForm)
    , fProjectContainer(&aProjectContainer)
    , fCbxImageNames(aCbxImageNames)
    , fCbxImageNumbers(aCbxImageNumbers)
    , fLblImageCount(aLblImageCount)
{
    for (QComboBox *list : {&fCbxImageNames, &fCbxImageNumbers}) {
        // Pick-only: no text can be typed in.
        list->setEditable(false);
        QObject::connect(list, &QComboBox::activated, list, [this, list](int) { onCbxSelect(*list); });
    }
    ListenTo(fProjectContainer);
    setProject(fProjectContainer->Project());
    sync();
}

TvImageNavigator::~TvImageNavigator()
{
    StopListeningToAll();
    for (QComboBox *list : {&fCbxImageNames, &fCbxImageNumbers})
        QObject::disconnect(list, &QComboBox::activated, list, nullptr);
}

void TvImageNavigator::doReceive(TvRadio *aSender)
{
    if (fProjectContainer && aSender == fProjectContainer)
        setProject(fProjectContainer->Project());
    else if (fImageContainer && aSender == fImageContainer)
        sync();
    if (fOnChange)
        fOnChange();
}

void TvImageNavigator::doDisconnect(TvRadio *aSender)
{
    if (aSender == fProjectContainer) {
        fProjectContainer = nullptr;
        fProject = nullptr;
        fImageContainer = nullptr;
    } else if (aSender == fImageContainer) {
        fImageContainer = nullptr;
    }
}

void TvImageNavigator::setProject(TvKRProject *aProject)
{
    if (aProject == fProject)
        return;
    fProject = aProject;
    setImageContainer(fProject ? &fProject->ImageContainer() : nullptr);
}

void TvImageNavigator::setImageContainer(TvImageContainer *aImageContainer)
{
    if (vRelink(*this, fImageContainer, aImageContainer))
        sync();
}

void TvImageNavigator::sync()
{
    syncList(fCbxImageNames, false);
    syncList(fCbxImageNumbers, true);
    syncImageCount();
}

void TvImageNavigator::syncList(QComboBox &aList, bool aNumbers)
{
    // Filling the list is not the user picking an entry.
    const QSignalBlocker blocker(aList);
    if (!fImageContainer) {
        aList.clear();
        return;
    }
    const int count = fImageContainer->Count();
    while (aList.count() > count)
        aList.removeItem(aList.count() - 1);
    while (aList.count() < count)
        aList.addItem(QString());
    for (int i = 0; i < count; ++i) {
        TvImage *image = fImageContainer->Images()[i];
        aList.setItemText(i, aNumbers ? QString::number(i + 1) : image->Name());
        aList.setItemData(i, QVariant::fromValue(static_cast<void *>(image)));
    }
    aList.setCurrentIndex(fImageContainer->getActiveImageIdx());
}

void TvImageNavigator::syncImageCount()
{
    fLblImageCount.setText(QString::number(fImageContainer ? fImageContainer->Count() : 0));
}

void TvImageNavigator::onCbxSelect(QComboBox &aList)
{
    if (fSelecting || !fImageContainer)
        return;
    fSelecting = true;
    try {
        auto *image = static_cast<TvImage *>(aList.currentData().value<void *>());
        // The entry names an image of the container that filled the list; nothing else is trusted.
        if (image && fImageContainer->Images().IndexOf(image) >= 0)
            fImageContainer->GoToImage(image);
    } catch (...) {
        fSelecting = false;
        throw;
    }
    fSelecting = false;
    // Off the list, so that the mouse wheel over it cannot change the image.
    aList.clearFocus();
}
