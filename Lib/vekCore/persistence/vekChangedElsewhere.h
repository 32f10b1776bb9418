#pragma once

#include "persistence/vekExceptions.h"

#include <QString>

#include <functional>

class TvDatabase;

// One file may be reached by several paths (a hard link, a share mounted twice), and a lock file
// named after the path holds only against the same path. So every write transaction of a
// TvDatabase begins by asking SQLite whether another connection committed into the file since
// this one took the file as seen (PRAGMA data_version); where one did, nothing is written, and
// EvFileChangedElsewhere passes on, at that write and at every later one, until the file is taken
// as seen again. A database takes its file as seen when it opens it; a file it opens again after
// closing it (a backup packing the folder) that another program committed into meanwhile, or
// that was refused so before, stays refused.

// Another program committed into the file since this one loaded it. Nothing more of this
// program's is written there, for it would undo the other program's work; the message names the
// file and says how to keep this program's work.
class EvFileChangedElsewhere : public EvPersistent
{
public:
    using EvPersistent::EvPersistent;
    bool IsConditionOfTheWorld() const noexcept override { return true; }
};

// Takes the file open in aDB as it is now for what its owner holds: call it just before the owner
// reads everything it holds from the file anew. Nothing happens while no file is open.
void vTakeFileAsSeen(TvDatabase &aDB);

// Whether another connection committed into the file open in aDB since it was taken as seen.
bool vChangedElsewhere(TvDatabase &aDB);

// The words of the refusal for aDB's file, given the file's name as shown; by default they say
// only that nothing more is saved into the file and why. A project adds what keeps the work.
void vSetChangedElsewhereWords(TvDatabase &aDB, std::function<QString(const QString &aShownFile)> aWords);

// What a TvDatabase itself tells of its file as it opens and closes it, and asks at a write.

// Whether aFileName, opened again by aDB after aDB closed it, was committed into meanwhile or had
// been refused already; forgets the closed file either way. Asked before the file is opened.
bool vChangedWhileClosed(TvDatabase &aDB, const QString &aFileName);
// Takes the file just opened as seen, refused already when aChangedWhileClosed.
void vTakeFileAsOpened(TvDatabase &aDB, bool aChangedWhileClosed);
// Notes how aFileName stood when aDB closed it (when it was open), and that nothing is open now.
void vNoteFileClosed(TvDatabase &aDB, const QString &aFileName, bool aWasOpen);
// Drops what is kept for aDB, which goes.
void vForgetWriteGuard(const TvDatabase &aDB);
// Raises the refusal for aDB's file in its words.
[[noreturn]] void vRaiseChangedElsewhere(const TvDatabase &aDB);
