// Filling the connection dialog's server list from a downloaded directory: the cache read,
// the parse and the real dialog's list (four columns, an icon per row), painted once.
// Target: 10 000 lines in under 50 ms.
// Run: bench_directory (offscreen by default).

#include "directory/CacheFile.h"
#include "ui/ConnectDialog.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

namespace {

QByteArray directoryFile(int lines)
{
    QByteArray file;
    for (int i = 0; i < lines; ++i)
        file += "\xd1\xe5\xf0\xe2\xe5\xf0 \xb9" + QByteArray::number(i) + "|chat" + QByteArray::number(i)
                + ".example.ru|2009|14.00 - 19.00|" + QByteArray::number(i % 5) + "|\r\n";
    return file;
}

void parseOnly(benchmark::State &state)
{
    const QByteArray file = directoryFile(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(parseDirectory(file));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The real connection dialog, as "Обновить" fills it after the pause.
void fillFromCacheAndPaint(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString cache = dir.filePath(QStringLiteral("Data/Servers.dat"));
    if (const platform::Result<> written = cachefile::writeWhole(cache, directoryFile(int(state.range(0)))); !written) {
        state.SkipWithError(qPrintable(written.error()));
        return;
    }
    ConnectDialog dialog(nullptr, {}, {});
    dialog.directory().setCacheFile(cache);
    dialog.show();
    auto *list = dialog.findChild<QTreeWidget *>(QStringLiteral("ListView1"));
    QCoreApplication::processEvents();
    for (auto _ : state) {
        dialog.directory().fillFromCache();
        list->viewport()->repaint();
        QCoreApplication::processEvents();
    }
    if (list->topLevelItemCount() != state.range(0) + 1)
        state.SkipWithError("the list was not filled");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(parseOnly)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(fillFromCacheAndPaint)->Arg(100)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The dialog reads and writes its remembered values: never the user's own.
    QTemporaryDir homes;
    qputenv("XDG_CONFIG_HOME", homes.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", homes.filePath(QStringLiteral("data")).toLocal8Bit());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
