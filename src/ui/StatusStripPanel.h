#pragma once

#include <QFrame>

class QLabel;
class QProgressBar;
struct StatusStrip;

// The strip at the bottom that shows the steps of connecting.
class StatusStripPanel : public QFrame {
    Q_OBJECT
public:
    explicit StatusStripPanel(QWidget *parent);
    void showStrip(const StatusStrip &strip);

    QLabel *statusText;
    QProgressBar *progress;
};
