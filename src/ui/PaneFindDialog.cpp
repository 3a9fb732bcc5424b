#include "ui/PaneFindDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

PaneFindDialog::PaneFindDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FindDialog1"));
    setWindowTitle(QStringLiteral("Найти"));
    setModal(false);
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    auto *label = new QLabel(QStringLiteral("&Образец:"), this);
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("FindText"));
    label->setBuddy(m_text);
    row->addWidget(label);
    row->addWidget(m_text, 1);
    layout->addLayout(row);

    auto *options = new QHBoxLayout;
    auto *checks = new QVBoxLayout;
    m_wholeWord = new QCheckBox(QStringLiteral("Только слово &целиком"), this);
    m_wholeWord->setObjectName(QStringLiteral("WholeWord"));
    m_matchCase = new QCheckBox(QStringLiteral("С учетом &регистра"), this);
    m_matchCase->setObjectName(QStringLiteral("MatchCase"));
    checks->addWidget(m_wholeWord);
    checks->addWidget(m_matchCase);
    options->addLayout(checks);
    auto *direction = new QGroupBox(QStringLiteral("Направление"), this);
    auto *directions = new QHBoxLayout(direction);
    m_up = new QRadioButton(QStringLiteral("&Вверх"), direction);
    m_up->setObjectName(QStringLiteral("DirectionUp"));
    auto *down = new QRadioButton(QStringLiteral("В&низ"), direction);
    down->setObjectName(QStringLiteral("DirectionDown"));
    // A search starts at the newest line, so it goes up from there unless asked otherwise.
    m_up->setChecked(true);
    directions->addWidget(m_up);
    directions->addWidget(down);
    options->addWidget(direction);
    layout->addLayout(options);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *next = buttons->addButton(QStringLiteral("Найти &далее"), QDialogButtonBox::AcceptRole);
    next->setObjectName(QStringLiteral("FindNext"));
    next->setDefault(true);
    next->setEnabled(false);
    QPushButton *cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("FindCancel"));
    layout->addWidget(buttons);
    connect(next, &QPushButton::clicked, this, &PaneFindDialog::findNext);
    connect(cancel, &QPushButton::clicked, this, &QDialog::hide);
    connect(m_text, &QLineEdit::textChanged, next, [next](const QString &t) { next->setEnabled(!t.isEmpty()); });
}

void PaneFindDialog::showForSearch()
{
    show();
    raise();
    activateWindow();
    m_text->setFocus();
    m_text->selectAll();
}

QString PaneFindDialog::searchText() const { return m_text->text(); }

QTextDocument::FindFlags PaneFindDialog::flags() const
{
    QTextDocument::FindFlags flags;
    if (m_matchCase->isChecked())
        flags |= QTextDocument::FindCaseSensitively;
    if (m_wholeWord->isChecked())
        flags |= QTextDocument::FindWholeWords;
    if (m_up->isChecked())
        flags |= QTextDocument::FindBackward;
    return flags;
}
