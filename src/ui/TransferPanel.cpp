#include "ui/TransferPanel.h"

#include "desktop/OpenableLink.h"
#include "filetransfer/TransferRules.h"
#include "ui/RefreshLimiter.h"
#include "ui/ThemeEngine.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <limits>

namespace {
constexpr int kPanelHeight = 41;

QString chooseWithDialog(QWidget *parent)
{
    return QFileDialog::getOpenFileName(parent, QString(), QString(), QStringLiteral("Все файлы (*)"));
}

void showModalBox(QWidget *parent, BoxKind kind, const QString &text)
{
    const QMessageBox::Icon icon = kind == BoxKind::Information ? QMessageBox::Information
                                   : kind == BoxKind::Warning   ? QMessageBox::Warning
                                   : kind == BoxKind::Error     ? QMessageBox::Critical
                                                                : QMessageBox::NoIcon;
    QMessageBox box(icon, kApplicationTitle.toString(), text, QMessageBox::Ok, parent ? parent->window() : nullptr);
    box.exec();
}

// A one-line label that gives way when the panel is narrow: it asks for its whole text but
// makes do with less, and then draws the text shortened in the middle ("отчёт…квартал.pdf"),
// so that a long file name is never cut off unseen. text() stays the whole text.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override
    {
        const QSize whole = QLabel::minimumSizeHint();
        return {qMin(whole.width(), minimumWidth()), whole.height()};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(area, int(alignment()) | Qt::TextSingleLine, shown);
    }
};

QLabel *newLabel(const char *name, const QString &text, QWidget *parent, bool elided = false)
{
    QLabel *label = elided ? new ElidedLabel(text, parent) : new QLabel(text, parent);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    return label;
}

// A label that acts as a button: hand cursor, a hint, a click or Space/Enter when focused.
QLabel *newClickLabel(const char *name, const QString &text, const QString &accessibleName, const QString &hint,
                      QWidget *parent, bool elided = false)
{
    QLabel *label = newLabel(name, text, parent, elided);
    label->setToolTip(hint);
    label->setAccessibleName(accessibleName);
    label->setAccessibleDescription(hint);
    label->setCursor(Qt::PointingHandCursor);
    label->setMouseTracking(true);
    label->setFocusPolicy(Qt::TabFocus);
    return label;
}
} // namespace

