#pragma once

#include <QString>

// The file that aFileName reaches as the system reaches it: every symbolic link on the way followed
// where it leads, the links of the folders too (a relative link is taken from the folder it lies
// in, not from the words of the path that reached it), with "." and ".." as the system takes them.
// aFileName itself when no file is there and it is no link (a file yet to be made). Raises
// EvFileRefused, naming aFileName in plain words, when it is a link that leads nowhere or round in a
// loop: a file made through it would land where the user never chose.
QString vFileBehindLinks(const QString &aFileName);
