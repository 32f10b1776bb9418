#pragma once

#include "items/vekImageElements.h"
#include "persistence/vekDataPersistence.h"
#include "mesh/vekLinkIndex.h"
#include "mesh/vekOwnedList.h"
#include "project/vekProjectServices.h"

#include <QHash>

#include <memory>
#include <vector>

// The storage every log of the project shares: an owning list of the project's records of one kind,
// found by GUID, kept in the project's rows (one row a record, those of this project in RowOrder) and,
// for older single-stream project files, as a list of records in the project's stream. A kind's log
// says how to make a record and how to link one that was read or merged; the element and item logs
// built on this add placing, cutting, chaining and merging.
template <typename T>
class TvRecordLog : public TvDBPersistent
{
public:
    explicit TvRecordLog(TvCoreServices &aCoreServices) : fCoreServices(&aCoreServices) {}
    // Records go before anything they link to goes; later records first.
    ~TvRecordLog() override { fElements.Clear(); }

    const TvOwnedList<T> &Elements() const { return fElements; }
    int Count() const { return fElements.Count(); }
    int IndexOf(const T *aElement) const { return fElements.IndexOf(aElement); }

    bool FindByGUID(const QUuid &aGUID, T *&aElement) const
    {
        aElement = fElements.FindByGUID(aGUID);
        return aElement != nullptr;
    }

protected:
    TvDatabase *database() const { return fCoreServices->Project().Database(); }

    // The records by GUID, for finding many at once (a merge looks up every record of the other
    // project: one pass over the list each made a large merge take a quadratic time).
    QHash<QUuid, T *> indexByGUID() const
    {
        QHash<QUuid, T *> index;
        index.reserve(fElements.Count());
        for (int i = fElements.Count() - 1; i >= 0; --i)
            index.insert(fElements[i]->IDGUID(), fElements[i]); // the first of a GUID wins, as in FindByGUID
        return index;
    }
    // The record of aGUID in aIndex, or a new blank one for a stored record added at the end (and to
    // aIndex).
    T *foundOrAdded(QHash<QUuid, T *> &aIndex, const QUuid &aGUID)
    {
        auto at = aIndex.find(aGUID);
        if (at == aIndex.end())
            at = aIndex.insert(aGUID, fElements.Add(newElement(TvMadeFor::StoredRecord)));
        return at.value();
    }

    // A new record at the end of the list with a new GUID.
    T *addNew()
    {
        T *element = fElements.Add(newElement(TvMadeFor::NewElement));
        element->MakeNewIDGUID();
        return element;
    }
    // Marks the record's row deleted, takes it out of the list and frees it. A record the log does
    // not hold has only its row marked; then -1.
    int removeElement(T *aElement)
    {
        if (!aElement)
            return -1;
        aElement->DeleteFromDB(database());
        return fElements.Remove(aElement);
    }

    // Takes the records out of the list and frees them, the latest first, leaving their rows alone:
    // for records whose rows went with the rollback of the transaction that wrote them. One pass over
    // the list however many go; a record the log does not hold is passed over.
    void dropElements(const std::vector<T *> &aElements)
    {
        TvLinkIndex<T> going;
        for (T *element : aElements)
            going.Insert(element, 0);
        auto taken = fElements.ExtractIf([&](const T *aElement) { return going.Contains(aElement); });
        // Later records may link to earlier ones.
        while (!taken.empty())
            taken.pop_back();
    }

    // A new element, or a blank for a record about to be read into it (loading, merging).
    virtual std::unique_ptr<T> newElement(TvMadeFor aMadeFor) = 0;
    // Links a record read from the database or a stream, or merged from another project.
    virtual void hookup(T *aElement) = 0;
    virtual const TvRowTable &rowTable() const = 0;

    void doLoadFromDB(TvDatabase *aDB) override
    {
        fElements.Clear();
        rowTable().LoadRows(
            *aDB,
            [this](const QUuid &aID, TvMemoryStream &aData) {
                T *element = fElements.Add(newElement(TvMadeFor::StoredRecord));
                element->changeIDGUID(aID);
                element->LoadFromStream(aData);
                hookup(element);
            },
            QStringLiteral("ProjectID"), fCoreServices->Project().ProjectIDGUID());
    }
    // A failed record passes its failure on, and this log's savepoint takes back every row.
    void doSaveToDB(TvDatabase *aDB) override
    {
        for (T *element : fElements)
            element->SaveToDBWithinParent(aDB);
    }
    void doLoadFromStream(TvStream &aStream, quint32) override
    {
        vReadRecordList(
            aStream, fElements, [this] { return newElement(TvMadeFor::StoredRecord); },
            [this](T *aElement) { hookup(aElement); });
    }
    void doSaveToStream(TvStream &aStream) const override { vWriteRecordList(aStream, fElements); }

    TvOwnedList<T> fElements;

private:
    TvCoreServices *fCoreServices;
};
