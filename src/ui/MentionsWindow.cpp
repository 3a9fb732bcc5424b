#include "ui/MentionsWindow.h"

#include <QDateTime>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

MentionsWindow::MentionsWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("MentionsF"));
    setWindowTitle(QStringLiteral("Упоминания"));
    resize(520, 320);
    auto *layout = new QVBoxLayout(this);
    m_count = new QLabel(QStringLiteral("Строк, где назван ваш ник: 0"), this);
    m_count->setObjectName(QStringLiteral("MentionsCount"));
    layout->addWidget(m_count);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("MentionsList"));
    m_list->setAccessibleName(QStringLiteral("Упоминания"));
    m_list->setWordWrap(true);
    m_count->setBuddy(m_list);
    layout->addWidget(m_list, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("MentionsClose"));
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { activated(m_list->row(item)); });
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { activated(m_list->row(item)); });
}

void MentionsWindow::add(const MentionShown &mention, const QTextCursor &span)
{
    if (m_entries.size() >= kLimit) {
        m_entries.removeFirst();
        delete m_list->takeItem(0);
    }
    m_entries.append({mention.pane, span, mention.archiveId});
    QString line = mention.line;
    while (line.endsWith(u'\n') || line.endsWith(u'\r'))
        line.chop(1);
    m_list->addItem(QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("  ") + line);
    m_list->scrollToBottom();
    m_count->setText(QStringLiteral("Строк, где назван ваш ник: %1").arg(m_entries.size()));
    Q_EMIT countChanged(count());
}

void MentionsWindow::showList()
{
    show();
    raise();
    activateWindow();
    m_list->setFocus();
}

void MentionsWindow::activated(int row)
{
    if (row < 0 || row >= m_entries.size())
        return;
    const Entry &e = m_entries.at(row);
    Q_EMIT jumpRequested(e.pane, e.span, e.archiveId);
}
