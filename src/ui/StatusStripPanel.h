#pragma once

#include <QFrame>

class QLabel;
class QProgressBar;
class RefreshLimiter;
struct StatusStrip;

// The strip at the bottom that shows the steps of connecting and of a file transfer. A
// transfer changes the text once a packet: a run of such changes is shown at most 25 times a
// second, the last one always.
class StatusStripPanel : public QFrame {
    Q_OBJECT
public:
    explicit StatusStripPanel(QWidget *parent);
    void showStrip(const StatusStrip &strip);

    QLabel *statusText;
    QProgressBar *progress;

private:
    QString m_text;
    RefreshLimiter *m_textRefresh;
};
