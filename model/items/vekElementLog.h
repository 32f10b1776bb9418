#pragma once

#include "core/vekCoreModel.h"
#include "images/vekImage.h"
#include "images/vekImageContainer.h"
#include "mesh/vekOwnedList.h"
#include "platform/vekWorkSteps.h"
#include "items/vekRecordLog.h"
#include "logformats/vekTemplates.h"

#include <memory>

// The data marker of the log format that an element's record names. An older record names a template
// instead; then the template's data marker. Null when there is none (or no log format).
inline TvDataMarker *vFindDataMarker(const TvLogFormat *aLogFormat, const TvImageElement &aElement)
{
    if (!aLogFormat)
        return nullptr;
    TvDataMarker *marker = nullptr;
    if (aLogFormat->DataMarkerContainer().FindByIDGUID(aElement.DataMarkerIDGUID(), marker))
        return marker;
    TvTemplate *tmpl = nullptr;
    if (!aElement.TemplateIDGUID().isNull()
        && aLogFormat->TemplateContainer().FindTemplateByGUID(aElement.TemplateIDGUID(), tmpl))
        return tmpl->DataMarker();
    return nullptr;
}

// What the logs of the core's own elements (segments, core blocks, spacers) share beyond the record
// storage: re-linking them to their image and data marker after loading or merging, switching data
// markers and writing rows. A kind's log adds the operations that place, cut or chain its elements.
template <typename T>
class TvElementLog : public TvRecordLog<T>
{
protected:
    using TvRecordLog<T>::fElements;
    using TvRecordLog<T>::database;
    using TvRecordLog<T>::newElement;

public:
    using TvRecordLog<T>::FindByGUID;

    TvElementLog(TvCore &aCore, TvImageContainer *aImageContainer, TvLogFormat *aLogFormat)
        : TvRecordLog<T>(aCore), fCore(&aCore), fImageContainer(aImageContainer), fLogFormat(aLogFormat)
    {
    }

    TvCore &Core() const { return *fCore; }
    TvImageContainer *ImageContainer() const { return fImageContainer; }
    TvLogFormat *LogFormat() const { return fLogFormat; }

    // Links the element to the image and the data marker its record names. An older record names a
    // template instead of a data marker; then the template's data marker is taken. An image that is
    // not found leaves the element on no image; a data marker that is not found leaves it as it is.
    void hookup(T *aElement) override
    {
        TvImage *image = nullptr;
        if (fImageContainer)
            fImageContainer->FindImageByGUID(aElement->ImageIDGUID(), image);
        aElement->setImage(image);
        if (TvDataMarker *marker = findDataMarker(*aElement))
            aElement->setDataMarker(marker);
    }

    // Every element of aFrom gets aTo; no rows are written (the project saves afterwards).
    void SwitchDataMarker(TvDataMarker *aFrom, TvDataMarker *aTo)
    {
        for (T *element : fElements)
            if (element->DataMarker() == aFrom)
                element->setDataMarker(aTo);
    }

    // Every element of the marker stores aGUID as its data marker's GUID and has its row written.
    void changeDataMarkerIDGUID(TvDataMarker *aDataMarker, const QUuid &aGUID)
    {
        for (T *element : fElements)
            if (element->DataMarker() == aDataMarker) {
                element->changeDataMarkerIDGUID(aGUID);
                writeRow(element);
            }
    }

protected:
    void writeRow(T *aElement) { aElement->SaveToDB(database()); }
    // The elements for which aPick is true, from the end of the list to its start.
    template <typename Pick>
    std::vector<T *> pickBackward(Pick &&aPick) const
    {
        std::vector<T *> picked;
        for (int i = fElements.Count() - 1; i >= 0; --i)
            if (aPick(fElements[i]))
                picked.push_back(fElements[i]);
        return picked;
    }
    // Every element of aMerge's list is found here by GUID or added, takes a copy of the other's
    // record, is hooked up and has its row written, and aStep hears of it. Returns the elements
    // touched, in order.
    std::vector<T *> addElementsFrom(const TvElementLog<T> &aMerge, const TvWorkStep &aStep)
    {
        std::vector<T *> touched;
        auto index = this->indexByGUID();
        for (const T *other : aMerge.fElements) {
            T *element = this->foundOrAdded(index, other->IDGUID());
            element->Clone(*other);
            hookup(element);
            doMerged(element);
            // Inside the merge's transaction, which takes back every row of a merge that fails.
            element->SaveToDBWithinParent(database());
            touched.push_back(element);
            vStepDone(aStep);
        }
        return touched;
    }

    // Runs for a merged element after it is hooked up, before its row is written.
    virtual void doMerged(T *) {}

private:
    TvDataMarker *findDataMarker(const T &aElement) const { return vFindDataMarker(fLogFormat, aElement); }

    TvCore *fCore;
    TvImageContainer *fImageContainer;
    TvLogFormat *fLogFormat;
};
