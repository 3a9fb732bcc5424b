#pragma once

#include <QWidget>

#include <functional>

class ConversationArchive;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

// "Архив": the conversation archive's search. The words typed are looked for in every line
// ever shown (newest first, with their dates); choosing a result shows the conversation around
// it; the matches, or the whole archive, can be saved as a UTF-8 text file.
class ArchiveWindow : public QWidget {
    Q_OBJECT
public:
    // `archive` outlives the window; null: the archive is turned off.
    ArchiveWindow(ConversationArchive *archive, QWidget *parent);

    // Shows the window, ready for the words to look for.
    void showForSearch();
    // Shows the window with the conversation around archive line `id`.
    void showLine(qint64 id);
    // Looks for the words now (what "Найти" does).
    void search(const QString &words);

    static constexpr int kResultLimit = 500;
    static constexpr int kContextLines = 40;

    // Test seam: the file chosen in the save dialog (empty: cancelled).
    std::function<QString(QWidget *parent, const QString &suggested)> saveFileHook;

private:
    void searchClicked();
    void showContext(qint64 id);
    void exportText();
    void bringUp();

    ConversationArchive *m_archive;
    QLineEdit *m_query;
    QPushButton *m_find;
    QLabel *m_status;
    QTreeWidget *m_results;
    QPlainTextEdit *m_context;
    QPushButton *m_export;
};
