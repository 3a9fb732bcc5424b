#include "ui/AboutDialog.h"

#include "directory/Mirrors.h"
#include "protocol/Wire.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
constexpr int kClientWidth = 373;
constexpr int kClientHeight = 215;

QLabel *newLink(QWidget *parent, const char *name, const QString &caption, const QUrl &url)
{
    auto *link = new QLabel(parent);
    link->setObjectName(QString::fromLatin1(name));
    link->setTextFormat(Qt::RichText);
    link->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toString().toHtmlEscaped(), caption.toHtmlEscaped()));
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link->setToolTip(url.toString());
    link->setAccessibleName(caption);
    link->setCursor(Qt::PointingHandCursor);
    return link;
}

QLabel *newLine(QWidget *parent, const QString &text)
{
    auto *line = new QLabel(text, parent);
    line->setTextFormat(Qt::PlainText);
    // The window has a fixed size; a line longer than it wraps instead of being cut.
    line->setWordWrap(true);
    return line;
}
} // namespace

QString AboutDialog::version() { return wire::kClientVersion.toString(); }
QUrl AboutDialog::homePage() { return QUrl(mirrors::baseAddresses()[3]); }
QUrl AboutDialog::makerSite() { return QUrl(mirrors::baseAddresses()[0]); }

AboutDialog::AboutDialog(QWidget *parent)
    : QDialog(parent), openUrl([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    setObjectName(QStringLiteral("AboutChatF"));
    setWindowTitle(QStringLiteral("О программе"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(48, 48);
    Image1->setAccessibleName(QStringLiteral("Zarnik Client"));
    const QPixmap picture(QStringLiteral(":/icons/app48.png"));
    if (!picture.isNull())
        Image1->setPixmap(picture.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    LabelName = new QLabel(QStringLiteral("Zarnik Client"), this);
    LabelName->setObjectName(QStringLiteral("LabelName"));
    QFont large = LabelName->font();
    large.setPixelSize(22);
    large.setBold(true);
    LabelName->setFont(large);

    LabelVersion = new QLabel(version(), this);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    LabelVersion->setAlignment(Qt::AlignRight | Qt::AlignTop);
    LabelVersion->setAccessibleName(QStringLiteral("Версия"));

    auto *nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(0);
    nameBlock->addWidget(LabelName);
    nameBlock->addWidget(newLine(this, QStringLiteral("Клиент текстового чата")));
    nameBlock->addStretch(1);

    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(Image1, 0, Qt::AlignTop);
    head->addLayout(nameBlock, 1);
    head->addWidget(LabelVersion, 0, Qt::AlignTop);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(1);
    lines->setContentsMargins(58, 0, 0, 0);
    lines->addWidget(newLine(this, QStringLiteral("Автор: команда разработчиков Zarnik")));
    lines->addWidget(newLine(this, QStringLiteral("Связь: через форму на домашней странице")));
    lines->addWidget(newLine(this, QStringLiteral("Спасибо всем, кто испытывал клиент и писал отзывы!")));

    LabelHome = newLink(this, "LabelHome", QStringLiteral("Домашняя страница"), homePage());
    LabelMaker = newLink(this, "LabelMaker", QStringLiteral("Сайт разработчика"), makerSite());
    connect(LabelHome, &QLabel::linkActivated, this, [this](const QString &url) { openUrl(QUrl(url)); });
    connect(LabelMaker, &QLabel::linkActivated, this, [this](const QString &url) { openUrl(QUrl(url)); });

    auto *links = new QHBoxLayout;
    links->addWidget(LabelHome);
    links->addStretch(1);
    links->addWidget(LabelMaker);

    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button1->setMinimumWidth(80);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(newLine(this, QStringLiteral("Программа распространяется бесплатно.")), 1);
    bottom->addWidget(Button1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    layout->addLayout(head);
    layout->addLayout(lines);
    layout->addStretch(1);
    layout->addLayout(links);
    layout->addWidget(rule);
    layout->addLayout(bottom);

    setFixedSize(kClientWidth, kClientHeight);
}

void AboutDialog::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        if (const QScreen *where = screen())
            move(where->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}
