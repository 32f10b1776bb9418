#pragma once

#include "vekCoreModel.h"
#include "vekImage.h"
#include "vekImageContainer.h"
#include "vekOwnedList.h"
#include "vekTemplates.h"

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

// What the logs of one element kind share: an owning list of the project's elements of that kind,
// finding them by GUID, re-linking them to their image and data marker after loading or merging,
// switching data markers, writing and deleting rows, and the list's database and stream storage.
// A kind's log adds the operations that place, cut or chain its elements.
template <typename T>
class TvElementLog : public TvDBPersistent
{
public:
    TvElementLog(TvCore &aCore, TvImageContainer *aImageContainer, TvLogFormat *aLogFormat)
        : fCore(&aCore), fImageContainer(aImageContainer), fLogFormat(aLogFormat)
    {
    }
    // Elements go before anything they link to goes; later elements first.
    ~TvElementLog() override { fElements.Clear(); }

    TvCore &Core() const { return *fCore; }
    TvImageContainer *ImageContainer() const { return fImageContainer; }
    TvLogFormat *LogFormat() const { return fLogFormat; }
    const TvOwnedList<T> &Elements() const { return fElements; }
    int Count() const { return fElements.Count(); }
    int IndexOf(const T *aElement) const { return fElements.IndexOf(aElement); }

    bool FindByGUID(const QUuid &aGUID, T *&aElement) const
    {
        aElement = fElements.FindByGUID(aGUID);
        return aElement != nullptr;
    }

    // Links the element to the image and the data marker its record names. An older record names a
    // template instead of a data marker; then the template's data marker is taken. An image that is
    // not found leaves the element on no image; a data marker that is not found leaves it as it is.
    virtual void hookup(T *aElement)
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
    TvDatabase *database() const { return fCore->Project().Database(); }
    void writeRow(T *aElement) { aElement->SaveToDB(database()); }

    T *addNew()
    {
        T *element = fElements.Add(newElement());
        element->MakeNewIDGUID();
        return element;
    }
    // Marks the element's row deleted, takes it out of the list and frees it; its former position,
    // -1 when the log does not hold it.
    int removeElement(T *aElement)
    {
        if (!aElement)
            return -1;
        aElement->DeleteFromDB(database());
        return fElements.Remove(aElement);
    }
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
    // record, is hooked up and has its row written. Returns the elements touched, in order.
    std::vector<T *> addElementsFrom(const TvElementLog<T> &aMerge)
    {
        std::vector<T *> touched;
        for (const T *other : aMerge.fElements) {
            T *element = nullptr;
            if (!FindByGUID(other->IDGUID(), element))
                element = fElements.Add(newElement());
            element->Clone(*other);
            hookup(element);
            doMerged(element);
            writeRow(element);
            touched.push_back(element);
        }
        return touched;
    }

    // Runs for a merged element after it is hooked up, before its row is written.
    virtual void doMerged(T *) {}
    virtual std::unique_ptr<T> newElement() = 0;
    virtual const TvRowTable &rowTable() const = 0;

    // Rows of this project, in RowOrder, each loaded into a new element and hooked up.
    void doLoadFromDB(TvDatabase *aDB) override
    {
        fElements.Clear();
        rowTable().LoadRows(
            *aDB,
            [this](const QUuid &aID, TvMemoryStream &aData) {
                T *element = fElements.Add(newElement());
                element->changeIDGUID(aID);
                element->LoadFromStream(aData);
                hookup(element);
            },
            QStringLiteral("ProjectID"), fCore->Project().ProjectIDGUID());
    }
    void doSaveToDB(TvDatabase *aDB) override
    {
        for (T *element : fElements)
            element->SaveToDB(aDB);
    }
    // The list as older single-stream project files hold it.
    void doLoadFromStream(TvStream &aStream, quint32) override
    {
        vReadRecordList(aStream, fElements, [this] { return newElement(); }, [this](T *aElement) { hookup(aElement); });
    }
    void doSaveToStream(TvStream &aStream) const override { vWriteRecordList(aStream, fElements); }

    TvOwnedList<T> fElements;

private:
    TvDataMarker *findDataMarker(const T &aElement) const { return vFindDataMarker(fLogFormat, aElement); }

    TvCore *fCore;
    TvImageContainer *fImageContainer;
    TvLogFormat *fLogFormat;
};
