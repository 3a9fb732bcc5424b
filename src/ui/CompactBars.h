#pragma once

#include <QObject>
#include <QPointer>

class QToolBar;
class QProxyStyle;

// The input area's tool bars drawn tight: no frame or ground of their own, no room between
// or around their buttons, and buttons as small as their pictures allow, with `padding`
// pixels around the picture. Style sheets did this before; they cost a style engine of their
// own, a parse per bar and a set of rules per button at every start.
//
// The bars follow the application's style, also when the theme engine changes it.
class CompactBars : public QObject {
public:
    explicit CompactBars(QObject *parent) : QObject(parent) {}
    ~CompactBars() override;

    // The bar and the buttons and separators it holds now; call again after adding some.
    void add(QToolBar *bar, int padding);
    // Once the application's style has changed: the bars take the new one.
    void followApplicationStyle();

private:
    QProxyStyle *styleFor(int padding);
    void applyTo(QToolBar *bar, int padding);

    struct Bar {
        QPointer<QToolBar> bar;
        int padding;
    };
    QList<Bar> m_bars;
    QProxyStyle *m_styles[2] = {nullptr, nullptr};
    QString m_baseName;
};
