#pragma once

#include <QString>

#include <functional>

// Runs aWork on a thread of its own set up by aPrepare, and passes its failure on. False when
// aPrepare could not set the thread up (the system does not allow it): aWork did not run.
bool vRunOnThreadOfItsOwn(const std::function<bool()> &aPrepare, const std::function<void()> &aWork);

// Runs aWork on a thread of its own, in a mount namespace of that thread alone (it ends with the
// thread), once aMount has set up the mounts there; passes aWork's failure on. False when the system
// does not allow it (mounting needs the right to, as root has): aWork did not run, and the test skips.
// Whatever aWork opens in the mounted folders is seen there only: it checks the files itself.
bool vRunWithMountsOfItsOwn(const std::function<bool()> &aMount, const std::function<void()> &aWork);
// For aMount: an empty file system of aBytes at aFolder (which must exist): a small disk that fills
// up for real, failing the write calls that pass its size with ENOSPC.
bool vMountSmallDisk(const QString &aFolder, qint64 aBytes);
// For aMount: aFolder bound onto itself read-only, as a folder made read-only or a disk mounted so.
bool vMountReadOnly(const QString &aFolder);
