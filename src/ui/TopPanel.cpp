#include "ui/TopPanel.h"

#include "ui/UiParts.h"

#include <QHBoxLayout>
#include <QPushButton>

TopPanel::TopPanel(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("Panel1"));
    setFixedHeight(74);
    setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    auto big = [this, row](const char *name, const QString &text, const char *iconName) {
        auto *b = new QPushButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setIcon(uiparts::icon(iconName));
        b->setIconSize(QSize(32, 32));
        b->setFlat(true);
        b->setMinimumWidth(82);
        b->setStyleSheet(QStringLiteral("QPushButton { text-align: center; padding-top: 2px; }"));
        row->addWidget(b);
        return b;
    };
    connectButton = big("Button2", QStringLiteral("Подключиться"), "connect32");
    disconnectButton = big("Button3", QStringLiteral("Отключиться"), "disconnect32");
    informationButton = big("sSpeedButton7", QStringLiteral("Сведения"), "info32");
    settingsButton = big("sSpeedButton3", QStringLiteral("Настройки"), "settings32");
    aboutButton = big("sSpeedButton1", QStringLiteral("Информация"), "about32");
    exitButton = big("sSpeedButton4", QStringLiteral("Выход"), "exit32");
    row->addStretch(1);
    disconnectButton->setEnabled(false);
    hide();
}
