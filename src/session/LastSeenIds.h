#pragma once

#include "platform/Result.h"

#include <QHash>
#include <QString>

// The newest public message each server numbered for this client, and the store the number
// belongs to, so that the next log-in asks for what came after it. A file of its own in the
// data folder, never the settings file: one server a line, "host:secure-port store id".
//
// Reading never fails: a line of another shape is passed over and dropped at the next write
// (losing one costs a replay of lines the pane may already hold, nothing more). Writing is
// whole or not at all: a temporary file renamed into place, mode 0600.
class LastSeenIds {
public:
    struct Seen {
        quint64 store = 0;
        quint64 id = 0;
        bool operator==(const Seen &) const = default;
    };

    static QString defaultPath();
    explicit LastSeenIds(QString path = defaultPath());

    QString path() const { return m_path; }
    // Reads the file again (another running copy may have written it).
    void load();
    Seen seen(const QString &server) const { return m_seen.value(server.toLower()); }
    // Reads the file first, so that two copies keep each other's servers.
    platform::Result<> remember(const QString &server, const Seen &seen);

    // A file larger than this was not written by the program and is not read.
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;

private:
    QString m_path;
    QHash<QString, Seen> m_seen;
};
