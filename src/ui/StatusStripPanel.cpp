#include "ui/StatusStripPanel.h"

#include "session/SessionView.h"
#include "ui/RefreshLimiter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

StatusStripPanel::StatusStripPanel(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("Panel3"));
    setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->addWidget(new QLabel(QStringLiteral("Статус:"), this));
    statusText = new QLabel(this);
    statusText->setObjectName(QStringLiteral("LabelStatus"));
    QFont f = statusText->font();
    f.setBold(true);
    statusText->setFont(f);
    row->addWidget(statusText, 1);
    progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("ProgressBar1"));
    progress->setRange(0, 100);
    progress->setFixedWidth(150);
    progress->setTextVisible(false);
    row->addWidget(progress);
    // A long line is cut at the strip's end rather than widening the window; the whole of it
    // is the hint.
    statusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_textRefresh = new RefreshLimiter([this] {
        statusText->setText(m_text);
        statusText->setToolTip(m_text);
    },
                                       this);
    hide();
}

void StatusStripPanel::showStrip(const StatusStrip &strip)
{
    m_text = strip.text;
    // A strip that appears, goes or changes its shape shows its text at once.
    const bool reshaped = strip.visible == isHidden() || strip.progressVisible == progress->isHidden();
    if (reshaped)
        m_textRefresh->flush();
    else
        m_textRefresh->changed();
    progress->setValue(strip.progress);
    progress->setVisible(strip.progressVisible);
    setVisible(strip.visible);
}
