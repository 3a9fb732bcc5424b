#pragma once

#include <QString>
#include <optional>

class InfoWindow;

// What "Сведения" shows, kept while the window does not exist yet and handed to it once it
// does; a fact never told leaves the window's own text. Each setter also updates the window
// when there is one.
class InfoFacts {
public:
    void setNick(const QString &nick, InfoWindow *window);
    void setId(const QString &id, InfoWindow *window);
    void setConnection(const QString &host, const QString &port, InfoWindow *window);
    void setTransferred(const QString &total, InfoWindow *window);
    void setProtection(const QString &text, InfoWindow *window);
    void putInto(InfoWindow &window) const;

private:
    std::optional<QString> m_nick, m_id, m_host, m_port, m_transferred, m_protection;
};
