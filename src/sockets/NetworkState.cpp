#include "sockets/NetworkState.h"

#include <QNetworkInformation>
#include <QNetworkInterface>

namespace platform {

namespace {
bool anInterfaceIsUp()
{
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
        const auto f = i.flags();
        if ((f & QNetworkInterface::IsUp) && (f & QNetworkInterface::IsRunning) && !(f & QNetworkInterface::IsLoopBack))
            return true;
    }
    return false;
}
} // namespace

bool internetAvailable()
{
    static const bool backendLoaded =
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (backendLoaded && QNetworkInformation::instance()) {
        const auto r = QNetworkInformation::instance()->reachability();
        if (r != QNetworkInformation::Reachability::Unknown)
            return r == QNetworkInformation::Reachability::Online || r == QNetworkInformation::Reachability::Site;
    }
    return anInterfaceIsUp();
}

} // namespace platform
