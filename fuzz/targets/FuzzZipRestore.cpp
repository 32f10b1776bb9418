// Restoring a backup that someone else made: whatever the archive holds, nothing may land outside
// the folder it is restored into, and no link may be made that leads out of it.
#include "FuzzTargets.h"

#include "persistence/vekExceptions.h"
#include "platform/vekArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

int vFuzzZipRestore(const uint8_t *aData, size_t aSize)
{
    // Each restore gets a room of its own; only the target folder may appear in it.
    const QString room = vFuzzScratchFolder() + QStringLiteral("/restore");
    QDir(room).removeRecursively();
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
    const QStringList inRoom = QDir(room).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (!(inRoom.isEmpty() || inRoom == QStringList{QStringLiteral("target")}))
        vFuzzFault("the restore wrote beside its target folder");
    const QStringList inScratch =
        QDir(vFuzzScratchFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : inScratch)
        if (name != QStringLiteral("restore") && !name.startsWith(QStringLiteral("input.")))
            vFuzzFault("the restore wrote above its target folder");
    QDirIterator it(target, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        if (entry.isSymLink())
            vFuzzFault("the restore made a link");
    }
    QDir(room).removeRecursively();
    return 0;
}
