#pragma once

#include "protocol/Dispatch.h"
#include "session/SessionView.h"

#include <QTextCharFormat>
#include <QTextCursor>
#include <QWidget>

#include <functional>

class ConversationLog;
class InformerLabel;
class SmilePictureSource;
class QLabel;
class QMenu;
class QProgressBar;
class QTabWidget;
class QToolButton;

// The left of the window: the status button with the ban marks and the own nick above, the
// public and the private pane, and the typing notice and the informer below.
class ConversationArea : public QWidget {
    Q_OBJECT
public:
    ConversationArea(QWidget *parent, QMenu *statusDropDown);

    void showStatus(const QString &status, int image);
    // The status button, the nick and "Изменить ник" follow the connection.
    void showConnection(const ConnectionUi &ui);
    void showBan(const BanDisplay &ban);
    // Empty: no one is typing.
    void showTypingNotice(const QString &nick);
    // The public pane unless it is hidden behind the private tab.
    void focusVisiblePane();

    // A message line in the face of the style buttons, emoticons as pictures of `smiles`.
    void renderLine(ConversationPane pane, const QString &line, SmilePictureSource &smiles);
    // The line rendered last into `pane`, its line break left out: the span follows the pane's
    // edits and is empty once the line is trimmed away or cleared.
    QTextCursor lastLine(ConversationPane pane) const { return m_lastLine[pane == ConversationPane::Private]; }
    // Red for the server's lines, blue for the client's own.
    void appendNotice(NoticeKind kind, const QString &text);
    // Across the public pane, above the lines a reconnection brought back.
    void appendDivider(const QString &text);
    void setMessageBold(bool on) { m_messageFont.setFontWeight(on ? QFont::Bold : QFont::Normal); }
    void setMessageItalic(bool on) { m_messageFont.setFontItalic(on); }
    void setMessageUnderline(bool on) { m_messageFont.setFontUnderline(on); }
    // The public pane's face and that of the messages to come; empty keeps them.
    void setPaneFont(const QString &family);
    // The tab headers over the two panes, shown or hidden; the public tab is then selected.
    void showTabHeaders(bool on);

    QToolButton *statusButton;
    QLabel *banIcon;
    QProgressBar *banProgress;
    QLabel *nickLabel;
    // Whether the connection is protected, while there is one.
    QLabel *protectionLabel;
    QToolButton *changeNickButton;
    QTabWidget *tabs;
    ConversationLog *publicPane;
    // The private pane, made when it is first wanted: a line for it, its tab shown, or a
    // question about it. Most sessions never hold a private conversation in its own tab.
    ConversationLog *privatePane();
    // Runs for each pane as it is made (the public one at once, the private one later).
    void forEachPane(std::function<void(ConversationLog *)> bind);
    QLabel *typingIcon, *typingText;
    InformerLabel *informer; // LabelInformation

Q_SIGNALS:
    void nickLabelDoubleClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void colourProtection();

    bool m_unprotected = false;
    QWidget *m_privatePage = nullptr;
    ConversationLog *m_privatePane = nullptr;
    std::function<void(ConversationLog *)> m_bindPane;

    void switchPublicReadOnly(bool readOnly);

    QTextCharFormat m_messageFont;
    QTextCursor m_lastLine[2];
};
