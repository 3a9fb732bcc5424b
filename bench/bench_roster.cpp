// The user list's reaction to "#U": the model rebuild plus the repaint of a shown view.
// Run: bench_roster (offscreen by default).

#include "roster/RosterModel.h"
#include "ui/RosterView.h"

#include <QApplication>
#include <QHeaderView>

#include <benchmark/benchmark.h>

namespace {

QString usersBody(int count)
{
    QString body;
    for (int i = 0; i < count; ++i)
        body += QStringLiteral("Пользователь%1|Онлайн|Нет|192.168.%2.%3|1.7.7|%1 мин|%1|;")
                    .arg(i)
                    .arg(i / 256)
                    .arg(i % 256);
    return body;
}

void rebuildOnly(benchmark::State &state)
{
    const QString body = usersBody(int(state.range(0)));
    RosterModel model;
    for (auto _ : state)
        benchmark::DoNotOptimize(model.rebuild(body));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void rebuildAndRepaint(benchmark::State &state)
{
    const QString body = usersBody(int(state.range(0)));
    RosterView view;
    view.resize(200, 600);
    view.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        view.roster().rebuild(body);
        // The layout runs when the view paints; repaint() paints now instead of posting.
        view.viewport()->repaint();
        view.header()->viewport()->repaint();
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The painting alone, for telling the two costs apart.
void repaintOnly(benchmark::State &state)
{
    RosterView view;
    view.roster().rebuild(usersBody(int(state.range(0))));
    view.resize(200, 600);
    view.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        view.viewport()->repaint();
        view.header()->viewport()->repaint();
        QCoreApplication::processEvents();
    }
}

} // namespace

BENCHMARK(repaintOnly)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(rebuildOnly)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(rebuildAndRepaint)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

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
