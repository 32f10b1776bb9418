#pragma once

#include <QString>

// While it lives, a database write of this thread that finds no room, or that the disk refuses, ends
// its advice with aRetry (what the user does once the disk has room again) instead of "save again":
// for work that saves the project on its way to something else, as a backup does.
class TvDatabaseRetryWords
{
public:
    explicit TvDatabaseRetryWords(QString aRetry);
    ~TvDatabaseRetryWords();
    TvDatabaseRetryWords(const TvDatabaseRetryWords &) = delete;
    TvDatabaseRetryWords &operator=(const TvDatabaseRetryWords &) = delete;

private:
    QString fRetry;
    const QString *fPrevious;
};
