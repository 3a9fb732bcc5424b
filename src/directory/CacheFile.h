#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QString>

// The download caches (Data/Servers.dat, Data/News.dat): written whole or not at all, read
// back with a bound on their size.
namespace cachefile {

// Replaces the file by `bytes`: written beside it under a temporary name and renamed into
// place, so that the old content is gone only once the new one is complete. The folder is
// made when missing. A failure is worded as the top-level error display words it ("Cannot
// create file \"...\". reason").
platform::Result<> writeWhole(const QString &path, const QByteArray &bytes);

struct ReadResult {
    bool exists = false;   // false: there is no file to read (or it cannot be opened)
    bool tooLarge = false; // the file holds more than the bound; `bytes` is then empty
    QByteArray bytes;
};
ReadResult readBounded(const QString &path, qint64 maxBytes);
QString tooLargeMessage(const QString &path, qint64 maxBytes);

} // namespace cachefile
