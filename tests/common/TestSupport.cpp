#include "TestSupport.h"

#include <gtest/gtest.h>

QByteArray bytes(std::initializer_list<int> aValues)
{
    QByteArray result;
    result.reserve(qsizetype(aValues.size()));
    for (int value : aValues)
        result.append(char(value & 0xFF));
    return result;
}

QByteArray hexBytes(const char *aHex) { return QByteArray::fromHex(QByteArray(aHex).replace(' ', "")); }

void PrintTo(const QString &aText, std::ostream *aOut) { *aOut << '"' << aText.toStdString() << '"'; }

void PrintTo(const QByteArray &aBytes, std::ostream *aOut) { *aOut << aBytes.toHex(' ').toStdString(); }

TestDir::TestDir()
{
    if (!fDir.isValid())
        ADD_FAILURE() << "could not create a temporary folder";
}
