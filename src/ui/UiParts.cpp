#include "ui/UiParts.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

namespace uiparts {

QIcon icon(const char *name) { return QIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(name))); }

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
