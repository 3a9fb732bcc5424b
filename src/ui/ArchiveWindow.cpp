#include "ui/ArchiveWindow.h"

#include "archive/ConversationArchive.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kIdRole = Qt::UserRole;

QString lineText(const ArchivedLine &l) { return ConversationArchive::shownText(l.shownAt) + QStringLiteral("  ") + l.line; }

} // namespace

ArchiveWindow::ArchiveWindow(ConversationArchive *archive, QWidget *parent) : QWidget(parent, Qt::Window), m_archive(archive)
{
    setObjectName(QStringLiteral("ArchiveF"));
    setWindowTitle(QStringLiteral("Архив"));
    resize(720, 520);
    auto *layout = new QVBoxLayout(this);

    auto *row = new QHBoxLayout;
    auto *label = new QLabel(QStringLiteral("&Искать:"), this);
    m_query = new QLineEdit(this);
    m_query->setObjectName(QStringLiteral("ArchiveQuery"));
    m_query->setPlaceholderText(QStringLiteral("слова из строки или ник"));
    m_query->setClearButtonEnabled(true);
    label->setBuddy(m_query);
    m_find = new QPushButton(QStringLiteral("&Найти"), this);
    m_find->setObjectName(QStringLiteral("ArchiveFind"));
    m_find->setDefault(true);
    row->addWidget(label);
    row->addWidget(m_query, 1);
    row->addWidget(m_find);
    layout->addLayout(row);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("ArchiveStatus"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_status);

    auto *split = new QSplitter(Qt::Vertical, this);
    m_results = new QTreeWidget(split);
    m_results->setObjectName(QStringLiteral("ArchiveResults"));
    m_results->setAccessibleName(QStringLiteral("Найденные строки"));
    m_results->setHeaderLabels({QStringLiteral("Дата"), QStringLiteral("Строка")});
    m_results->setRootIsDecorated(false);
    m_results->setUniformRowHeights(true);
    m_results->setAllColumnsShowFocus(true);
    m_results->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_results->header()->setStretchLastSection(true);
    auto *contextBox = new QWidget(split);
    auto *contextLayout = new QVBoxLayout(contextBox);
    contextLayout->setContentsMargins(0, 0, 0, 0);
    auto *contextLabel = new QLabel(QStringLiteral("&Разговор вокруг строки:"), contextBox);
    m_context = new QPlainTextEdit(contextBox);
    m_context->setObjectName(QStringLiteral("ArchiveContext"));
    m_context->setReadOnly(true);
    m_context->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    contextLabel->setBuddy(m_context);
    contextLayout->addWidget(contextLabel);
    contextLayout->addWidget(m_context, 1);
    split->addWidget(m_results);
    split->addWidget(contextBox);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);

    auto *buttons = new QHBoxLayout;
    m_export = new QPushButton(QStringLiteral("Сохранить как &текст..."), this);
    m_export->setObjectName(QStringLiteral("ArchiveExport"));
    m_export->setToolTip(QStringLiteral("Найденные строки, а при пустом поле поиска — весь архив, в текстовый файл (UTF-8)"));
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("ArchiveClose"));
    buttons->addWidget(m_export);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(m_find, &QPushButton::clicked, this, &ArchiveWindow::searchClicked);
    connect(m_query, &QLineEdit::returnPressed, this, &ArchiveWindow::searchClicked);
    connect(m_results, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item)
            showContext(item->data(0, kIdRole).toLongLong());
    });
    connect(m_export, &QPushButton::clicked, this, &ArchiveWindow::exportText);
    connect(close, &QPushButton::clicked, this, &QWidget::hide);

    if (!m_archive) {
        m_status->setText(QStringLiteral("Архив разговоров выключен."));
        for (QWidget *w : std::initializer_list<QWidget *>{m_query, m_find, m_export})
            w->setEnabled(false);
    } else {
        m_status->setText(QStringLiteral("Введите слова, которые нужно найти: регистр букв не важен, «ё» и «е» "
                                         "равны; «прив*» находит и «привет», и «привета»."));
    }
}

