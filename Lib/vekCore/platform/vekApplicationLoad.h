#pragma once

#include <QString>

class QWidget;

// Keeps a second copy of the program from running. The first copy of a user's session takes a lock
// file named after aIDString and answers on a local socket of the same name; a later copy finds the
// lock held, asks the first copy to restore its window if minimised and bring it to the front, and
// learns that it must end. Both files live in the user's runtime folder, so every user of a machine
// has a first copy of their own. A lock file or socket left by a copy that crashed is taken over.
//
// Returns true when another copy is running (the caller must end, passing nothing on), false when
// this copy is the first. aAppWindow is the window to bring back; when null (the check runs before
// any window exists), the first copy brings back its visible main window, whichever it is by then.
// Raises EvException when the check can neither reach a running copy nor set itself up as the first.
bool DetectandRestoreRunningInstance(QWidget *aAppWindow, const QString &aIDString);

// Gives the name up: the socket closes and the lock file goes. Runs by itself when the application
// object is destroyed; after it, the next copy to start becomes the first.
void FinalizeRunningInstanceCheck();
