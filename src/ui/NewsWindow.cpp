#include "ui/NewsWindow.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
constexpr int kClientWidth = 288;
constexpr int kClientHeight = 327;
constexpr int kMemoWidth = 273;
constexpr int kMemoHeight = 281;
} // namespace

NewsWindow::NewsWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("NewsF"));
    setWindowTitle(QStringLiteral("Новости сервера"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(false);

    m_newsText = new QPlainTextEdit(this);
    m_newsText->setObjectName(QStringLiteral("MemoNews"));
    m_newsText->setAccessibleName(QStringLiteral("Новости сервера"));
    m_newsText->setReadOnly(true);
    m_newsText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_newsText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    m_newsText->setFont(tahoma);
    m_newsText->setFixedSize(kMemoWidth, kMemoHeight);

    m_closeButton = new QPushButton(QStringLiteral("Закрыть"), this);
    m_closeButton->setObjectName(QStringLiteral("Button1"));
    m_closeButton->setDefault(true);
    m_closeButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::hide);

    const int side = (kClientWidth - kMemoWidth) / 2;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(side, side, kClientWidth - kMemoWidth - side, side);
    layout->setSpacing(6);
    layout->addWidget(m_newsText);
    layout->addWidget(m_closeButton);

    setFixedSize(kClientWidth, kClientHeight);
}

void NewsWindow::showNews(const QString &text)
{
    m_newsText->setPlainText(text);
    show();
}

void NewsWindow::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        if (const QScreen *where = screen())
            move(where->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}
