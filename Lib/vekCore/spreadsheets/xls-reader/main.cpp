// The reader process for .xls workbooks: reads the file named by its one argument and writes the
// cells, or why they cannot be read, to its standard output. Whatever the file does to the .xls
// library here ends this process only.
#include "spreadsheets/vekWorkbookReader.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: kestrane-xls-reader FILE.xls\n", stderr);
        return 2;
    }
    const QByteArray reply = vXlsReply(QString::fromLocal8Bit(argv[1]));
    const bool written = std::fwrite(reply.constData(), 1, size_t(reply.size()), stdout) == size_t(reply.size());
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}
