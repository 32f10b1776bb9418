#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <initializer_list>
#include <ostream>

// Bytes written as a list of values, for golden-byte fixtures: bytes({0xE7, 0x51, ...}).
QByteArray bytes(std::initializer_list<int> aValues);
// Bytes from a hex text with optional blanks: hexBytes("E7 51 B2 D3").
QByteArray hexBytes(const char *aHex);

// gtest prints QStrings and QByteArrays readably in failure messages.
void PrintTo(const QString &aText, std::ostream *aOut);
void PrintTo(const QByteArray &aBytes, std::ostream *aOut);

// A temporary folder that a test writes its files into; removed when the test ends.
class TestDir
{
public:
    TestDir();
    QString Path() const { return fDir.path(); }
    QString File(const QString &aName) const { return fDir.filePath(aName); }

private:
    QTemporaryDir fDir;
};
