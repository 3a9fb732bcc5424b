#pragma once

#include "session/SessionView.h"

#include <QList>
#include <QTextCursor>
#include <QWidget>

class QLabel;
class QListWidget;

// "Упоминания": the lines of this run that named the own nick, newest last. A click on one
// asks for it to be shown: in its pane while the pane still holds it, otherwise in the archive.
class MentionsWindow : public QWidget {
    Q_OBJECT
public:
    explicit MentionsWindow(QWidget *parent);

    // `span`: the line in its pane (it follows the pane's edits).
    void add(const MentionShown &mention, const QTextCursor &span);
    int count() const { return int(m_entries.size()); }
    void showList();

    // The most kept; the oldest go first.
    static constexpr int kLimit = 1000;

Q_SIGNALS:
    void countChanged(int count);
    void jumpRequested(ConversationPane pane, const QTextCursor &span, qint64 archiveId);

private:
    struct Entry {
        ConversationPane pane;
        QTextCursor span;
        qint64 archiveId;
    };
    void activated(int row);

    QLabel *m_count;
    QListWidget *m_list;
    QList<Entry> m_entries;
};
