#include "protocol/KnownServers.h"

#include "platform/WholeFile.h"
#include "protocol/ServerTrust.h"
#include "wire/FramePayloads.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

std::optional<QString> keyFromText(QByteArrayView text)
{
    const QString key = QString::fromUtf8(text);
    const qsizetype colon = key.lastIndexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    const std::optional<quint64> port = frames::parseCount(text.sliced(text.lastIndexOf(':') + 1));
    if (!port || *port == 0 || *port > 65535)
        return std::nullopt;
    const QString host = key.first(colon);
    // An IPv6 address keeps its colons apart from the port's only in brackets.
    if (host.contains(u':') && !(host.startsWith(u'[') && host.endsWith(u']')))
        return std::nullopt;
    return trust::serverKey(host, quint16(*port));
}

std::optional<QByteArray> fingerprintFromHex(QByteArrayView hex)
{
    if (hex.size() != 2 * trust::kFingerprintBytes)
        return std::nullopt;
    for (const char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return std::nullopt;
    return QByteArray::fromHex(hex.toByteArray());
}

platform::Failure cannotWrite(const QString &path, const QString &reason)
{
    return platform::failure(
        QStringLiteral("Не удалось записать файл \"%1\": %2").arg(QDir::toNativeSeparators(path), reason));
}

} // namespace

QString KnownServers::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/Zarnik Client/known-servers");
}

KnownServers::KnownServers(QString path)
    : m_path(std::move(path))
{
}

KnownServers::Parsed KnownServers::parse(QByteArrayView contents)
{
    Parsed parsed;
    qsizetype from = 0;
    while (from < contents.size()) {
        qsizetype end = contents.indexOf('\n', from);
        if (end < 0)
            end = contents.size();
        const QByteArrayView raw = contents.sliced(from, end - from);
        from = end + 1;
        const QByteArray line = raw.toByteArray().simplified();
        if (line.isEmpty())
            continue;
        const QList<QByteArray> tokens = line.split(' ');
        const std::optional<QString> key = tokens.size() == 2 ? keyFromText(tokens[0]) : std::nullopt;
        const std::optional<QByteArray> fingerprint = tokens.size() == 2 ? fingerprintFromHex(tokens[1]) : std::nullopt;
        // A second line for a server is no less suspect than a broken one: the first stays.
        if (!key || !fingerprint || parsed.pins.contains(*key))
            parsed.damaged.append(raw.toByteArray());
        else
            parsed.pins.insert(*key, *fingerprint);
    }
    return parsed;
}

QByteArray KnownServers::format(const QMap<QString, QByteArray> &pins)
{
    QByteArray out;
    for (auto it = pins.cbegin(); it != pins.cend(); ++it)
        out += it.key().toUtf8() + ' ' + it.value().toHex() + '\n';
    return out;
}

KnownServers::FileState KnownServers::readFile() const
{
    FileState state;
    QFile file(m_path);
    if (!QFileInfo(m_path).isFile() || !file.open(QIODevice::ReadOnly))
        return state;
    const QByteArray contents = file.read(kMaxFileBytes + 1);
    if (contents.size() > kMaxFileBytes) {
        state.tooLarge = true;
        return state;
    }
    state.parsed = parse(contents);
    return state;
}

void KnownServers::load()
{
    FileState state = readFile();
    m_pins = std::move(state.parsed.pins);
    m_damaged = std::move(state.parsed.damaged);
    // A key the user accepted in this run and the file could not take stays trusted.
    for (auto it = m_unwritten.cbegin(); it != m_unwritten.cend(); ++it)
        m_pins.insert(it.key(), it.value());
}

std::optional<QByteArray> KnownServers::pinned(const QString &serverKey) const
{
    const auto it = m_pins.constFind(serverKey);
    if (it == m_pins.cend())
        return std::nullopt;
    return *it;
}

platform::Result<> KnownServers::setAside(const FileState &state) const
{
    if (!state.tooLarge && state.parsed.damaged.isEmpty())
        return {};
    const QString stem = m_path + QStringLiteral(".damaged-") + QDate::currentDate().toString(Qt::ISODate);
    QString aside = stem;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = stem + u'-' + QString::number(n);
    if (state.tooLarge) {
        QFile file(m_path);
        if (!file.rename(aside))
            return cannotWrite(aside, file.errorString());
        return {};
    }
    const QByteArray lines = state.parsed.damaged.join('\n') + '\n';
    if (const platform::Result<> written = platform::writeFileWhole(aside, lines, kOwnerOnly); !written)
        return cannotWrite(aside, written.error());
    return {};
}

platform::Result<> KnownServers::remember(const QString &serverKey, const QByteArray &fingerprint)
{
    m_pins.insert(serverKey, fingerprint);
    m_unwritten.insert(serverKey, fingerprint);
    // What another copy of the program wrote meanwhile stays; what this one holds and the
    // file lacks (an earlier write that failed) is written now.
    const FileState now = readFile();
    if (platform::Result<> aside = setAside(now); !aside)
        return aside;
    QMap<QString, QByteArray> merged = now.parsed.pins;
    for (auto it = m_pins.cbegin(); it != m_pins.cend(); ++it)
        if (!merged.contains(it.key()))
            merged.insert(it.key(), it.value());
    merged.insert(serverKey, fingerprint);
    m_pins = merged;
    m_damaged.clear();
    if (const platform::Result<> written = platform::writeFileWhole(m_path, format(merged), kOwnerOnly); !written)
        return cannotWrite(m_path, written.error());
    m_unwritten.clear();
    return {};
}
