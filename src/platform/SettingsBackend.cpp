#include "platform/SettingsBackend.h"

#include "wire/Codec.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLockFile>

namespace platform {
namespace {

QString unescape(QStringView v)
{
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v[i];
        if (c != u'\\' || i + 1 == v.size()) {
            out += c;
            continue;
        }
        const QChar n = v[++i];
        if (n == u'n')
            out += u'\n';
        else if (n == u'r')
            out += u'\r';
        else if (n == u'\\')
            out += u'\\';
        else {
            out += c;
            out += n;
        }
    }
    return out;
}

QString escape(const QString &v)
{
    QString out;
    out.reserve(v.size());
    for (const QChar c : v) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

// Section names use the registry's backslash; QSettings keys use '/'.
QString sectionToPath(QString s) { return s.replace(u'\\', u'/'); }
QString pathToSection(QString s) { return s.replace(u'/', u'\\'); }

// A file too large to be ours goes aside whole, under a name no other file has.
bool setAside(QFile &file)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = file.fileName() + kTooLargeSuffix.toString() + stamp;
    QString target = base;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = base + u'-' + QString::number(n);
    return QFile::rename(file.fileName(), target);
}

bool isTooLarge(const QString &path) { return QFileInfo(path).size() > kMaxSettingsFileBytes; }

bool readFile(QIODevice &device, QSettings::SettingsMap &map)
{
    QByteArray all;
    if (device.size() <= kMaxSettingsFileBytes)
        all = device.readAll();
    if (all.size() > kMaxSettingsFileBytes || device.size() > kMaxSettingsFileBytes) {
        // The store starts empty; writeFile refuses to replace a file that could not be
        // moved, so its content is never lost either way.
        if (auto *file = qobject_cast<QFile *>(&device))
            setAside(*file);
        return true;
    }
    // A value holds text and nothing else: a NUL byte (a damaged file, or a value pasted from
    // a binary) is dropped, so that every value still reads as text. Refusing the value would
    // stop its owner's load with a box at start-up, before the user can do anything about it.
    all.removeIf([](char c) { return c == '\0'; });

    // Whatever the file holds, reading never fails: a line that is neither a section
    // nor a value is skipped, so a damaged file yields the values that can be recognised.
    QString section;
    for (const QByteArray &rawLine : all.split('\n')) {
        QByteArray line = rawLine;
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#'))
            continue;
        if (trimmed.startsWith('[') && trimmed.endsWith(']')) {
            section = sectionToPath(codec::decode(trimmed.mid(1, trimmed.size() - 2)));
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QString name = codec::decode(line.left(eq)).trimmed();
        if (name.isEmpty() || name.contains(u'/'))
            continue;
        const QString key = section.isEmpty() ? name : section + u'/' + name;
        map.insert(key, unescape(codec::decode(line.mid(eq + 1))));
    }
    return true;
}

void appendSection(QByteArray &out, const QString &section)
{
    if (!out.isEmpty())
        out += "\r\n";
    out += '[' + codec::encode(pathToSection(section)) + "]\r\n";
}

bool writeFile(QIODevice &device, const QSettings::SettingsMap &map)
{
    if (auto *file = qobject_cast<QFileDevice *>(&device); file && isTooLarge(file->fileName()))
        return false;
    // Values outside every section come first: written after a section header, they
    // would be read back as values of that section.
    QByteArray out;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!it.key().contains(u'/'))
            out += codec::encode(it.key()) + '=' + codec::encode(escape(it.value().toString())) + "\r\n";
    }
    // Keys arrive sorted, so the values of one section are mostly contiguous; a section that
    // comes back after another simply gets its header again.
    QString current;
    bool inSection = false;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const qsizetype slash = it.key().lastIndexOf(u'/');
        if (slash < 0)
            continue;
        const QString section = it.key().left(slash);
        if (!inSection || section != current) {
            appendSection(out, section);
            current = section;
            inSection = true;
        }
        out += codec::encode(it.key().mid(slash + 1)) + '=' + codec::encode(escape(it.value().toString())) + "\r\n";
    }
    return device.write(out) == out.size();
}

} // namespace

QSettings::Format settingsFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("ini"), readFile, writeFile,
                                                                      Qt::CaseSensitive);
    return format;
}

std::unique_ptr<QSettings> openSettings()
{
    return std::make_unique<QSettings>(settingsFormat(), QSettings::UserScope, QStringLiteral("Zarnik Client"),
                                       QStringLiteral("Zarnik Client"));
}

QString settingsFilePath() { return openSettings()->fileName(); }

bool waitForSettingsLock(const QString &settingsFile, int waitMs)
{
    QLockFile lock(settingsFile + QStringLiteral(".lock"));
    lock.setStaleLockTime(kSettingsLockStaleMs);
    if (lock.tryLock(waitMs)) {
        lock.unlock();
        return true;
    }
    // A lock that cannot even be tried (no folder yet, no right to write there) is for
    // QSettings to meet and report.
    return lock.error() != QLockFile::LockFailedError;
}

} // namespace platform
