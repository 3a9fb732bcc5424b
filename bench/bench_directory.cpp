// Filling the connection dialog's server list from a downloaded directory: the cache read,
// the parse and a QTreeWidget laid out like the dialog's (four columns, an icon per row),
// painted once. Target: 10 000 lines in under 50 ms.
// Run: bench_directory (offscreen by default).

#include "directory/DirectoryDownload.h"
#include "directory/CacheFile.h"

#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <array>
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

// The dialog's list, as the dialog builds it.
class TreeView : public DirectoryView {
public:
    QTreeWidget tree;
    std::array<QIcon, serverlist::kIconCount> icons;

    TreeView()
    {
        tree.setColumnCount(4);
        tree.setHeaderLabels({QStringLiteral("Название"), QStringLiteral("Host (IP)"), QStringLiteral("Порт"),
                              QStringLiteral("Online*")});
        tree.setRootIsDecorated(false);
        tree.setUniformRowHeights(true);
        tree.setIconSize(QSize(16, 16));
        const int widths[] = {170, 125, 38, 102};
        for (int c = 0; c < 4; ++c)
            tree.header()->resizeSection(c, widths[c]);
        const QColor colours[] = {Qt::blue, Qt::red, Qt::darkYellow, Qt::gray, Qt::darkGreen};
        for (int i = 0; i < serverlist::kIconCount; ++i) {
            QPixmap p(16, 16);
            p.fill(colours[i]);
            icons[size_t(i)] = QIcon(p);
        }
        tree.resize(460, 180);
        tree.show();
    }

    void showDirectoryActivity(const DirectoryActivity &) override {}
    void showCountText(const QString &) override {}
    void showServers(const QList<ServerEntry> &rows) override
    {
        tree.clear();
        QList<QTreeWidgetItem *> items;
        items.reserve(rows.size());
        for (const ServerEntry &r : rows) {
            auto *item = new QTreeWidgetItem({r.Name, r.Host, r.Port, r.Online});
            if (r.Icon >= 0 && r.Icon < serverlist::kIconCount)
                item->setIcon(0, icons[size_t(r.Icon)]);
            items.append(item);
        }
        tree.addTopLevelItems(items);
    }
    void showInformation(const QString &, const QString &) override {}
    void showError(const QString &) override {}
};

void parseOnly(benchmark::State &state)
{
    const QByteArray file = directoryFile(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(parseDirectory(file));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void fillFromCacheAndPaint(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString cache = dir.filePath(QStringLiteral("Data/Servers.dat"));
    cachefile::writeWhole(cache, directoryFile(int(state.range(0))));
    TreeView view;
    DirectoryDownload download(view);
    download.setCacheFile(cache);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        download.fillFromCache();
        view.tree.viewport()->repaint();
        QCoreApplication::processEvents();
    }
    if (view.tree.topLevelItemCount() != state.range(0) + 1)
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
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
