#include "ui/InfoFacts.h"

#include "ui/InfoWindow.h"

void InfoFacts::setNick(const QString &nick, InfoWindow *window)
{
    m_nick = nick;
    if (window)
        window->setNick(nick);
}

void InfoFacts::setId(const QString &id, InfoWindow *window)
{
    m_id = id;
    if (window)
        window->setId(id);
}

void InfoFacts::setConnection(const QString &host, const QString &port, InfoWindow *window)
{
    m_host = host;
    m_port = port;
    if (window)
        window->setConnection(host, port);
}

void InfoFacts::setTransferred(const QString &total, InfoWindow *window)
{
    m_transferred = total;
    if (window)
        window->setTransferred(total);
}

void InfoFacts::setProtection(const QString &text, InfoWindow *window)
{
    m_protection = text;
    if (window)
        window->setProtection(text);
}

void InfoFacts::putInto(InfoWindow &window) const
{
    if (m_nick)
        window.setNick(*m_nick);
    if (m_id)
        window.setId(*m_id);
    if (m_host)
        window.setConnection(*m_host, m_port.value_or(QString()));
    if (m_transferred)
        window.setTransferred(*m_transferred);
    if (m_protection)
        window.setProtection(*m_protection);
}
