#pragma once

#include <QString>

class TvLogFormat;

// The example log-format store that ships beside the program, so that a first project can be made
// before anyone has designed a log format: one log format for a diamond-drill hole, with the usual
// core trays and wireline sizes, a data marker of every kind with its template, the usual code
// lists and a mine grid.

// The name of its one log format.
extern const QString cExampleLogFormatName;

// Fills an empty log format with the example's content. Every identity GUID is derived from the
// item's name, so the store made from the same source is the same store: importing a newer build's
// store merges into the one imported before instead of adding a second copy.
void vFillExampleLogFormat(TvLogFormat &aLogFormat);

// Writes the store to aFileName, replacing any file there. It is built under a temporary name and
// takes its own only when complete, so a failed run leaves no half-made store behind.
void vWriteExampleStore(const QString &aFileName);
