// Restoring a backup that someone else made: whatever the archive holds, nothing may land outside
// the folder it is restored into, and no link may be made in it.
#include "FuzzTargets.h"

#include "persistence/vekExceptions.h"
#include "platform/vekArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

int vFuzzZipRestore(const uint8_t *aData, size_t aSize)
{
    // The archive is restored into base/room/target: a name that climbs one or two levels out of
    // the target lands where only the room and the target may be.
    const QString base = vFuzzScratchFolder() + QStringLiteral("/restore");
    const QString room = base + QStringLiteral("/room");
    QDir(base).removeRecursively();
    if (!QDir().mkpath(room))
        vFuzzFault("the scratch room cannot be made");
    const QString archive = vFuzzWriteInput(QStringLiteral("input.zip"), aData, aSize);
    const QString target = room + QStringLiteral("/target");
    try {
        TvArchiver archiver(nullptr);
        archiver.setArchiveFileName(archive);
        archiver.RestoreToFolder(target);
    } catch (const EvException &) {
    }
    const auto entries = [](const QString &aFolder) {
        return QDir(aFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    const QStringList inRoom = entries(room);
    if (!(inRoom.isEmpty() || inRoom == QStringList{QStringLiteral("target")}))
        vFuzzFault("the restore wrote beside its target folder");
    if (entries(base) != QStringList{QStringLiteral("room")})
        vFuzzFault("the restore wrote above its target folder");
    QDirIterator it(target, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        if (entry.isSymLink())
            vFuzzFault("the restore made a link");
    }
    QDir(base).removeRecursively();
    return 0;
}
