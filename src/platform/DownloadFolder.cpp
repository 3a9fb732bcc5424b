#include "platform/DownloadFolder.h"

#include "platform/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {

namespace {

// A user-dirs.dirs of a few hundred bytes is what the desktop writes; far more is not one.
constexpr qint64 kMaxUserDirsBytes = 64 * 1024;

// The value of a shell assignment as user-dirs.dirs writes it: in double quotes with "\" before
// a quote, a backslash, "$" or "`" in the name; or bare, up to a blank or a comment.
std::optional<QByteArray> assignedValue(QByteArrayView text)
{
    QByteArray value;
    if (text.startsWith('"')) {
        for (qsizetype i = 1; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"')
                return value;
            if (c == '\\' && i + 1 < text.size())
                value += text[++i];
            else
                value += c;
        }
        return std::nullopt;   // no closing quote
    }
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '#')
            break;
        value += c;
    }
    return value;
}

// "$HOME" and "${HOME}" at the start are the only expansion the file uses; anything else that
// a shell would expand is not a folder name this reader can know.
std::optional<QString> expandedPath(const QString &value, const QString &home)
{
    QString path = value;
    for (const QString &variable : {QStringLiteral("${HOME}"), QStringLiteral("$HOME")}) {
        if (path.startsWith(variable) && (path.size() == variable.size() || path[variable.size()] == u'/')) {
            if (home.isEmpty())
                return std::nullopt;
            path = home + path.sliced(variable.size());
            break;
        }
    }
    if (path.contains(u'$') || path.contains(u'`') || !path.startsWith(u'/'))
        return std::nullopt;
    return QDir::cleanPath(path);
}

bool isUsableFolder(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isDir() && info.isWritable();
}

} // namespace

std::optional<QString> userDirFromFile(QByteArrayView contents, QStringView name, const QString &home)
{
    const QByteArray key = "XDG_" + name.toLatin1() + "_DIR=";
    std::optional<QString> found;
    qsizetype from = 0;
    while (from <= contents.size()) {
        qsizetype end = contents.indexOf('\n', from);
        if (end < 0)
            end = contents.size();
        QByteArrayView line = contents.sliced(from, end - from);
        from = end + 1;
        line = line.trimmed();
        if (!line.startsWith(key))
            continue;
        const std::optional<QByteArray> value = assignedValue(line.sliced(key.size()));
        found = value ? expandedPath(QString::fromUtf8(*value), home) : std::nullopt;
    }
    if (found && !home.isEmpty() && *found == QDir::cleanPath(home))
        return std::nullopt;
    return found;
}

QString chooseDownloadFolder(const QString &configHome, const QString &home, const QString &fallback)
{
    QFile file(configHome + QStringLiteral("/user-dirs.dirs"));
    if (!configHome.isEmpty() && file.open(QIODevice::ReadOnly)) {
        const QByteArray contents = file.read(kMaxUserDirsBytes + 1);
        if (contents.size() <= kMaxUserDirsBytes)
            if (const std::optional<QString> folder = userDirFromFile(contents, u"DOWNLOAD", home))
                if (isUsableFolder(*folder))
                    return *folder;
    }
    if (!home.isEmpty()) {
        const QString downloads = QDir::cleanPath(home + QStringLiteral("/Downloads"));
        if (isUsableFolder(downloads))
            return downloads;
    }
    return fallback;
}

QString downloadFolder()
{
    const QString home = QDir::homePath();
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(configHome))
        configHome = home + QStringLiteral("/.config");
    return chooseDownloadFolder(configHome, home, writableFolder());
}

} // namespace platform
