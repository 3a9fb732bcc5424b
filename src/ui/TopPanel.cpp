#include "ui/TopPanel.h"

#include "ui/UiParts.h"

#include <QHBoxLayout>
#include <QToolButton>

TopPanel::TopPanel(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("Panel1"));
    setFixedHeight(74);
    setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(2);
    auto big = [this, row](const char *name, const QString &text, const char *iconName) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setAccessibleName(text);
        b->setIcon(uiparts::icon(iconName));
        b->setIconSize(QSize(32, 32));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        // A button is never narrower than its caption: the layout shares out only the room
        // the captions leave.
        b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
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
