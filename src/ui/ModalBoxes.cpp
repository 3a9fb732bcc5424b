#include "ui/ModalBoxes.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

void setIcon(QMessageBox &box, BoxKind kind)
{
    switch (kind) {
    case BoxKind::Plain: box.setIcon(QMessageBox::NoIcon); break;
    case BoxKind::Information: box.setIcon(QMessageBox::Information); break;
    case BoxKind::Warning: box.setIcon(QMessageBox::Warning); break;
    case BoxKind::Error: box.setIcon(QMessageBox::Critical); break;
    }
}

} // namespace

void showModalBox(QWidget *parent, BoxKind kind, const QString &caption, const QString &text)
{
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    setIcon(box, kind);
    box.exec();
}

bool askChoiceBox(QWidget *parent, BoxKind kind, const QString &caption, const QString &text,
                  const QString &acceptButton, const QString &cancelButton)
{
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("ChoiceBox"));
    box.setWindowTitle(caption);
    box.setText(text);
    setIcon(box, kind);
    // A fingerprint is read pair by pair: it may be selected and copied.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton *accept = box.addButton(acceptButton, QMessageBox::AcceptRole);
    accept->setObjectName(QStringLiteral("ChoiceAccept"));
    QPushButton *cancel = box.addButton(cancelButton, QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("ChoiceCancel"));
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == accept;
}

QString askLine(QWidget *parent, const QString &title, const QString &prompt, const QString &defaultText)
{
    bool ok = false;
    const QString answer = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, defaultText, &ok);
    return ok ? answer : defaultText;
}
