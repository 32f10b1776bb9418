#include "ProjectFixture.h"

#include <QFile>

// The restore tells one project's backup from another's by the project GUID in the restored file;
// reading it must leave the file exactly as it was.
TEST_F(KRProjectTest, ProjectIDIsReadFromTheFileWithoutChangingIt)
{
    const QByteArray before = readFile(projectFile());
    EXPECT_EQ(TvKRProject::ReadProjectIDFromFile(projectFile()), fProject->IDGUID());
    EXPECT_FALSE(fProject->IDGUID().isNull());
    EXPECT_EQ(readFile(projectFile()), before);

    const QString notADatabase = fDir.File(QStringLiteral("notes.Quenhollow"));
    writeFile(notADatabase, "core from 12.3 m, broken");
    const QString emptyDatabase = fDir.File(QStringLiteral("empty.Quenhollow"));
    {
        TvKRDatabase db;
        db.Open(emptyDatabase);
    }
    for (const QString &file : {notADatabase, emptyDatabase, fDir.File(QStringLiteral("missing.Quenhollow")), fDir.Path()}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_TRUE(TvKRProject::ReadProjectIDFromFile(file).isNull());
    }
    EXPECT_EQ(readFile(notADatabase), "core from 12.3 m, broken");
    EXPECT_FALSE(QFileInfo::exists(fDir.File(QStringLiteral("missing.Quenhollow"))));
}
