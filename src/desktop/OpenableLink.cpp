#include "desktop/OpenableLink.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

namespace platform {
namespace {

bool isWebScheme(const QString &scheme)
{
    return scheme == u"http" || scheme == u"https" || scheme == u"ftp";
}

// The fields of a mailto query that only fill in the message.
bool isMessageField(QStringView field)
{
    const QStringView name = field.left(field.indexOf(u'='));
    return name.compare(u"subject", Qt::CaseInsensitive) == 0 || name.compare(u"body", Qt::CaseInsensitive) == 0;
}

std::optional<QUrl> checkedMailto(QUrl url)
{
    // The addresses are the path; a "?" or "&" decoded from it would start fields of its own
    // in a mail program that decodes first.
    const QString addresses = url.path(QUrl::FullyDecoded);
    if (addresses.isEmpty() || addresses.contains(u'?') || addresses.contains(u'&'))
        return std::nullopt;
    QStringList kept;
    for (const QString &field : url.query(QUrl::FullyEncoded).split(u'&', Qt::SkipEmptyParts))
        if (isMessageField(field))
            kept << field;
    url.setQuery(kept.isEmpty() ? QString() : kept.join(u'&'));
    url.setFragment(QString());
    return url;
}

} // namespace

std::optional<QUrl> openableLink(const QString &text)
{
    QString address = text.trimmed();
    // Before parsing: "www.a:b" must not become the scheme "www.a".
    if (address.startsWith(u"www.", Qt::CaseInsensitive))
        address.prepend(u"http://");
    const QUrl url(address);
    // Any "@" before the host, even with nothing in front of it, is user info.
    if (!url.isValid() || url.scheme().isEmpty() || url.authority(QUrl::FullyEncoded).contains(u'@'))
        return std::nullopt;
    const QString scheme = url.scheme(); // QUrl keeps schemes in lower case
    if (isWebScheme(scheme))
        return url.host().isEmpty() ? std::nullopt : std::optional<QUrl>(url);
    if (scheme == u"mailto" && url.authority().isEmpty())
        return checkedMailto(url);
    return std::nullopt;
}

bool openFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir())
        return false;
    QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
    return true;
}

bool openLink(const QString &text)
{
    const std::optional<QUrl> url = openableLink(text);
    if (url)
        QDesktopServices::openUrl(*url);
    return url.has_value();
}

} // namespace platform
