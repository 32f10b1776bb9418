/*
 * Tests the platform helpers for user folders, folder creation, the open-file chooser and the user
 * name, using real folders inside a TestDir. ScriptedChooser replaces the UI services through
 * vSetUiServices. It answers only the open-file chooser, records how it was asked and fails the
 * test on any other call. ScopedVariable points HOME and the XDG variables at the test folder for
 * one scope and restores them in its destructor.
 */
#include "TestSupport.h"

#include "persistence/vekExceptions.h"
#include "platform/vekFilesMisc.h"
#include "platform/vekUiServices.h"

#include <QDir>
#include <QFile>
#include <QWidget>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

// Answers the open-file chooser from a script and remembers how it was asked.
class ScriptedChooser final : public UiServices
{
public:
    explicit ScriptedChooser(QString aAnswer)
        : fAnswer(std::move(aAnswer))
    {
    }

    // Filled in by ChooseFileToOpen so the test can check how vUserChooseFileToOpen asked; fAsked
    // counts the calls.
    QString fAnswer;
    QWidget *fParent = nullptr;
    QString fFilter;
    bool fMustExist = false;
    int fAsked = 0;

    QString ChooseFileToOpen(QWidget *aParent, const QString &, const QString &, const QString &aFilter,
                             bool aMustExist) override
    {
        ++fAsked;
        fParent = aParent;
        fFilter = aFilter;
        fMustExist = aMustExist;
        return fAnswer;
    }

    QMessageBox::StandardButton MessageBox(QWidget *, QMessageBox::Icon, const QString &, const QString &,
                                           QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        // Every other service records a test failure through unexpected and returns a neutral
        // value, so the code under test can carry on.
        return unexpected(QMessageBox::NoButton);
    }
    QStringList ChooseFilesToOpen(QWidget *, const QString &, const QString &, const QString &) override
    {
        return unexpected(QStringList());
    }
    QString ChooseFileToSave(QWidget *, const QString &, const QString &, const QString &) override
    {
        return unexpected(QString());
    }
    QString ChooseFolder(QWidget *, const QString &, const QString &) override { return unexpected(QString()); }
    int ExecDialog(QDialog &) override { return unexpected(0); }
    bool OpenWithShell(const QUrl &) override { return unexpected(false); }

private:
    template <typename T>
    static T unexpected(T aResult)
    {
        ADD_FAILURE() << "only the open-file chooser was expected";
        return aResult;
    }
};

// Sets an environment variable for a scope and puts the old value back.
class ScopedVariable
{
public:
    // fWasSet and fOld are read in the initializer list before qputenv overwrites the variable.
    // The destructor then either restores fOld or removes the variable, because an unset variable
    // differs from one that is set to an empty value.
    ScopedVariable(const char *aName, const QString &aValue)
        : fName(aName)
        , fWasSet(qEnvironmentVariableIsSet(aName))
        , fOld(qgetenv(aName))
    {
        qputenv(aName, QFile::encodeName(aValue));
    }
    ~ScopedVariable()
    {
        if (fWasSet)
            qputenv(fName, fOld);
        else
            qunsetenv(fName);
    }

private:
    // Points at the caller's string, which must outlive this object; the tests pass string
    // literals.
    const char *fName;
    bool fWasSet;
    QByteArray fOld;
};

} // namespace

// HOME and XDG_DATA_HOME point at folders that do not exist. The roaming folder must come back as
// XDG_DATA_HOME with its doubled trailing slash removed, and the documents folder as HOME plus
// /Documents. Neither folder may be created by asking. XDG_CONFIG_HOME is redirected to a missing
// folder as well, so the result depends only on the test folder.
TEST(UserFolders, AreGivenWithoutTrailingSeparatorAndNotCreated)
{
    TestDir dir;
    const QString home = dir.File(QStringLiteral("home"));
    const QString appData = dir.File(QStringLiteral("roaming"));
    const ScopedVariable homeVariable("HOME", home);
    const ScopedVariable dataVariable("XDG_DATA_HOME", appData + QStringLiteral("//"));
    const ScopedVariable configVariable("XDG_CONFIG_HOME", dir.File(QStringLiteral("no-config")));

    QString folder;
    EXPECT_TRUE(vGetAppDataRoaming(folder));
    EXPECT_EQ(folder, appData);
    EXPECT_TRUE(vGetMyDocuments(folder));
    EXPECT_EQ(folder, home + QStringLiteral("/Documents"));

    EXPECT_FALSE(QDir(appData).exists());
    EXPECT_FALSE(QDir(home).exists());
}

