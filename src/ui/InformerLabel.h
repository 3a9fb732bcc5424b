#pragma once

#include "directory/Informer.h"

#include <QLabel>

// The informer at the right end of the bar under the conversation panes: its caption in bold,
// drawn as a link (hand cursor, blue, red while the pointer is over it), reporting a click.
// The caption is plain text whatever the news file holds, and a caption wider than the bar
// is shortened with "…" instead of widening the window.
class InformerLabel : public QLabel {
    Q_OBJECT
public:
    explicit InformerLabel(QWidget *parent = nullptr);

    void showInformer(const InformerState &informer);
    const InformerState &informer() const { return m_informer; }
    bool isHovered() const { return m_hovered; }
    // The colour the caption is drawn in now: the theme's informer colour, or its hover colour.
    QColor captionColour() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void clicked();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setHovered(bool hovered);
    void applyColour();
    void fitCaption();

    InformerState m_informer;
    bool m_hovered = false;
    bool m_pressed = false;
};