TransferPanel::TransferPanel(QWidget *parent)
    : QFrame(parent), m_chooser(chooseWithDialog), m_presenter(showModalBox),
      m_folderOpener([](const QString &folder) { platform::openFolder(folder); })
{
    setObjectName(QStringLiteral("PanelSendFile"));
    setFixedHeight(kPanelHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFrameShape(QFrame::StyledPanel);

    m_fileCaption = newLabel(nullptr, QStringLiteral("Файл:"), this);
    m_fileLabel = newClickLabel("FileEdit", transfer::kNoFileLabel.toString(), QStringLiteral("Файл"),
                                QStringLiteral("Щелкните чтобы выбрать файл"), this, true);
    m_fileLabel->setMinimumWidth(60);
    m_fileLabel->setMaximumWidth(200);
    m_fileCaption->setBuddy(m_fileLabel);
    m_sizeCaption = newLabel(nullptr, QStringLiteral("Размер:"), this);
    m_sizeLabel = newLabel("SizeLabel", transfer::kInitialSizeLabel.toString(), this);
    m_sizeLabel->setToolTip(transfer::kInitialSizeHint.toString());
    m_sizeLabel->setMinimumWidth(50);
    m_sizeCaption->setBuddy(m_sizeLabel);

    m_gauge = new QProgressBar(this);
    m_gauge->setObjectName(QStringLiteral("ProgressGauge"));
    m_gauge->setFormat(QStringLiteral("%p%"));
    m_gauge->setTextVisible(true);
    m_gauge->setAlignment(Qt::AlignCenter);
    m_gauge->setRange(0, 100);
    m_gauge->setValue(0);
    m_gauge->setFixedHeight(17);
    m_gauge->setAccessibleName(QStringLiteral("Ход передачи"));

    m_offer = newLabel("SaveFileLabel", QString(), this);
    m_offer->setAlignment(Qt::AlignCenter);
    m_offer->setWordWrap(true);
    m_offer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Two lines of the question fit the panel's height; the file label gives way first.
    m_offer->setMinimumWidth(180);
    QFont small = m_offer->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_offer->setFont(small);

    auto newToolButton = [this](const char *name, const QString &text) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setFixedHeight(25);
        return b;
    };
    m_send = newToolButton("sSpeedButton6", QStringLiteral("Отправить"));
    m_cancel = newToolButton("sSpeedButton2", QStringLiteral("Отмена"));
    auto newButton = [this](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedHeight(25);
        return b;
    };
    m_accept = newButton("sButton1", QStringLiteral("Принять"));
    m_decline = newButton("sButton2", QStringLiteral("Отклонить"));
    m_openFolder = newButton("OpenFolderButton", transfer::kOpenFolderCaption.toString());

    m_close = newClickLabel("sLabel2", QStringLiteral("x"), QStringLiteral("Закрыть"), QStringLiteral("Закрыть"), this);
    m_close->setAlignment(Qt::AlignRight | Qt::AlignTop);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 2, 2);
    row->setSpacing(4);
    row->addWidget(m_fileCaption);
    row->addWidget(m_fileLabel);
    row->addSpacing(10);
    row->addWidget(m_sizeCaption);
    row->addWidget(m_sizeLabel);
    row->addSpacing(10);
    row->addWidget(m_gauge, 1);
    row->addWidget(m_offer, 1);
    row->addWidget(m_send);
    row->addWidget(m_cancel);
    row->addWidget(m_accept);
    row->addWidget(m_decline);
    row->addWidget(m_openFolder);
    row->addWidget(m_close, 0, Qt::AlignTop);

    for (QLabel *l : {m_fileLabel, m_close}) {
        l->installEventFilter(this);
        setHover(l, false);
    }
    connect(m_send, &QToolButton::clicked, this, &TransferPanel::sendClicked);
    connect(m_cancel, &QToolButton::clicked, this, &TransferPanel::cancelClicked);
    connect(m_accept, &QPushButton::clicked, this, &TransferPanel::acceptClicked);
    connect(m_decline, &QPushButton::clicked, this, &TransferPanel::declineClicked);
    connect(m_openFolder, &QPushButton::clicked, this, &TransferPanel::openFolderClicked);

    m_gaugeRefresh = new RefreshLimiter([this] { showGauge(); }, this);
    m_mode = PanelMode::Sender;
    setPanelMode(PanelMode::Hidden);
}

void TransferPanel::chooseFile()
{
    const QString path = m_chooser ? m_chooser(this) : QString();
    if (!path.isEmpty())
        Q_EMIT fileChosen(path);
}

void TransferPanel::setHover(QLabel *label, bool hover)
{
    // The file label turns red and underlined, the close label blue; both black when left.
    // On a dark theme black would not read: the theme's own text colour and its readable red
    // and blue stand in.
    const bool fileLabel = label == m_fileLabel;
    const ThemePalette theme = ThemeEngine::paletteOf(palette());
    const QColor plain = theme.dark ? theme.windowText : QColor(Qt::black);
    const QColor red = theme.dark ? theme.serverLine : QColor(Qt::red);
    const QColor blue = theme.dark ? theme.informer : QColor(Qt::blue);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, !hover ? plain : fileLabel ? red
                                                                : blue);
    label->setPalette(p);
    QFont f = label->font();
    f.setUnderline(hover && fileLabel);
    label->setFont(f);
}

void TransferPanel::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // A new theme: the two labels take its colours.
    if (event->type() == QEvent::PaletteChange)
        for (QLabel *l : {m_fileLabel, m_close})
            setHover(l, l->underMouse());
}

bool TransferPanel::eventFilter(QObject *watched, QEvent *event)
{
    auto *label = qobject_cast<QLabel *>(watched);
    if (label != m_fileLabel && label != m_close)
        return QFrame::eventFilter(watched, event);
    // On the recipient's side the file label names the sender: nothing to choose there.
    if (label == m_fileLabel && m_mode != PanelMode::Sender)
        return QFrame::eventFilter(watched, event);
    auto activate = [this, label] {
        if (label == m_fileLabel)
            chooseFile();
        else
            Q_EMIT closeClicked();
    };
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::MouseMove:
        setHover(label, true);
        break;
    case QEvent::Leave:
        setHover(label, false);
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && label->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint())) {
            activate();
            return true;
        }
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            activate();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

