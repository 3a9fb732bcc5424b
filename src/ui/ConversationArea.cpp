#include "ui/ConversationArea.h"

#include "platform/Pause.h"
#include "ui/ConversationLog.h"
#include "ui/FontFamilyName.h"
#include "ui/InformerLabel.h"
#include "ui/PaneHighlighter.h"
#include "ui/StatusPictures.h"
#include "ui/ThemeEngine.h"
#include "ui/UiParts.h"
#include "wire/Wire.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Never narrower than its caption with the picture and the arrow: a status is never cut to
// "Готов ...олтать". A fixed minimum width would win over that, so the hint carries it.
class StatusButton : public QToolButton {
public:
    using QToolButton::QToolButton;
    QSize sizeHint() const override
    {
        QSize s = QToolButton::sizeHint();
        s.setWidth(std::max(s.width(), 120));
        return s;
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

} // namespace

ConversationArea::ConversationArea(QWidget *parent, QMenu *statusDropDown) : QWidget(parent)
{
    setObjectName(QStringLiteral("PanelChat"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(4, 4, 2, 2);
    col->setSpacing(3);

    auto *header = new QHBoxLayout;
    header->setSpacing(4);
    statusButton = new StatusButton(this);
    statusButton->setObjectName(QStringLiteral("SpeedButtonStatus"));
    statusButton->setToolTip(QStringLiteral("Статус"));
    statusButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    statusButton->setPopupMode(QToolButton::InstantPopup);
    statusButton->setMenu(statusDropDown);
    statusButton->setAutoRaise(true);
    showStatus(wire::kStatusOffline.toString(), 3);
    statusButton->setEnabled(false);
    header->addWidget(statusButton);

    banIcon = new QLabel(this);
    banIcon->setObjectName(QStringLiteral("BanImage"));
    banIcon->setToolTip(QStringLiteral("У вас бан чата"));
    banIcon->setAccessibleName(QStringLiteral("У вас бан чата"));
    banIcon->setPixmap(uiparts::picture("ban"));
    banIcon->hide();
    header->addWidget(banIcon);
    banProgress = new QProgressBar(this);
    banProgress->setObjectName(QStringLiteral("ProgressBarBan"));
    banProgress->setToolTip(QStringLiteral("Время бана"));
    banProgress->setAccessibleName(QStringLiteral("Время бана"));
    banProgress->setTextVisible(false);
    banProgress->setFixedSize(110, 12);
    banProgress->hide();
    header->addWidget(banProgress);
    header->addStretch(1);

    protectionLabel = new QLabel(this);
    protectionLabel->setObjectName(QStringLiteral("LabelProtection"));
    protectionLabel->hide();
    header->addWidget(protectionLabel);
    nickLabel = new QLabel(this);
    nickLabel->setObjectName(QStringLiteral("LabelNick"));
    nickLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont nickFont = nickLabel->font();
    nickFont.setBold(true);
    nickLabel->setFont(nickFont);
    nickLabel->setToolTip(QStringLiteral("Двойной щелчок открывает «Сведения»"));
    nickLabel->installEventFilter(this);
    nickLabel->hide();
    header->addWidget(nickLabel);
    changeNickButton = uiparts::toolButton(this, "ChangeNick", QStringLiteral("Изменить ник"), "changenick");
    changeNickButton->setEnabled(false);
    header->addWidget(changeNickButton);
    col->addLayout(header);

    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("PageControl1"));
    tabs->setDocumentMode(true);
    publicPane = new ConversationLog(tabs);
    publicPane->setObjectName(QStringLiteral("Memo1"));
    publicPane->setAccessibleName(QStringLiteral("Общий чат"));
    m_privatePage = new QWidget(tabs);
    auto *privateLayout = new QVBoxLayout(m_privatePage);
    privateLayout->setContentsMargins(0, 0, 0, 0);
    // The headers are hidden unless the options show them; their captions, which the bar
    // measures as each tab comes, are given when they are shown.
    tabs->addTab(publicPane, QString());
    tabs->addTab(m_privatePage, QString());
    tabs->tabBar()->hide();
    connect(tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (tabs->widget(index) == m_privatePage)
            privatePane();
    });
    col->addWidget(tabs, 1);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(4);
    typingIcon = new QLabel(this);
    typingIcon->setObjectName(QStringLiteral("WriteImage"));
    typingIcon->setPixmap(uiparts::picture("typing"));
    typingIcon->setAccessibleName(QStringLiteral("Вам печатают"));
    typingIcon->hide();
    footer->addWidget(typingIcon);
    typingText = new QLabel(this);
    typingText->setObjectName(QStringLiteral("LabelWrite"));
    typingText->hide();
    footer->addWidget(typingText);
    footer->addStretch(1);
    informer = new InformerLabel(this);
    footer->addWidget(informer);
    col->addLayout(footer);

    m_messageFont.setFontFamilies({QStringLiteral("Tahoma")});
    m_messageFont.setFontPointSize(8);
}

ConversationLog *ConversationArea::privatePane()
{
    if (!m_privatePane) {
        m_privatePane = new ConversationLog(m_privatePage);
        m_privatePane->setObjectName(QStringLiteral("MemoPrivate"));
        m_privatePane->setAccessibleName(QStringLiteral("Личный чат"));
        m_privatePage->layout()->addWidget(m_privatePane);
        if (m_privatePage->isVisible())
            m_privatePane->show();
        if (m_bindPane)
            m_bindPane(m_privatePane);
    }
    return m_privatePane;
}

void ConversationArea::forEachPane(std::function<void(ConversationLog *)> bind)
{
    m_bindPane = std::move(bind);
    m_bindPane(publicPane);
    if (m_privatePane)
        m_bindPane(m_privatePane);
}

void ConversationArea::renderLine(ConversationPane pane, const QString &line, SmilePictureSource &smiles)
{
    ConversationLog *target = pane == ConversationPane::Private ? privatePane() : publicPane;
    // The line goes after the last line break: a cursor on that break stays where it is, and
    // goes with it when trimming takes the rest away.
    QTextDocument *document = target->document();
    const int endBefore = document->characterCount() - 1;
    QTextCursor before(document);
    before.setPosition(std::max(0, endBefore - 1));
    target->renderItems(line, m_messageFont, smiles, [this](bool readOnly) { switchPublicReadOnly(readOnly); });
    const bool breakKept = endBefore > 0 && document->characterAt(before.position()) == QChar::ParagraphSeparator;
    const int from = breakKept ? before.position() + 1 : 0;
    QTextCursor &span = m_lastLine[pane == ConversationPane::Private];
    span = QTextCursor(document);
    span.setPosition(from);
    // The line ends with its line break: the span stops before it.
    int stop = document->characterCount() - 1;
    while (stop > from && document->characterAt(stop - 1) == QChar::ParagraphSeparator)
        --stop;
    span.setPosition(stop, QTextCursor::KeepAnchor);
}

void ConversationArea::switchPublicReadOnly(bool readOnly)
{
    publicPane->setReadOnlyFlashing(readOnly, [this] {
        publicPane->repaint();
        platform::pauseHandlingEvents(50);
    });
}

void ConversationArea::appendNotice(NoticeKind kind, const QString &text)
{
    // The pane keeps the classic colours (the history file has them); it shows the theme's.
    const QColor colour = kind == NoticeKind::Server ? PaneHighlighter::classicServerLine() : PaneHighlighter::classicServiceLine();
    publicPane->appendColouredLine(text, colour, kind == NoticeKind::Local);
}

void ConversationArea::appendDivider(const QString &text)
{
    // A line of the pane's own, not the conversation's: the history file does not keep it.
    publicPane->appendColouredLine(QStringLiteral("——————  ") + text + QStringLiteral("  ——————"),
                                   PaneHighlighter::classicServiceLine(), true);
}

void ConversationArea::setPaneFont(const QString &family)
{
    if (family.isEmpty())
        return;
    // The chooser tells apart one family of several foundries as "Name [Foundry]". Held to one
    // foundry, a family may have no upright face at all (an X11 Type 1 copy with italics
    // only), so the pane asks for the family by its name and lets the font system choose.
    QString name = withoutFoundry(family.left(31));
    QFont f = publicPane->font();
    f.setFamily(name);
    publicPane->setFont(f);
    m_messageFont.setFontFamilies({name});
}

void ConversationArea::showTabHeaders(bool on)
{
    if (on && tabs->tabText(0).isEmpty()) {
        tabs->setTabText(0, QStringLiteral("Общий чат"));
        tabs->setTabText(1, QStringLiteral("Личный чат"));
    }
    tabs->tabBar()->setVisible(on);
    tabs->setCurrentIndex(0);
}

void ConversationArea::showStatus(const QString &status, int image)
{
    statusButton->setText(status);
    statusButton->setIcon(StatusPictures::icon(image));
    // A screen reader says what the button is for and what it shows now.
    statusButton->setAccessibleName(QStringLiteral("Статус: ") + status);
}

void ConversationArea::showConnection(const ConnectionUi &ui)
{
    statusButton->setEnabled(ui.chatting);
    changeNickButton->setEnabled(ui.open);
    nickLabel->setVisible(ui.open);
    const QString protection = protectionText(ui.protection);
    protectionLabel->setText(protection);
    protectionLabel->setToolTip(protection);
    protectionLabel->setAccessibleName(protection);
    m_unprotected = ui.protection == Protection::Unprotected;
    colourProtection();
    protectionLabel->setVisible(ui.protection != Protection::None);
}

void ConversationArea::colourProtection()
{
    // Red where what the user writes can be read on the way, in the theme's own readable red.
    protectionLabel->setStyleSheet(
        m_unprotected ? QStringLiteral("color: %1;").arg(ThemeEngine::shared().currentPalette().warning.name())
                      : QString());
}

void ConversationArea::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        colourProtection();
}

void ConversationArea::showBan(const BanDisplay &ban)
{
    banIcon->setVisible(ban.icon);
    banProgress->setRange(0, ban.bar.maximum);
    banProgress->setValue(ban.bar.position);
    banProgress->setVisible(ban.bar.visible);
}

void ConversationArea::showTypingNotice(const QString &nick)
{
    if (!nick.isEmpty())
        typingText->setText(nick + QStringLiteral(" печатает вам сообщение..."));
    typingText->setVisible(!nick.isEmpty());
    typingIcon->setVisible(!nick.isEmpty());
}

void ConversationArea::focusVisiblePane()
{
    if (publicPane->isVisible() && publicPane->isEnabled())
        publicPane->setFocus();
    else
        privatePane()->setFocus();
}

bool ConversationArea::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == nickLabel && event->type() == QEvent::MouseButtonDblClick) {
        Q_EMIT nickLabelDoubleClicked();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
