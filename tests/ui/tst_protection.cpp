#include "ClientFixture.h"
#include "../e2e/ServerProcess.h"

#include "protocol/KnownServers.h"
#include "protocol/ServerTrust.h"

#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

using namespace Qt::StringLiterals;

// What the windows show of a protected connection: the key's question in Russian with its
// own buttons, the mark beside the nick, "Сведения", and the connection dialog's note.
class TestProtection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstUseQuestionAndTheProtectedMark();
};

void TestProtection::firstUseQuestionAndTheProtectedMark()
{
    QTemporaryDir state;
    const QString address = u"127.0.84.21"_s;
    ServerProcess server(address, 24230, ClientFixture::sidePort(), 24231,
                         {u"--secure-port"_s, u"24240"_s, u"--state-dir"_s, state.path()});
    QVERIFY2(server.waitReady(), server.output().constData());

    ClientFixture f;
    // The question is a real modal box: it is read and answered from inside its own loop.
    QString caption, text, accept, cancel;
    bool answered = false;
    const auto answer = [&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(top);
            if (!box || box->objectName() != u"ChoiceBox"_s || !box->isVisible())
                continue;
            caption = box->windowTitle();
            text = box->text();
            accept = box->findChild<QPushButton *>(u"ChoiceAccept"_s)->text();
            cancel = box->findChild<QPushButton *>(u"ChoiceCancel"_s)->text();
            answered = true;
            box->findChild<QPushButton *>(u"ChoiceAccept"_s)->click();
            return true;
        }
        return false;
    };
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!answered)
            answer();
    });
    poll.start();
    f.connectTo(address, u"24230"_s, u"Анна"_s);
    QTRY_VERIFY_WITH_TIMEOUT(answered, 5000);
    QCOMPARE(caption, u"Ключ сервера"_s);
    QVERIFY(text.contains(u"Отпечаток ключа (SHA-256):"_s));
    QCOMPARE(accept, trust::kAcceptAndRememberButton.toString());
    QCOMPARE(cancel, trust::kCancelButton.toString());

    QTRY_VERIFY_WITH_TIMEOUT(f.w->session().mainConnection()->isOpen(), 5000);
    auto *mark = control<QLabel>(*f.w, "LabelProtection");
    QTRY_VERIFY(mark->isVisibleTo(f.w.get()));
    QCOMPARE(mark->text(), u"Защищённое соединение (TLS 1.3)"_s);
    QCOMPARE(mark->accessibleName(), mark->text());
    f.info->show();
    QCOMPARE(control<QLabel>(*f.info, "lprotection")->text(), u"Защищённое соединение (TLS 1.3)"_s);
    f.info->hide();

    // The connection dialog knows the server as a protected one now, and a stranger not.
    ConnectDialog dialog(
        nullptr, [] {}, [](const QString &) {});
    dialog.findChild<QLineEdit *>(u"Edit1"_s)->setText(address);
    dialog.findChild<PortEdit *>(u"Edit2"_s)->setText(u"24230"_s);
    QCOMPARE(dialog.findChild<QLabel *>(u"LabelProtection"_s)->text(),
             ConnectDialog::kKnownProtectedNote.toString());
    dialog.findChild<QLineEdit *>(u"Edit1"_s)->setText(u"127.0.84.22"_s);
    QCOMPARE(dialog.findChild<QLabel *>(u"LabelProtection"_s)->text(), ConnectDialog::kUnknownNote.toString());
    dialog.findChild<PortEdit *>(u"Edit2"_s)->setText(u"65530"_s);
    QCOMPARE(dialog.findChild<QLabel *>(u"LabelProtection"_s)->text(),
             ConnectDialog::kNoSecurePortNote.toString());

    f.w->disconnectFromServer();
    QTRY_VERIFY(!mark->isVisibleTo(f.w.get()));
    QCOMPARE(control<QLabel>(*f.info, "lprotection")->text(), u"Нет соединения"_s);
}

QTEST_MAIN(TestProtection)
#include "tst_protection.moc"
