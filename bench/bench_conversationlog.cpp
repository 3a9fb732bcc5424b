// Render + trim throughput of a conversation pane: 20 000 message lines with smiles, at
// CountMessages 30 and 5000, in a shown pane (layout needs a width). The per-line cost is
// printed for the first and the last thousand lines, so a cost that grows with the pane's
// size shows as a difference between the two.
#include "ui/ConversationLog.h"
#include "ui/SmilePictures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

QString line(int i)
{
    return QStringLiteral("Анна%1 [12:%2:05] > сообщение номер %3 :-) с картинкой ;-) и текстом LOL\r\n")
        .arg(i % 7)
        .arg(i % 60, 2, 10, QLatin1Char('0'))
        .arg(i);
}

void run(int limit, int lines, const QSize &size)
{
    ConversationLog pane;
    pane.setLineLimit([limit] { return limit; });
    pane.resize(size);
    pane.show();
    SmilePictureSource smiles;
    smiles.choose(QStringLiteral("Агент"));
    QTextCharFormat format;
    format.setFontFamilies({QStringLiteral("Tahoma")});
    format.setFontPointSize(8);

    QElapsedTimer all, slice;
    all.start();
    slice.start();
    double firstK = 0, lastK = 0;
    for (int i = 0; i < lines; ++i) {
        pane.renderItems(line(i), format, smiles, {});
        if (i == 999) {
            firstK = slice.nsecsElapsed() / 1e3 / 1000;
        }
        if (i == lines - 1000)
            slice.restart();
        if (i % 200 == 0)
            QCoreApplication::processEvents();   // let the pane paint now and then, as in use
    }
    lastK = slice.nsecsElapsed() / 1e3 / 1000;
    const double seconds = all.nsecsElapsed() / 1e9;
    std::printf("CountMessages %5d, pane %4dx%-4d: %d lines in %.3f s = %8.0f lines/s; "
                "first 1000: %.1f us/line, last 1000: %.1f us/line; rows kept %d\n",
                limit, size.width(), size.height(), lines, seconds, lines / seconds, firstK, lastK,
                pane.layoutRowCount());
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 20000;
    for (int limit : {30, 5000})
        for (QSize size : {QSize(500, 300), QSize(1200, 900)})
            run(limit, lines, size);
    return 0;
}
