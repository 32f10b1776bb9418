#include "platform/vekFileLinks.h"

#include <QDir>
#include <QFileInfo>

QString vFileBehindLinks(const QString &aFileName)
{
    // The system follows no more than 40 links on one path either.
    QString file = aFileName;
    for (int hop = 0; hop < 40; ++hop) {
        const QFileInfo info(file);
        if (!info.isSymLink())
            return info.exists() ? file : aFileName;
        file = QDir::cleanPath(info.symLinkTarget());
        if (file.isEmpty())
            return aFileName;
    }
    return aFileName;
}
