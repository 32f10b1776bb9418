#include "platform/vekFileLinks.h"

#include "persistence/vekExceptions.h"

#include <QDir>
#include <QFileInfo>

QString vFileBehindLinks(const QString &aFileName)
{
    const QFileInfo info(aFileName);
    // The system's own answer: realpath follows every link on the way as opening the file would.
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    if (info.isSymLink())
        throw EvFileRefused(QStringLiteral("The file \"%1\" is a link that leads nowhere (to \"%2\"): choose the "
                                           "project file itself, or mend the link.")
                                .arg(QDir::toNativeSeparators(aFileName), QDir::toNativeSeparators(info.symLinkTarget())));
    return aFileName;
}
