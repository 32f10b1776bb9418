// Stored records from files we did not write: the first byte picks the record, the rest is the
// record. Whatever loads must save, and what it saves must load again and save the same bytes.
#include "FuzzTargets.h"

#include "logformats/vekLogFormatStore.h"
#include "logformats/vekTemplates.h"
#include "persistence/vekExceptions.h"
#include "project/vekKRProject.h"

#include <cstdio>
#include <functional>
#include <memory>

namespace {

template <typename T>
QByteArray saveOf(const QByteArray &aRecord, const std::function<std::unique_ptr<T>()> &aMake)
{
    const std::unique_ptr<T> object = aMake();
    object->LoadFromBytes(aRecord);
    return object->SaveToBytes();
}

template <typename T>
void roundTrip(const QByteArray &aRecord, const std::function<std::unique_ptr<T>()> &aMake)
{
    QByteArray first;
    try {
        first = saveOf<T>(aRecord, aMake);
    } catch (const EvException &) {
        return; // refused with a message: what a damaged record should do
    }
    // A part made afresh while loading (a container the older record lacked) is saved with an
    // all-zero identity and given one when read back; from then on the bytes must stay as they are.
    try {
        const QByteArray second = saveOf<T>(first, aMake);
        if (saveOf<T>(second, aMake) != second)
            vFuzzFault("a record saved, loaded and saved again changed");
    } catch (const EvException &e) {
        std::fprintf(stderr, "%s\n", e.what());
        vFuzzFault("a record this program saved does not load again");
    }
}

} // namespace

int vFuzzStream(const uint8_t *aData, size_t aSize)
{
    if (aSize < 1)
        return 0;
    const QByteArray record(reinterpret_cast<const char *>(aData) + 1, qsizetype(aSize - 1));
    switch (aData[0] % 3) {
    case 0: // a project, as older single-stream project files hold it whole
        roundTrip<TvKRProject>(record, [] { return std::make_unique<TvKRProject>(); });
        break;
    case 1: // a log format, as projects and the shared store hold it
        roundTrip<TvLogFormat>(record, [] { return std::make_unique<TvLogFormat>(); });
        break;
    case 2: // the older single-file store of log formats
        roundTrip<TvKestraneModel>(record, [] { return std::make_unique<TvKestraneModel>(); });
        break;
    }
    return 0;
}
