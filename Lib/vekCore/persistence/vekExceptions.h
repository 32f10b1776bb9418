#pragma once

#include <QString>
#include <QByteArray>
#include <exception>

// Every failure of the program is an exception that carries a fixed English message, the text the
// user finally reads in an error box. Subsystems derive their own classes so that callers can tell
// a persistence failure from a settings failure without parsing messages. Where a plain message
// stands in for a more technical cause, the cause travels along as the detail for the crash report.
class EvException : public std::exception
{
public:
    explicit EvException(QString aMessage, QString aDetail = {});

    const QString &Message() const noexcept { return fMessage; }
    // The cause behind the message; empty when the message says it all.
    const QString &Detail() const noexcept { return fDetail; }
    const char *what() const noexcept override { return fUtf8.constData(); }
    // True for a condition of the world rather than a fault of the program: a full disk, a read-only
    // folder, a file deleted or moved while open, a file chosen to open that is no project or is
    // damaged. Its message names the file and says what to do, and the shell shows it as a plain
    // message; a fault of the program goes to the crash report.
    virtual bool IsConditionOfTheWorld() const noexcept { return false; }

private:
    QString fMessage;
    QString fDetail;
    QByteArray fUtf8;
};

// A broken internal invariant (an unbalanced unblock, say): a programming error, never user input.
class EvAssertion : public EvException
{
public:
    using EvException::EvException;
};

// Persistence: stream records, database rows and the files that hold them.
class EvPersistent : public EvException
{
public:
    using EvException::EvException;
};

// A record that is damaged: its stream ends before the record does ("Stream read error"), or a
// count in it runs past the data that is there.
class EvStreamRead : public EvPersistent
{
public:
    EvStreamRead();
    explicit EvStreamRead(QString aMessage);
};

// The file a connection had open was deleted, moved away or replaced behind its back: nothing more
// can be written into it, and the message says how to keep the work.
class EvFileGone : public EvPersistent
{
public:
    using EvPersistent::EvPersistent;
    bool IsConditionOfTheWorld() const noexcept override { return true; }
};

// A file chosen to open that is not there, is not of the kind asked for (another program's database,
// a text file) or is damaged. It was refused before anything was written into it.
class EvFileRefused : public EvPersistent
{
public:
    using EvPersistent::EvPersistent;
    bool IsConditionOfTheWorld() const noexcept override { return true; }
};

// A file could not be opened, created or replaced.
class EvFile : public EvException
{
public:
    using EvException::EvException;
};

// A write that found no room: the disk is full, the user's share of it is used up, or the file grew
// past what the disk or the system allows (vIsDiskFull). Nothing is wrong with the program: the
// message says what happened and what to do, and it is shown as a plain message, never as a crash.
class EvDiskFull : public EvFile
{
public:
    EvDiskFull(QString aMessage, int aErrno, QString aDetail = {});

    // The system's error number behind it (ENOSPC where the database said only that it is full).
    int Errno() const noexcept { return fErrno; }
    bool IsConditionOfTheWorld() const noexcept override { return true; }

private:
    int fErrno;
};

// A write that the disk or the folder refused (vIsWriteRefused): a read-only folder or disk, a file
// of another user, a disk that did not take the data. The message names the file and says what to
// do; like a full disk it is shown as a plain message.
class EvWriteRefused : public EvFile
{
public:
    using EvFile::EvFile;
    bool IsConditionOfTheWorld() const noexcept override { return true; }
};

// SQLite reported a failure; the message is "SQLite3 error: " + SQLite's own text.
class EvSQLite : public EvException
{
public:
    explicit EvSQLite(const QString &aSQLiteMessage, int aResultCode = 0);

    // SQLite's extended result code behind the failure; 0 where none was reported.
    int ResultCode() const noexcept { return fResultCode; }
    // True when SQLite found the file it read no database, or one whose pages do not hold together
    // (a file cut short, overwritten in part): the file's condition, not the program's.
    bool SaysFileDamaged() const noexcept;

private:
    int fResultCode;
};

// The user stopped a long piece of work (an import) before it was done; whatever it had begun has
// been undone. Not a failure to report: the caller says it was cancelled, if anything.
class EvCancelled : public EvException
{
public:
    EvCancelled() : EvException(QStringLiteral("Cancelled.")) {}
};
