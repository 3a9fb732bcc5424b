#include "platform/SettingsBackend.h"

#include "platform/Codec.h"

#include <QIODevice>
#include <QStandardPaths>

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

bool readFile(QIODevice &device, QSettings::SettingsMap &map)
{
    // Whatever the file holds, reading never fails: a line that is neither a section
    // nor a value is skipped, so a damaged file yields the values that can be recognised.
    QString section;
    const QByteArray all = device.read(16 * 1024 * 1024);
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
        const QByteArray value = line.mid(eq + 1);
        const QString key = section.isEmpty() ? name : section + u'/' + name;
        if (value.contains('\0'))
            map.insert(key, QVariant::fromValue(NonTextValue{value}));
        else
            map.insert(key, unescape(codec::decode(value)));
    }
    return true;
}

bool writeFile(QIODevice &device, const QSettings::SettingsMap &map)
{
    // Keys arrive sorted, so the values of one section are contiguous.
    QString current;
    bool first = true;
    QByteArray out;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const qsizetype slash = it.key().lastIndexOf(u'/');
        const QString section = slash < 0 ? QString() : it.key().left(slash);
        const QString name = it.key().mid(slash + 1);
        if (first || section != current) {
            if (!first)
                out += "\r\n";
            if (!section.isEmpty())
                out += '[' + codec::encode(pathToSection(section)) + "]\r\n";
            current = section;
            first = false;
        }
        if (it.value().canConvert<NonTextValue>() && it.value().userType() == qMetaTypeId<NonTextValue>())
            out += codec::encode(name) + '=' + it.value().value<NonTextValue>().bytes + "\r\n";
        else
            out += codec::encode(name) + '=' + codec::encode(escape(it.value().toString())) + "\r\n";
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

} // namespace platform