// ---- TransferView -----------------------------------------------------------------------

void TransferPanel::setPanelMode(PanelMode mode)
{
    QList<QWidget *> shown;
    switch (mode) {
    case PanelMode::Hidden:
    case PanelMode::Sender: shown = {m_gauge, m_send, m_cancel}; break;
    case PanelMode::Recipient: shown = {m_offer, m_accept, m_decline}; break;
    case PanelMode::Receiving: shown = {m_gauge, m_cancel}; break;
    case PanelMode::Received: shown = {m_offer, m_openFolder}; break;
    case PanelMode::Declined: shown = {m_offer}; break;
    }
    // Hide before showing: a child being shown settles the window's layout at once, and
    // both sets shown together would widen the window for good.
    const QList<QWidget *> all{m_gauge, m_send, m_cancel, m_offer, m_accept, m_decline, m_openFolder};
    for (QWidget *w : all)
        if (!shown.contains(w))
            w->hide();
    for (QWidget *w : std::as_const(shown))
        w->show();
    if (mode == PanelMode::Hidden || mode == PanelMode::Sender)
        m_offer->clear();
    // The file label chooses the file to send only where there is one to send.
    const bool choosing = mode == PanelMode::Hidden || mode == PanelMode::Sender;
    m_fileLabel->setCursor(choosing ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_fileLabel->setToolTip(choosing ? QStringLiteral("Щелкните чтобы выбрать файл") : QString());
    m_fileLabel->setFocusPolicy(choosing ? Qt::TabFocus : Qt::NoFocus);
    setVisible(mode != PanelMode::Hidden);
    m_mode = mode;
}

void TransferPanel::setFileLabel(const QString &text)
{
    m_fileLabel->setText(text);
    // A name offered over the secure connection may be cut to fit: the whole of it is the hint.
    if (m_mode != PanelMode::Hidden && m_mode != PanelMode::Sender)
        m_fileLabel->setToolTip(text);
}

void TransferPanel::setSize(const QString &label, const QString &hint)
{
    m_sizeLabel->setText(label);
    m_sizeLabel->setToolTip(hint);
    // A size is never shown cut ("до 2461 Кб" is longer than a chosen file's): the file
    // label gives way instead.
    m_sizeLabel->setMinimumWidth(qMax(50, m_sizeLabel->sizeHint().width()));
}

void TransferPanel::setGauge(qint64 maximum, qint64 position)
{
    m_gaugeMaximum = maximum;
    m_gaugePosition = position;
    // The start and the end of a transfer show at once; the packets between as the eye can follow.
    if (position == 0 || position >= maximum)
        m_gaugeRefresh->flush();
    else
        m_gaugeRefresh->changed();
}

void TransferPanel::showGauge()
{
    // The bar counts in int; a count beyond it is scaled down alike at both ends.
    const qint64 scale =
        m_gaugeMaximum > std::numeric_limits<int>::max() ? m_gaugeMaximum / std::numeric_limits<int>::max() + 1 : 1;
    const int max = int(qMax<qint64>(m_gaugeMaximum / scale, 0));
    // A range of 0..0 would show a busy bar; an empty file shows 0 %.
    m_gauge->setRange(0, max > 0 ? max : 1);
    m_gauge->setValue(int(qBound(qint64(0), m_gaugePosition / scale, qint64(max))));
}

void TransferPanel::setOfferText(const QString &text) { m_offer->setText(text); }

void TransferPanel::setStatusLine(const QString &text) { Q_EMIT statusLineChanged(text); }

void TransferPanel::setStatusPanelVisible(bool visible) { Q_EMIT statusPanelVisibilityChanged(visible); }

void TransferPanel::messageBox(BoxKind kind, const QString &text)
{
    if (m_presenter)
        m_presenter(this, kind, text);
}

void TransferPanel::transferredChanged(const QString &total) { Q_EMIT transferredTotalChanged(total); }

void TransferPanel::transferUnavailable(const QString &why) { Q_EMIT unavailable(why); }

void TransferPanel::openFolder(const QString &folder)
{
    if (m_folderOpener)
        m_folderOpener(folder);
}
