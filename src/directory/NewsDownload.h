#pragma once

#include "directory/Informer.h"
#include "directory/InformerView.h"
#include "net/NetModule.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

// The news fetch that follows each established chat connection: the news file of the mirror
// the system server names (mirror 4 included: all four are the project's own site) becomes
// the cache Data/News.dat, and after a pause the informer is updated from the cache. Every
// failure is silent: the cache and the informer stay as they were.
//
// The fetch is not tied to the chat connection: one that is still running or pausing when
// the connection closes completes and may still update the informer, which outlives
// connections anyway. The next connection's fetch replaces one still running, so that at
// most one completes per connection. Shutdown (destroying this object) ends it at once,
// leaving the cache as it was and the informer untouched.
class NewsDownload : public QObject {
    Q_OBJECT
public:
    static constexpr int kPauseMs = 12000;
    // A news file is two short lines; anything this big is not one.
    static constexpr qint64 kMaxBodyBytes = 64 * 1024;

    enum class Stage { Idle,
                       Fetching,
                       Pausing };

    explicit NewsDownload(InformerView &view, QObject *parent = nullptr);
    ~NewsDownload() override;

    // Test seams; the defaults are mirrors::siteReachable() and the writable
    // Data/News.dat.
    void setInternetCheck(std::function<bool()> check);
    void setCacheFile(const QString &path);
    QString cacheFile() const { return m_cacheFile; }

    // The connection is established: with option Informers on, fetch the news of the mirror
    // that option SystemServer names.
    void fetch(bool informers, const QString &systemServer);
    void cancel();
    // The end of the pause: the informer follows the cache.
    void pauseElapsed();
    void updateInformerFromCache();

    // A click on the informer label.
    void informerClicked();
    const InformerState &informer() const { return m_informer; }

    Stage stage() const { return m_stage; }
    const QTimer &pauseTimer() const { return m_pause; }

private:
    void fetched(const net::Fetch::Outcome &outcome);

    InformerView &m_view;
    std::function<bool()> m_internetAvailable;
    QString m_cacheFile;
    std::unique_ptr<net::Fetch> m_fetch;
    QTimer m_pause;
    Stage m_stage = Stage::Idle;
    InformerState m_informer;
};
