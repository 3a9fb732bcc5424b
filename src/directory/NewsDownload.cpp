#include "directory/NewsDownload.h"

#include "directory/CacheFile.h"
#include "directory/Mirrors.h"
#include "platform/ProgramFolder.h"

NewsDownload::NewsDownload(InformerView &view, QObject *parent)
    : QObject(parent), m_view(view), m_internetAvailable(mirrors::siteReachable),
      m_cacheFile(platform::writableFile(QStringLiteral("Data/News.dat"))), m_fetch(net::fetch(kMaxBodyBytes))
{
    m_pause.setSingleShot(true);
    m_pause.setInterval(kPauseMs);
    connect(&m_pause, &QTimer::timeout, this, &NewsDownload::pauseElapsed);
    m_fetch->setEvents({{}, [this](const net::Fetch::Outcome &o) { fetched(o); }});
}

NewsDownload::~NewsDownload()
{
    m_fetch->setEvents({});
    m_fetch->abort();
    m_pause.stop();
}

void NewsDownload::setInternetCheck(std::function<bool()> check) { m_internetAvailable = std::move(check); }
void NewsDownload::setCacheFile(const QString &path) { m_cacheFile = path; }

void NewsDownload::fetch(bool informers, const QString &systemServer)
{
    cancel();
    if (!informers || !m_internetAvailable || !m_internetAvailable())
        return;
    const int mirror = mirrors::indexOfStored(systemServer);
    if (mirror < 0)
        return;
    m_stage = Stage::Fetching;
    m_fetch->get(mirrors::newsUrl(mirror));
}

void NewsDownload::cancel()
{
    m_fetch->abort();
    m_pause.stop();
    m_stage = Stage::Idle;
}

void NewsDownload::fetched(const net::Fetch::Outcome &outcome)
{
    if (m_stage != Stage::Fetching)
        return;
    if (!outcome.body || !cachefile::writeWhole(m_cacheFile, *outcome.body)) {
        m_stage = Stage::Idle;
        return;
    }
    m_stage = Stage::Pausing;
    m_pause.start();
}

void NewsDownload::pauseElapsed()
{
    if (m_stage != Stage::Pausing)
        return;
    m_pause.stop();
    m_stage = Stage::Idle;
    updateInformerFromCache();
}

void NewsDownload::updateInformerFromCache()
{
    const cachefile::ReadResult cache = cachefile::readBounded(m_cacheFile, kMaxBodyBytes);
    if (!cache.exists || cache.tooLarge)
        return;
    m_informer = InformerState::fromNewsFile(cache.bytes);
    m_view.showInformer(m_informer);
}

void NewsDownload::informerClicked()
{
    const QUrl target = m_informer.clickTarget();
    if (!target.isEmpty())
        m_view.openWebAddress(target);
}
