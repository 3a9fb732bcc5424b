#include "directory/DirectoryDownload.h"

#include "directory/CacheFile.h"
#include "directory/Mirrors.h"
#include "platform/ProgramFolder.h"

DirectoryDownload::DirectoryDownload(DirectoryView &view, QObject *parent)
    : QObject(parent), m_view(view), m_internetAvailable(mirrors::siteReachable),
      m_cacheFile(platform::writableFile(QStringLiteral("Data/Servers.dat"))), m_fetch(net::fetch(kMaxBodyBytes))
{
    m_pause.setSingleShot(true);
    m_pause.setInterval(kPauseMs);
    connect(&m_pause, &QTimer::timeout, this, &DirectoryDownload::pauseElapsed);
    m_fetch->setEvents({[this] { blockReceived(); }, [this](const net::Fetch::Outcome &o) { fetched(o); }});
}

DirectoryDownload::~DirectoryDownload()
{
    // The view may be half destroyed by now: nothing more is shown.
    m_fetch->setEvents({});
    m_fetch->abort();
    m_pause.stop();
}

void DirectoryDownload::setInternetCheck(std::function<bool()> check) { m_internetAvailable = std::move(check); }
void DirectoryDownload::setCacheFile(const QString &path) { m_cacheFile = path; }

void DirectoryDownload::setStage(Stage stage)
{
    m_stage = stage;
    const bool running = stage != Stage::Idle;
    m_view.showDirectoryActivity({running, !running});
}

void DirectoryDownload::refresh(const QString &systemServer)
{
    if (m_stage != Stage::Idle)
        return;
    if (!m_internetAvailable || !m_internetAvailable())
        return;
    const int mirror = mirrors::indexOfStored(systemServer);
    if (mirror < 0) {
        // No mirror, no request: the busy bar goes as soon as it came.
        m_view.showDirectoryActivity({true, false});
        m_view.showDirectoryActivity({false, true});
        return;
    }
    setStage(Stage::Fetching);
    m_fetch->get(mirrors::directoryUrl(mirror));
}

void DirectoryDownload::blockReceived()
{
    m_view.showCountText(kSearchingText.toString());
}

void DirectoryDownload::fetched(const net::Fetch::Outcome &outcome)
{
    if (m_stage != Stage::Fetching)
        return;
    QString error = outcome.body.error();
    if (outcome.body)
        error = cachefile::writeWhole(m_cacheFile, *outcome.body).error();
    // Once an answer came back, the old rows are gone whatever it was; a request that got
    // no answer at all leaves the list as it was.
    if (outcome.responseArrived)
        m_view.showServers({});
    if (!error.isEmpty()) {
        setStage(Stage::Idle);
        m_view.showError(error);
        return;
    }
    m_stage = Stage::Pausing;
    m_pause.start();
}

void DirectoryDownload::pauseElapsed()
{
    if (m_stage != Stage::Pausing)
        return;
    m_pause.stop();
    setStage(Stage::Idle);
    fillFromCache();
}

void DirectoryDownload::cancel()
{
    if (m_stage == Stage::Idle)
        return;
    m_fetch->abort();
    m_pause.stop();
    setStage(Stage::Idle);
}

void DirectoryDownload::fillFromCache()
{
    const cachefile::ReadResult cache = cachefile::readBounded(m_cacheFile, kMaxBodyBytes);
    if (!cache.exists || cache.tooLarge)
        m_view.showServers({});
    if (!cache.exists) {
        m_view.showInformation(serverlist::kNoServersCaption.toString(), serverlist::kNoServersMessage.toString());
        return;
    }
    if (cache.tooLarge) {
        m_view.showError(cachefile::tooLargeMessage(m_cacheFile, kMaxBodyBytes));
        return;
    }
    const DirectoryParse parsed = parseDirectory(cache.bytes);
    m_view.showServers(parsed.rows);
    if (!parsed.error.isEmpty())
        m_view.showError(parsed.error);
}
