#include "session/LastSeenIds.h"

#include "wire/FramePayloads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

QString LastSeenIds::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Zarnik Client/last-seen");
}

LastSeenIds::LastSeenIds(QString path) : m_path(std::move(path)) {}

void LastSeenIds::load()
{
    m_seen.clear();
    QFile file(m_path);
    if (file.size() > kMaxFileBytes || !file.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 3 || fields[0].isEmpty())
            continue;
        const std::optional<quint64> store = frames::parseCount(fields[1]);
        const std::optional<quint64> id = frames::parseCount(fields[2]);
        const QString server = QString::fromUtf8(fields[0]).toLower();
        // The first line of a server counts, as in the known-servers file.
        if (store && id && !m_seen.contains(server))
            m_seen.insert(server, {*store, *id});
    }
}

platform::Result<> LastSeenIds::remember(const QString &server, const Seen &seen)
{
    load();
    m_seen.insert(server.toLower(), seen);
    QStringList servers = m_seen.keys();
    std::sort(servers.begin(), servers.end());
    QByteArray bytes;
    for (const QString &s : servers) {
        const Seen &v = m_seen[s];
        bytes += s.toUtf8() + ' ' + QByteArray::number(v.store) + ' ' + QByteArray::number(v.id) + '\n';
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // Written at each public message, on the event loop's thread: a temporary file renamed
    // into place survives a killed program, and no sync to the disk makes the loop wait for
    // it (a power cut costs at worst a replay of lines already shown, which the ids bound).
    const QString temporary = m_path + QStringLiteral(".tmp-") + QString::number(QCoreApplication::applicationPid());
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return platform::failure(file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!written || std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(m_path).constData()) != 0) {
        const QString reason = written ? QString::fromLocal8Bit(std::strerror(errno)) : file.errorString();
        QFile::remove(temporary);
        return platform::failure(reason);
    }
    return {};
}
