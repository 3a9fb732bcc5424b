// The window at its smallest: every caption, the status button and the nick read whole,
// whatever the nick, the status, the tabs, the top panel and the desktop's font.
#include "ClientFixture.h"

#include "roster/RosterModel.h"
#include "ui/ConversationArea.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QTabBar>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// What is cut: a caption narrower than its text needs. Pictures and tool bars' buttons
// (which fold into the bar's extension) are not captions.
QStringList cutCaptions(QWidget &window)
{
    QStringList cut;
    for (QLabel *label : window.findChildren<QLabel *>()) {
        if (!label->isVisibleTo(&window) || label->text().isEmpty())
            continue;
        // A caption that may wrap is whole when its lines fit; one that may not, when its line does.
        if (label->wordWrap()) {
            if (label->height() < label->heightForWidth(label->width()))
                cut << u"label %1 (%2 high < %3)"_s.arg(label->text()).arg(label->height()).arg(label->heightForWidth(label->width()));
            continue;
        }
        if (label->width() < label->sizeHint().width())
            cut << u"label %1 (%2 < %3)"_s.arg(label->text()).arg(label->width()).arg(label->sizeHint().width());
    }
    for (QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        if (!button->isVisibleTo(&window) || button->text().isEmpty() || qobject_cast<QToolBar *>(button->parentWidget()))
            continue;
        if (button->width() < button->sizeHint().width())
            cut << u"button %1 (%2 < %3)"_s.arg(button->text()).arg(button->width()).arg(button->sizeHint().width());
    }
    for (QTabBar *bar : window.findChildren<QTabBar *>()) {
        if (!bar->isVisibleTo(&window))
            continue;
        for (int i = 0; i < bar->count(); ++i)
            if (bar->tabRect(i).width() < bar->fontMetrics().horizontalAdvance(bar->tabText(i)))
                cut << u"tab "_s + bar->tabText(i);
    }
    for (QHeaderView *header : window.findChildren<QHeaderView *>()) {
        if (!header->isVisibleTo(&window) || !header->model())
            continue;
        const QString text = header->model()->headerData(0, Qt::Horizontal).toString();
        if (header->sectionSize(0) < header->fontMetrics().horizontalAdvance(text))
            cut << u"column "_s + text;
    }
    return cut;
}

} // namespace

class TestMinimumSize : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void captionsReadWholeAtTheSmallestSize_data();
    void captionsReadWholeAtTheSmallestSize();
};

void TestMinimumSize::captionsReadWholeAtTheSmallestSize_data()
{
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("image");
    QTest::addColumn<bool>("tabsAndPanel");
    QTest::addColumn<int>("fontPoints"); // 0: the desktop's own
    QTest::newRow("as it starts") << u"Анна"_s << u"Онлайн"_s << 0 << false << 0;
    QTest::newRow("longest status, long nick") << u"Константинопольский_Александр"_s << u"Готов поболтать"_s << 4
                                               << false << 0;
    QTest::newRow("widest nick the server takes") << QString(32, u'Ш') << u"Не беспокоить"_s << 5 << true << 0;
    QTest::newRow("large desktop font") << u"Константинопольский_Александр"_s << u"Готов поболтать"_s << 4 << true << 14;
}

void TestMinimumSize::captionsReadWholeAtTheSmallestSize()
{
    QFETCH(QString, nick);
    QFETCH(QString, status);
    QFETCH(int, image);
    QFETCH(bool, tabsAndPanel);
    QFETCH(int, fontPoints);
    const QFont desktopFont = QApplication::font();
    if (fontPoints > 0) {
        QFont big = desktopFont;
        big.setPointSize(fontPoints);
        QApplication::setFont(big);
    }
    {
        ClientFixture f;
        f.options->checkBox(&Options::PrivateChat)->setChecked(tabsAndPanel);
        f.options->checkBox(&Options::Panel)->setChecked(tabsAndPanel);
        f.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
        f.w->nickChanged(nick);
        f.w->statusButtonChanged(status, image);
        f.w->connectionUiChanged({false, true, true, true});
        f.w->session().roster().setCaption(u"В сети (12345)"_s);
        // As small as it goes: the window takes its minimum, which the contents decide.
        f.w->resize(1, 1);
        QTRY_COMPARE(f.w->size(), f.w->minimumSize());
        QTRY_VERIFY2(cutCaptions(*f.w).isEmpty(), qPrintable(cutCaptions(*f.w).join(u'\n')));
        QVERIFY(f.w->width() >= 580 && f.w->height() >= 465);
        // The nick and the status button are on screen, whole.
        auto *area = f.w->findChild<ConversationArea *>();
        QVERIFY(area->nickLabel->isVisible());
        QCOMPARE(area->nickLabel->text(), nick);
        QCOMPARE(area->statusButton->text(), status);
        QVERIFY(area->statusButton->width() >= area->statusButton->sizeHint().width());

        // A shorter nick needs less; a longer one more, and the window grows with it.
        const int before = f.w->width();
        f.w->nickChanged(nick + nick);
        QTRY_VERIFY(f.w->width() > before || nick.size() < 8);
        QTRY_VERIFY2(cutCaptions(*f.w).isEmpty(), qPrintable(cutCaptions(*f.w).join(u'\n')));
    }
    QApplication::setFont(desktopFont);
}

QTEST_MAIN(TestMinimumSize)
#include "tst_minimumsize.moc"
