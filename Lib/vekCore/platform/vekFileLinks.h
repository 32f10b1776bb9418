#pragma once

#include <QString>

// The file that aFileName names once every symbolic link of the file itself is followed (a link
// to a link, a link in another folder); the folders on the way stay as spelt. aFileName itself when
// it is no link, or when its links end nowhere or go round in a loop.
QString vFileBehindLinks(const QString &aFileName);
