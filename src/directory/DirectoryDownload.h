#pragma once

#include "directory/ServerList.h"
#include "net/NetModule.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

// What the connection dialog shows of a directory refresh: the busy bar, and whether
// "Обновить" can be pressed (not while a refresh runs, its pause included).
struct DirectoryActivity {
    bool busy = false;
    bool refreshEnabled = true;
    friend bool operator==(const DirectoryActivity &, const DirectoryActivity &) = default;
};

// The connection dialog as the directory download sees it. The boxes are modal and return
// when closed; the download holds no state across them that they could invalidate.
class DirectoryView {
public:
    virtual ~DirectoryView() = default;
    virtual void showDirectoryActivity(const DirectoryActivity &activity) = 0;
    // The count label's text; the dialog's own 100 ms timer puts the count back.
    virtual void showCountText(const QString &text) = 0;
    // Replaces every row of the server list (an empty list clears it).
    virtual void showServers(const QList<ServerEntry> &rows) = 0;
    // An information box with an OK button.
    virtual void showInformation(const QString &caption, const QString &text) = 0;
    // The application's top-level error display.
    virtual void showError(const QString &text) = 0;
};

// "Обновить": fetches the directory from the mirror the system server names, keeps it as
// the cache Data/Servers.dat and, after a pause that keeps the dialog responsive, fills the
// list from the cache. The pause is a timer, not a nested event loop: the dialog's handlers
// return at once and "Отмена" can end any stage.
class DirectoryDownload : public QObject {
    Q_OBJECT
public:
    static constexpr int kPauseMs = 8000;
    static constexpr qint64 kMaxBodyBytes = 4 * 1024 * 1024;
    static constexpr QStringView kSearchingText = u"Поиск серверов...";

    enum class Stage { Idle,
                       Fetching,
                       Pausing };

    explicit DirectoryDownload(DirectoryView &view, QObject *parent = nullptr);
    ~DirectoryDownload() override; // ends a running refresh without telling the view

    // Test seams; the defaults are mirrors::siteReachable() and the writable
    // Data/Servers.dat (the program folder, or the per-user data folder).
    void setInternetCheck(std::function<bool()> check);
    void setCacheFile(const QString &path);
    QString cacheFile() const { return m_cacheFile; }

    // "Обновить" with the text of option SystemServer. Does nothing while a refresh runs.
    void refresh(const QString &systemServer);
    // "Отмена": ends a running request or the pause; the list and the cache stay as they are.
    void cancel();
    // The end of the pause: fills the list from the cache.
    void pauseElapsed();
    // Clears the list and fills it from the cache file, telling a missing file or a bad
    // line in a box.
    void fillFromCache();

    Stage stage() const { return m_stage; }
    const QTimer &pauseTimer() const { return m_pause; }

private:
    void blockReceived();
    void fetched(const net::Fetch::Outcome &outcome);
    void setStage(Stage stage);

    DirectoryView &m_view;
    std::function<bool()> m_internetAvailable;
    QString m_cacheFile;
    std::unique_ptr<net::Fetch> m_fetch;
    QTimer m_pause;
    Stage m_stage = Stage::Idle;
};