void ArchiveWindow::bringUp()
{
    show();
    raise();
    activateWindow();
}

void ArchiveWindow::showForSearch()
{
    bringUp();
    m_query->setFocus();
    m_query->selectAll();
}

void ArchiveWindow::searchClicked() { search(m_query->text()); }

void ArchiveWindow::search(const QString &words)
{
    if (!m_archive)
        return;
    if (m_query->text() != words)
        m_query->setText(words);
    m_results->clear();
    m_context->clear();
    const platform::Result<QList<ArchivedLine>> found = m_archive->search(words, kResultLimit);
    if (!found) {
        m_status->setText(QStringLiteral("Архив не читается: %1").arg(found.error()));
        return;
    }
    if (found->isEmpty()) {
        m_status->setText(words.trimmed().isEmpty() ? QStringLiteral("Введите слова, которые нужно найти.")
                                                    : QStringLiteral("Ничего не найдено."));
        return;
    }
    QList<QTreeWidgetItem *> items;
    items.reserve(found->size());
    for (const ArchivedLine &l : *found) {
        auto *item = new QTreeWidgetItem({ConversationArchive::shownText(l.shownAt), l.line});
        item->setData(0, kIdRole, l.id);
        item->setToolTip(1, l.line);
        items << item;
    }
    m_results->addTopLevelItems(items);
    m_status->setText(found->size() >= kResultLimit
                          ? QStringLiteral("Показаны последние %1 найденных строк; уточните поиск, чтобы увидеть более ранние.")
                                .arg(kResultLimit)
                          : QStringLiteral("Найдено строк: %1.").arg(found->size()));
    m_results->setCurrentItem(m_results->topLevelItem(0));
}

void ArchiveWindow::showLine(qint64 id)
{
    bringUp();
    showContext(id);
}

void ArchiveWindow::showContext(qint64 id)
{
    m_context->clear();
    if (!m_archive)
        return;
    const platform::Result<QList<ArchivedLine>> lines = m_archive->around(id, kContextLines, kContextLines);
    if (!lines) {
        m_status->setText(QStringLiteral("Архив не читается: %1").arg(lines.error()));
        return;
    }
    QStringList text;
    int hitRow = -1;
    for (const ArchivedLine &l : *lines) {
        if (l.id == id)
            hitRow = int(text.size());
        text << lineText(l);
    }
    m_context->setPlainText(text.join(QLatin1Char('\n')));
    if (hitRow < 0)
        return;
    // The line itself stands out and is in view; the pane's text is not changed for it.
    const QTextBlock block = m_context->document()->findBlockByNumber(hitRow);
    QTextCursor hit(block);
    hit.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextEdit::ExtraSelection mark;
    mark.cursor = hit;
    mark.format.setBackground(palette().color(QPalette::Highlight));
    mark.format.setForeground(palette().color(QPalette::HighlightedText));
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    m_context->setExtraSelections({mark});
    QTextCursor caret(block);
    m_context->setTextCursor(caret);
    m_context->centerCursor();
}

void ArchiveWindow::exportText()
{
    if (!m_archive)
        return;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString suggested = QDir(folder.isEmpty() ? QDir::homePath() : folder).filePath(QStringLiteral("Архив.txt"));
    const QString path = saveFileHook ? saveFileHook(this, suggested)
                                      : QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить как текст"), suggested,
                                                                     QStringLiteral("Текст (*.txt);;Все файлы (*)"));
    if (path.isEmpty())
        return;
    // Whole or not at all.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_status->setText(QStringLiteral("Файл \"%1\" не сохранён: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    const platform::Result<qint64> written = m_archive->exportText(m_query->text(), file);
    if (!written || !file.commit()) {
        m_status->setText(QStringLiteral("Файл \"%1\" не сохранён: %2")
                              .arg(QDir::toNativeSeparators(path), written ? file.errorString() : written.error()));
        return;
    }
    m_status->setText(QStringLiteral("Сохранено строк: %1, в файл \"%2\".").arg(*written).arg(QDir::toNativeSeparators(path)));
}
