#include "ui/UiParts.h"

#include <QAction>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QGuiApplication>
#include <QMenu>
#include <QToolButton>

namespace uiparts {

namespace {

// Menus and buttons name their pictures when they are made, yet most menus are never opened
// in a session: the file is read when the picture is first drawn or asked for, and its sharp
// copy only when a dense screen asks for one.
class FileIconEngine : public QIconEngine {
public:
    explicit FileIconEngine(QString path) : m_path(std::move(path)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        forScale(painter->device()->devicePixelRatio()).paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return forScale(1).actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return forScale(1).pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // `size` is in device pixels here, as QIcon asks its engine.
        return forScale(scale).pixmap(size / scale, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return forScale(1).availableSizes(mode, state);
    }
    bool isNull() override { return !QFile::exists(m_path); }
    QString key() const override { return QStringLiteral("zarnik-file"); }
    QIconEngine *clone() const override { return new FileIconEngine(*this); }

private:
    QIcon &forScale(qreal scale)
    {
        if (scale > 1) {
            if (m_sharp.isNull())
                m_sharp = QIcon(m_path); // QIcon adds the @2x copy beside the file
            return m_sharp;
        }
        if (m_plain.isNull())
            m_plain = QIcon(QPixmap(m_path));
        return m_plain;
    }

    QString m_path;
    QIcon m_plain;
    QIcon m_sharp;
};

} // namespace

QIcon icon(const char *name)
{
    return QIcon(new FileIconEngine(QStringLiteral(":/icons/%1.png").arg(QLatin1String(name))));
}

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
