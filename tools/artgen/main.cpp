// artgen: draws every picture and synthesises every sound the client ships.
//
//   artgen <repository root> [--sheet <review.png>]
//
// Writes Data/Smiles, Data/Status, Data/Sounds, src/ui/icons and packaging/icons below the
// root. Every picture of the program comes twice: "name.png" and "name@2x.png", the same
// drawing at twice the pixel size, which Qt picks on screens of device pixel ratio 2. The
// output depends only on this program and the Qt version, so re-running it after a change
// touches only the files whose pictures changed.
#include "Canvas.h"
#include "ContactSheet.h"
#include "IconSet.h"
#include "SmileArt.h"
#include "SoundSynth.h"
#include "StatusArt.h"
#include "TrayArt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

using namespace art;

namespace {

QString at2x(const QString &file)
{
    QString name = file;
    return name.insert(name.lastIndexOf(u'.'), QStringLiteral("@2x"));
}

// Saves the picture at both scales under "<dir>/<file>" and "<dir>/<name>@2x.png".
void savePair(const QString &dir, const QString &file, const QImage &one, const QImage &two)
{
    savePng(one, dir + QLatin1Char('/') + file);
    savePng(two, dir + QLatin1Char('/') + at2x(file));
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(data) != data.size()) {
        std::fprintf(stderr, "artgen: cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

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
        const QImage strip2 = smileStrip(style, 2);
        savePair(smilesDir, style.file, strip, strip2);
        sheet.addRow(style.title + QStringLiteral("  (%1x%2)").arg(style.width).arg(style.height),
                     framesOf(strip, style.width));
        sheet.addRow(style.title + QStringLiteral("  @2x"), framesOf(strip2, 2 * style.width));
    }

    const QString statusDir = root.filePath(QStringLiteral("Data/Status"));
    QDir().mkpath(statusDir);
    const QList<QImage> status = statusPictures();
    const QList<QImage> status2 = statusPictures(2);
    savePair(statusDir, QStringLiteral("status.png"), horizontalStrip(status), horizontalStrip(status2));
    sheet.addRow(QStringLiteral("Status (16x16)"), status);
    sheet.addRow(QStringLiteral("Status @2x"), status2);

    const QString iconDir = root.filePath(QStringLiteral("src/ui/icons"));
    QDir().mkpath(iconDir);
    QStringList iconFiles;
    for (const QList<IconJob> &group : {menuIconJobs(), pictureIconJobs()}) {
        QList<QImage> row, row2;
        for (const IconJob &job : group) {
            const QImage image = renderIcon(job);
            const QImage image2 = renderIcon(job, 2);
            savePair(iconDir, job.file, image, image2);
            iconFiles << job.file << at2x(job.file);
            row << image;
            row2 << image2;
            if (row.size() == 21) {
                sheet.addRow(QStringLiteral("Icons"), row);
                sheet.addRow(QStringLiteral("Icons @2x"), row2);
                row.clear();
                row2.clear();
            }
        }
        if (!row.isEmpty()) {
            sheet.addRow(QStringLiteral("Icons"), row);
            sheet.addRow(QStringLiteral("Icons @2x"), row2);
        }
    }
    for (const bool unread : {false, true}) {
        for (const int size : kTraySizes) {
            QList<QImage> row, row2;
            for (int status = 0; status < kStatusCount; ++status) {
                const QString file = trayIconFile(status, unread, size);
                row << trayIcon(status, unread, size);
                row2 << trayIcon(status, unread, size, 2);
                savePair(iconDir, file, row.last(), row2.last());
                iconFiles << file << at2x(file);
            }
            const QString label = QStringLiteral("Tray %1%2").arg(size).arg(unread ? QStringLiteral(", unread") : QString());
            sheet.addRow(label, row);
            sheet.addRow(label + QStringLiteral(" @2x"), row2);
        }
    }
    // The sharp copies are a resource of their own (see the client's build).
    QStringList plainFiles, sharpFiles;
    for (const QString &f : std::as_const(iconFiles))
        (f.contains(QStringLiteral("@2x.")) ? sharpFiles : plainFiles) << f;
    writeResourceList(root.filePath(QStringLiteral("src/ui/resources.qrc")), plainFiles);
    writeResourceList(root.filePath(QStringLiteral("src/ui/resources_2x.qrc")), sharpFiles);

    const QString desktopDir = root.filePath(QStringLiteral("packaging/icons"));
    QList<QImage> desktopRow;
    for (const IconJob &job : desktopIconJobs()) {
        const QString path = desktopDir + QLatin1Char('/') + job.file;
        QDir().mkpath(QFileInfo(path).path());
        desktopRow << renderIcon(job);
        savePng(desktopRow.last(), path);
    }
    sheet.addRow(QStringLiteral("Desktop icons"), desktopRow.mid(0, 6));
    QDir().mkpath(desktopDir + QStringLiteral("/scalable"));
    writeFile(desktopDir + QStringLiteral("/scalable/zarnik-client.svg"), appIconSvg());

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
