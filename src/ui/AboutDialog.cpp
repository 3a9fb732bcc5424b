#include "ui/AboutDialog.h"

#include "desktop/OpenableLink.h"
#include "directory/Mirrors.h"
#include "wire/Wire.h"

#include "ui/UiParts.h"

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
QUrl AboutDialog::homePage() { return QUrl(mirrors::homePage()); }
QUrl AboutDialog::makerSite() { return QUrl(mirrors::developerSite()); }

AboutDialog::AboutDialog(QWidget *parent)
    : QDialog(parent), openUrl([](const QUrl &url) { platform::openLink(url.toString()); })
{
    setObjectName(QStringLiteral("AboutChatF"));
    setWindowTitle(QStringLiteral("О программе"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);

    picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setFixedSize(48, 48);
    picture->setAccessibleName(QStringLiteral("Zarnik Client"));
    picture->setPixmap(uiparts::picture("app48"));

    nameLabel = new QLabel(QStringLiteral("Zarnik Client"), this);
    nameLabel->setObjectName(QStringLiteral("LabelName"));
    QFont large = nameLabel->font();
    large.setPixelSize(22);
    large.setBold(true);
    nameLabel->setFont(large);

    versionLabel = new QLabel(version(), this);
    versionLabel->setObjectName(QStringLiteral("LabelVersion"));
    versionLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    versionLabel->setAccessibleName(QStringLiteral("Версия"));

    auto *nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(0);
    nameBlock->addWidget(nameLabel);
    nameBlock->addWidget(newLine(this, QStringLiteral("Клиент текстового чата")));
    nameBlock->addStretch(1);

    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(picture, 0, Qt::AlignTop);
    head->addLayout(nameBlock, 1);
    head->addWidget(versionLabel, 0, Qt::AlignTop);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(1);
    lines->setContentsMargins(58, 0, 0, 0);
    lines->addWidget(newLine(this, QStringLiteral("Автор: команда разработчиков Zarnik")));
    lines->addWidget(newLine(this, QStringLiteral("Связь: через форму на домашней странице")));
    lines->addWidget(newLine(this, QStringLiteral("Спасибо всем, кто испытывал клиент и писал отзывы!")));

    homePageLink = newLink(this, "LabelHome", QStringLiteral("Домашняя страница"), homePage());
    makerSiteLink = newLink(this, "LabelMaker", QStringLiteral("Сайт разработчика"), makerSite());
    connect(homePageLink, &QLabel::linkActivated, this, [this](const QString &url) { openUrl(QUrl(url)); });
    connect(makerSiteLink, &QLabel::linkActivated, this, [this](const QString &url) { openUrl(QUrl(url)); });

    auto *links = new QHBoxLayout;
    links->addWidget(homePageLink);
    links->addStretch(1);
    links->addWidget(makerSiteLink);

    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("Button1"));
    okButton->setDefault(true);
    okButton->setMinimumWidth(80);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(newLine(this, QStringLiteral("Программа распространяется бесплатно.")), 1);
    bottom->addWidget(okButton);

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
