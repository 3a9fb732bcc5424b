#include "ui/UiParts.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QToolButton>

namespace uiparts {

QIcon icon(const char *name) { return QIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(name))); }

QPixmap picture(const char *name)
{
    if (qGuiApp && qGuiApp->devicePixelRatio() > 1) {
        QPixmap sharp(QStringLiteral(":/icons/%1@2x.png").arg(QLatin1String(name)));
        if (!sharp.isNull()) {
            sharp.setDevicePixelRatio(2);
            return sharp;
        }
    }
    return QPixmap(QStringLiteral(":/icons/%1.png").arg(QLatin1String(name)));
}

QAction *menuAction(QMenu *menu, const char *objectName, const QString &text, const char *iconName)
{
    QAction *a = menu->addAction(text);
    a->setObjectName(QLatin1String(objectName));
    if (iconName)
        a->setIcon(icon(iconName));
    return a;
}

QToolButton *toolButton(QWidget *parent, const char *objectName, const QString &hint, const char *iconName)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(objectName));
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    b->setIcon(icon(iconName));
    b->setAutoRaise(true);
    return b;
}

} // namespace uiparts
