#include "directory/Mirrors.h"

#include "net/AddressText.h"
#include "net/NetModule.h"

#include <QtGlobal>

namespace mirrors {

const std::array<QString, kCount> &publishedAddresses()
{
    static const std::array<QString, kCount> list = {
        QStringLiteral("https://zarnik-chat.ru"),
        QStringLiteral("https://mirror2.zarnik-chat.ru"),
        QStringLiteral("https://mirror3.zarnik-chat.ru"),
        QStringLiteral("https://home.zarnik-chat.ru"),
    };
    return list;
}

const std::array<QString, kCount> &retiredAddresses()
{
    static const std::array<QString, kCount> list = {
        QStringLiteral("http://zarnik-chat.ru"),
        QStringLiteral("http://zarnik.narod.ru"),
        QStringLiteral("http://zarnik.chat.ru"),
        QStringLiteral("http://zarnik-client.ru"),
    };
    return list;
}

std::array<QString, kCount> addressesFor(const QString &base)
{
    QString root = base;
    while (root.endsWith(u'/'))
        root.chop(1);
    const QUrl url(root, QUrl::StrictMode);
    const bool usable = url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https")
                        && !url.host().isEmpty() && !url.hasQuery() && !url.hasFragment();
    if (!usable)
        return publishedAddresses();
    std::array<QString, kCount> list;
    for (int i = 0; i < kCount; ++i)
        list[size_t(i)] = root + QStringLiteral("/mirror") + QString::number(i + 1);
    return list;
}

const std::array<QString, kCount> &baseAddresses()
{
    static const std::array<QString, kCount> list = addressesFor(qEnvironmentVariable(kBaseVariable));
    return list;
}

namespace {
int find(const std::array<QString, kCount> &list, const QString &text)
{
    for (int i = 0; i < kCount; ++i)
        if (list[size_t(i)] == text)
            return i;
    return -1;
}
} // namespace

int indexOf(const QString &text) { return find(baseAddresses(), text); }

int indexOfStored(const QString &text)
{
    const int current = indexOf(text);
    return current >= 0 ? current : find(retiredAddresses(), text);
}

QString upgraded(const QString &text)
{
    const int retired = find(retiredAddresses(), text);
    return retired >= 0 && indexOf(text) < 0 ? baseAddresses()[size_t(retired)] : text;
}

QUrl directoryUrl(int index) { return QUrl(baseAddresses()[size_t(index)] + kDirectoryFile); }
QUrl newsUrl(int index) { return QUrl(baseAddresses()[size_t(index)] + kNewsFile); }

bool isOnThisMachine(const QString &baseAddress)
{
    const QString host = QUrl(baseAddress).host();
    return host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 || net::isLoopbackText(host);
}

bool siteOnThisMachine()
{
    static const bool local = isOnThisMachine(baseAddresses()[0]);
    return local;
}

// Without the network side there is no telling: the request goes ahead and says why it failed.
bool siteReachable()
{
    if (siteOnThisMachine())
        return true;
    return net::internetAvailable();
}

QString defaultInformerLink()
{
    const QString &site = developerSite();
    return site.mid(site.indexOf(QStringLiteral("://")) + 3);
}

} // namespace mirrors
