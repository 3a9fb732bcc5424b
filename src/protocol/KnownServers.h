#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The keys of the servers this user has reached over the secure port, by "host:port" (see
// trust::serverKey): the memory that turns a first-use trust into protection, and that keeps
// a server once reached securely from being used in the clear without a question.
//
// The file: one server a line, "host:port sha256-hex" (64 lower-case hex digits), UTF-8
// (a host is ASCII once in its international form). It is kept apart from the settings file:
// losing a pin must never come with resetting the options, nor the other way round.
//
// Reading never fails: a line that is not of that shape (damaged, edited by hand, a second line
// for a server already read) counts for nothing, but it is not thrown away either: before the
// next write replaces the file, such lines go aside whole to "<file>.damaged-<date>". Writing
// is whole or not at all, mode 0600, and first reads the file again, so that another running
// copy of the program keeps the pins it added meanwhile.
class KnownServers {
public:
    // $XDG_DATA_HOME/Zarnik Client/known-servers
    static QString defaultPath();
    // A file larger than this was not written by the program; it is not read, and it goes
    // aside whole before the next write.
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

    explicit KnownServers(QString path = defaultPath());

    // Reads the file again; keys remembered in this run that could not be written stay.
    void load();
    std::optional<QByteArray> pinned(const QString &serverKey) const;
    // Keeps the key for the server, in memory at once (this run is protected whatever
    // happens) and in the file. A failure says why the file could not be written.
    platform::Result<> remember(const QString &serverKey, const QByteArray &fingerprint);

    const QString &path() const { return m_path; }
    const QMap<QString, QByteArray> &entries() const { return m_pins; }
    qsizetype damagedLineCount() const { return m_damaged.size(); }

    struct Parsed {
        QMap<QString, QByteArray> pins;
        QList<QByteArray> damaged; // the lines as they were, without their line break
    };
    static Parsed parse(QByteArrayView contents);
    static QByteArray format(const QMap<QString, QByteArray> &pins);

private:
    struct FileState {
        Parsed parsed;
        bool tooLarge = false;
    };
    FileState readFile() const;
    platform::Result<> setAside(const FileState &state) const;

    QString m_path;
    QMap<QString, QByteArray> m_pins;
    QList<QByteArray> m_damaged;
    // Keys remembered in this run that no write has put in the file yet: load() keeps them.
    QMap<QString, QByteArray> m_unwritten;
};