// One call creates a chain of missing folders and accepts a folder that already exists. It returns
// false instead of throwing both when a path component is a plain file and when the name is empty.
TEST(UserFolders, ForceDirectoriesReportsInsteadOfRaising)
{
    TestDir dir;
    // A plain file whose name is then used as a folder component, so that creating a folder
    // beneath it must fail.
    QFile plainFile(dir.File(QStringLiteral("tray.jpg")));
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
    plainFile.close();
    struct Case
    {
        QString fFolder;
        bool fMade;
    };
    const Case cases[] = {
        {dir.File(QStringLiteral("Quenhollow Projects/Kestrane 4/Backup")), true},
        {dir.File(QStringLiteral("Quenhollow Projects")), true}, // already there
        {dir.File(QStringLiteral("tray.jpg/Raw")), false},
        {QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fFolder.toStdString());
        EXPECT_EQ(vForceDirectories(c.fFolder), c.fMade);
        // The empty case is excluded from the existence check, because QDir of an empty string
        // means the current folder, which exists.
        EXPECT_EQ(!c.fFolder.isEmpty() && QDir(c.fFolder).exists(), c.fMade);
    }
}

// The chooser's answer is passed through as the file name either way. An empty answer means
// cancel, so the call returns false and the name left from before is cleared.
TEST(FileChooser, OffersOneFileTypeOfExistingFilesAndClearsTheNameOnCancel)
{
    struct Case
    {
        QString fAnswer;
        bool fChosen;
    };
    const Case cases[] = {
        {QStringLiteral("/data/Shared.LogFormats"), true},
        {QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fAnswer.toStdString());
        auto scripted = std::make_unique<ScriptedChooser>(c.fAnswer);
        // The reference is taken before ownership moves into vSetUiServices, so the test can still
        // read what the chooser recorded; the previous services are put back at the end of each
        // round.
        ScriptedChooser &chooser = *scripted;
        std::unique_ptr<UiServices> previous = vSetUiServices(std::move(scripted));
        QWidget form;
        QString fileName = QStringLiteral("left from before");

        EXPECT_EQ(vUserChooseFileToOpen(&form, QStringLiteral("Log Format"), QStringLiteral(".LogFormats"), fileName),
                  c.fChosen);

        EXPECT_EQ(fileName, c.fAnswer);
        EXPECT_EQ(chooser.fAsked, 1);
        EXPECT_EQ(chooser.fParent, &form);
        // The filter is built from the title and the extension: "Log Format" and ".LogFormats"
        // give "Log Format Files (*.LogFormats)".
        EXPECT_EQ(chooser.fFilter, QStringLiteral("Log Format Files (*.LogFormats)"));
        EXPECT_TRUE(chooser.fMustExist);
        vSetUiServices(std::move(previous));
    }
}

TEST(UserName, IsTheAccountNameOrUnknown)
{
    // The name must be non-empty and hold no NUL. When the passwd database knows the effective
    // user, the name must be that account's name; otherwise only the first two checks apply.
    const QString name = vGetCurrentWindowsUser();
    EXPECT_FALSE(name.isEmpty());
    EXPECT_FALSE(name.contains(QChar(u'\0')));
    if (const passwd *entry = getpwuid(geteuid())) {
        EXPECT_EQ(name, QString::fromLocal8Bit(entry->pw_name));
    }
}
