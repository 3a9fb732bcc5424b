#include "platform/DownloadFolder.h"

#include "platform/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {

namespace {

// A user-dirs.dirs of a few hundred bytes is what the desktop writes; far more is not one.
constexpr qint64 kMaxUserDirsBytes = 64 * 1024;

// The folder of a shell assignment as user-dirs.dirs writes it: in double quotes, "$HOME" or
// "${HOME}" at the start, and "\" before a quote, a backslash, "$" or "`" that is part of the
// name; or bare, up to a blank or a comment. Any other expansion a shell would make is not a
// folder name this reader can know: nullopt.
std::optional<QString> assignedFolder(QByteArrayView text, const QString &home)
{
    const bool quoted = text.startsWith('"');
    if (quoted)
        text = text.sliced(1);
    QByteArray value;
    bool closed = !quoted;
    for (const QByteArrayView variable : {QByteArrayView("${HOME}"), QByteArrayView("$HOME")}) {
        if (text.startsWith(variable) && (text.size() == variable.size() || text[variable.size()] == '/' || (quoted && text[variable.size()] == '"'))) {
            if (home.isEmpty())
                return std::nullopt;
            value = QFile::encodeName(home);
            text = text.sliced(variable.size());
            break;
        }
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted && c == '"') {
            closed = true;
            break;
        }
        if (!quoted && (c == ' ' || c == '\t' || c == '#'))
            break;
        if (c == '$' || c == '`')
            return std::nullopt;
        if (c == '\\' && i + 1 < text.size())
            value += text[++i];
        else
            value += c;
    }
    const QString path = QString::fromUtf8(value);
    if (!closed || !path.startsWith(u'/'))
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
        found = assignedFolder(line.sliced(key.size()), home);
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
