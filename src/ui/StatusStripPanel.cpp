#include "ui/StatusStripPanel.h"

#include "session/SessionView.h"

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
    hide();
}

void StatusStripPanel::showStrip(const StatusStrip &strip)
{
    statusText->setText(strip.text);
    progress->setValue(strip.progress);
    progress->setVisible(strip.progressVisible);
    setVisible(strip.visible);
}
