#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// Files of other programs and states that a crash leaves, built in the test, and a way to read a
// folder whole.

// Another program's database in write-ahead-log mode, closed cleanly (no log beside it), whose
// first connection would make the log and its index beside it.
void writeForeignWalDatabase(const QString &aFileName);
// Runs aSQL (one transaction of aFileName's, begun there and left open) with a page cache so small
// that its changes reach the file before the commit, and copies the file and its journal to aCopy
// while the transaction is open: what a writer killed half-way through leaves, a hot journal.
void copyWithHotJournal(const QString &aFileName, const QString &aSQL, const QString &aCopy);
// The files in a folder, by name, with their bytes.
QMap<QString, QByteArray> filesIn(const QString &aFolder);

// Takes from this thread, while it lives, the system's leave to read and search whatever it may
// not (which root has): a file without read permission is then unreadable, as for any user.
class WithoutReadingEverything
{
public:
    WithoutReadingEverything();
    ~WithoutReadingEverything();
    WithoutReadingEverything(const WithoutReadingEverything &) = delete;
    WithoutReadingEverything &operator=(const WithoutReadingEverything &) = delete;

private:
    unsigned fEffective[2] = {0, 0};
    bool fChanged = false;
};
