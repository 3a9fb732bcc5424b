#include "ui/UiParts.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QToolButton>

namespace uiparts {

QIcon icon(const char *name) { return QIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(name))); }

QPixmap picture(const char *name) { return pictureFile(QStringLiteral(":/icons/%1.png").arg(QLatin1String(name))); }

QPixmap pictureFile(const QString &path)
{
    if (qApp && qApp->devicePixelRatio() > 1) {
        QString twice = path;
        twice.insert(twice.lastIndexOf(u'.'), QStringLiteral("@2x"));
        QPixmap sharp(twice);
        if (!sharp.isNull()) {
            sharp.setDevicePixelRatio(2);
            return sharp;
        }
    }
    return QPixmap(path);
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
