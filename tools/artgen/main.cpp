// artgen: draws every picture and synthesises every sound the client ships.
//
//   artgen <repository root> [--sheet <review.png>]
//
// Writes Data/Smiles, Data/Status, Data/Sounds and src/ui/icons below the root. The
// output depends only on this program and the Qt version, so re-running it after a
// change touches only the files whose pictures changed.
#include "Canvas.h"
#include "ContactSheet.h"
#include "IconSet.h"
#include "SmileArt.h"
#include "SoundSynth.h"
#include "StatusArt.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

using namespace art;

namespace {

QList<QImage> framesOf(const QImage &strip, int frameWidth)
{
    QList<QImage> frames;
    for (int x = 0; x + frameWidth <= strip.width(); x += frameWidth)
        frames << strip.copy(x, 0, frameWidth, strip.height());
    return frames;
}

// The resource list the client compiles in: every icon under the prefix "/icons", each
// reachable as ":/icons/<file>".
void writeResourceList(const QString &path, QStringList files)
{
    files.sort();
    QString xml = QStringLiteral("<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/icons\">\n");
    for (const QString &f : files)
        xml += QStringLiteral("    <file alias=\"%1\">icons/%1</file>\n").arg(f);
    xml += QStringLiteral("</qresource>\n</RCC>\n");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(xml.toUtf8()) < 0) {
        std::fprintf(stderr, "artgen: cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: artgen <repository root> [--sheet <review.png>]\n");
        return 2;
    }
    const QDir root(args.at(1));
    QString sheetPath;
    const qsizetype sheetAt = args.indexOf(QStringLiteral("--sheet"));
    if (sheetAt > 0 && sheetAt + 1 < args.size())
        sheetPath = args.at(sheetAt + 1);

    ContactSheet sheet;

    const QString smilesDir = root.filePath(QStringLiteral("Data/Smiles"));
    QDir().mkpath(smilesDir);
    for (const SmileStyle &style : smileStyles()) {
        const QImage strip = smileStrip(style);
        savePng(strip, smilesDir + QLatin1Char('/') + style.file);
        sheet.addRow(style.title + QStringLiteral("  (%1x%2)").arg(style.width).arg(style.height),
                     framesOf(strip, style.width));
    }

    const QString statusDir = root.filePath(QStringLiteral("Data/Status"));
    QDir().mkpath(statusDir);
    const QList<QImage> status = statusPictures();
    savePng(horizontalStrip(status), statusDir + QStringLiteral("/status.png"));
    sheet.addRow(QStringLiteral("Status (16x16)"), status);

    const QString iconDir = root.filePath(QStringLiteral("src/ui/icons"));
    QDir().mkpath(iconDir);
    QStringList iconFiles;
    for (const QList<IconJob> &group : {menuIconJobs(), pictureIconJobs()}) {
        QList<QImage> row;
        for (const IconJob &job : group) {
            const QImage image = renderIcon(job);
            savePng(image, iconDir + QLatin1Char('/') + job.file);
            iconFiles << job.file;
            row << image;
            if (row.size() == 21) {
                sheet.addRow(QStringLiteral("Icons"), row);
                row.clear();
            }
        }
        if (!row.isEmpty())
            sheet.addRow(QStringLiteral("Icons"), row);
    }
    writeResourceList(root.filePath(QStringLiteral("src/ui/resources.qrc")), iconFiles);

    const QString soundDir = root.filePath(QStringLiteral("Data/Sounds"));
    QDir().mkpath(soundDir);
    for (const SoundFile &sound : clientSounds()) {
        QFile out(soundDir + QLatin1Char('/') + sound.name);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(sound.data) != sound.data.size()) {
            std::fprintf(stderr, "artgen: cannot write %s\n", qPrintable(out.fileName()));
            return 1;
        }
    }

    if (!sheetPath.isEmpty())
        savePng(sheet.render(), sheetPath);
    return 0;
}
