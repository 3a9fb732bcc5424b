#include "ui/TrayState.h"

#include <array>

namespace {

constexpr int kOfflineImage = 3;
const QString kOffline = QStringLiteral("Отключен");

// The pictures' names in the order of the status image indexes.
constexpr std::array<const char *, 6> kPictureNames = {"online", "away", "notavailable", "offline", "freeforchat",
                                                       "donotdisturb"};

constexpr qsizetype kTitleLimit = 64;
constexpr qsizetype kBodyLimit = 200;
// A cut that falls inside a word goes back to the word's start when that is this close.
constexpr qsizetype kWordBackLimit = 20;

// One line of printable text, at most `limit` characters with the ellipsis. A NUL ends the
// text as it ends the line in the pane; control characters count as blanks.
QString oneLine(const QString &text, qsizetype limit)
{
    QString line = text.left(text.indexOf(QChar(0)) < 0 ? text.size() : text.indexOf(QChar(0)));
    for (QChar &c : line)
        if (!c.isPrint() && !c.isSurrogate())
            c = u' ';
    line = line.simplified();
    if (line.size() <= limit)
        return line;
    qsizetype cut = limit - 1;
    if (line.at(cut - 1).isHighSurrogate())
        --cut;
    const qsizetype blank = line.lastIndexOf(u' ', cut);
    if (blank > 0 && cut - blank <= kWordBackLimit && !line.at(cut).isSpace())
        cut = blank;
    return line.left(cut).trimmed() + u'…';
}

} // namespace

void TrayState::setStatus(const QString &status, int image)
{
    m_status = status;
    m_image = image;
}

void TrayState::setConnected(bool connected) { m_connected = connected; }

void TrayState::setNick(const QString &nick) { m_nick = nick; }

void TrayState::privateMessageArrived(ConversationPane pane, bool windowActive, ConversationPane shownPane)
{
    if (windowActive && pane == shownPane)
        return;
    (pane == ConversationPane::Private ? m_unreadPrivate : m_unreadPublic) = true;
}

void TrayState::paneSeen(ConversationPane pane)
{
    (pane == ConversationPane::Private ? m_unreadPrivate : m_unreadPublic) = false;
}

QString TrayState::shownStatus() const { return m_connected ? m_status : kOffline; }

int TrayState::shownImage() const
{
    if (!m_connected || m_image < 0 || m_image >= int(kPictureNames.size()))
        return kOfflineImage;
    return m_image;
}

QString TrayState::iconName() const
{
    QString name = QStringLiteral("tray_") + QLatin1String(kPictureNames[shownImage()]);
    if (unread())
        name += QStringLiteral("_unread");
    return name;
}

QString TrayState::toolTip() const
{
    const QString nick = oneLine(m_nick, kTitleLimit);
    const QString who = nick.isEmpty() ? QString() : nick + QStringLiteral(": ");
    return QStringLiteral("Zarnik Client — ") + who + shownStatus();
}

DesktopNote privateMessageNote(const QString &sender, const QString &text)
{
    QString title = oneLine(sender, kTitleLimit);
    if (title.isEmpty())
        title = QStringLiteral("Личное сообщение");
    return {title, oneLine(text, kBodyLimit)};
}
