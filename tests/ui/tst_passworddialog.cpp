// The password dialog: what it lets through, and what the session gets back; the menu item
// that asks for it, and the divider of the missed lines.
#include "ClientFixture.h"

#include "ui/ConversationLog.h"
#include "ui/PasswordDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestPasswordDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void registrationChecksBothFields_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QString>("problem");
        QTest::newRow("same, long enough") << u"шесть6"_s << u"шесть6"_s << QString();
        QTest::newRow("different") << u"шесть6"_s << u"шесть7"_s << u"Пароли не совпадают."_s;
        QTest::newRow("too short") << u"пять5"_s << u"пять5"_s
                                   << u"Пароль слишком короткий: нужно не меньше 6 символов."_s;
        QTest::newRow("empty") << QString() << QString() << u"Введите пароль."_s;
        QTest::newRow("too long in UTF-8") << QString(129, u'ж') << QString(129, u'ж') << u"Пароль слишком длинный."_s;
        QTest::newRow("a bar and blanks are letters like others") << u"a | b c"_s << u"a | b c"_s << QString();
    }
    void registrationChecksBothFields()
    {
        QFETCH(QString, password);
        QFETCH(QString, repeat);
        QFETCH(QString, problem);
        PasswordDialog dialog(nullptr, {u"chat.example.org:2019"_s, u"Анна"_s, {}, true, true});
        dialog.findChild<QLineEdit *>(u"Edit1"_s)->setText(password);
        dialog.findChild<QLineEdit *>(u"Edit2"_s)->setText(repeat);
        QCOMPARE(dialog.problem(), problem);
        QPushButton *ok = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        QCOMPARE(ok->isEnabled(), problem.isEmpty());
        QCOMPARE(ok->text(), u"Зарегистрировать"_s);
        if (!password.isEmpty() && !repeat.isEmpty())
            QCOMPARE(dialog.findChild<QLabel *>(u"Label3"_s)->text(), problem);
        dialog.accept();
        QCOMPARE(dialog.answer().accepted, problem.isEmpty());
        if (problem.isEmpty())
            QCOMPARE(dialog.answer().password, password);
    }

    // A log-in shows the server's reason and one field; without a secret store nothing is
    // remembered, whatever the box said.
    void loginShowsTheReason()
    {
        PasswordDialog dialog(nullptr, {u"chat.example.org:2019"_s, u"Анна"_s, u"Неверный пароль."_s, false, false});
        QVERIFY(!dialog.findChild<QLineEdit *>(u"Edit2"_s));
        QCOMPARE(dialog.findChild<QLabel *>(u"Label2"_s)->text(), u"Неверный пароль."_s);
        QLineEdit *field = dialog.findChild<QLineEdit *>(u"Edit1"_s);
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QCheckBox *remember = dialog.findChild<QCheckBox *>(u"CheckBox1"_s);
        QCOMPARE(remember->text(), u"&Запомнить пароль"_s);
        QVERIFY(!remember->isEnabled());
        remember->setChecked(true);
        field->setText(u"abc"_s);
        dialog.accept();
        const PasswordAnswer answer = dialog.answer();
        QVERIFY(answer.accepted);
        QCOMPARE(answer.password, u"abc"_s);
        QVERIFY(!answer.remember);
    }

    // The item is in "Функции"; without a secure connection it says why, and asks nothing.
    void menuItemNeedsASecureConnection()
    {
        ClientFixture f;
        int asked = 0;
        f.w->passwordDialogHook = [&](PasswordDialog &) { return ++asked, int(QDialog::Rejected); };
        QAction *item = nullptr;
        for (QAction *a : f.w->findChildren<QAction *>())
            if (a->objectName() == u"RegisterNick1"_s)
                item = a;
        QVERIFY(item);
        QCOMPARE(item->text(), u"Зарегистрировать ник..."_s);
        item->trigger();
        QCOMPARE(asked, 0);
        QCOMPARE(f.boxes.size(), 1);
        QCOMPARE(f.boxes.first(),
                 u"Регистрация ника|Зарегистрировать ник можно, только когда вы подключены к серверу по защищённому соединению."_s);
    }

    void dividerCrossesThePublicPane()
    {
        ClientFixture f;
        f.w->showDivider(u"Пропущенные сообщения"_s);
        auto *pane = f.w->findChild<ConversationLog *>(u"Memo1"_s);
        QVERIFY(pane);
        QVERIFY(pane->toPlainText().contains(u"Пропущенные сообщения"_s));
    }
};

QTEST_MAIN(TestPasswordDialog)
#include "tst_passworddialog.moc"
