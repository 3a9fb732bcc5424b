// Arbitrary bytes as a history file. Besides crashes, hangs and sanitizer reports, it checks
// what the pane relies on: whatever loads can be saved, and the saved history loads again
// as RTF with the same text and saves to the same bytes, so a history survives any number
// of connections unchanged.

#include "history/RtfReader.h"
#include "history/RtfWriter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QGuiApplication>
#include <QMessageLogContext>
#include <QTextDocument>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char *what, const QByteArray &first, const QByteArray &second)
{
    std::fprintf(stderr, "rtf invariant broken: %s\n--- first\n%s\n--- second\n%s\n", what,
                 first.constData(), second.constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) // NOLINT(readability-non-const-parameter): libFuzzer's signature
{
    // Pictures and fonts want a GUI application; the offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    // Broken pictures make Qt warn on nearly every input; the noise would drown the
    // fuzzer's own output and slow it down. libpng writes its errors to stderr itself:
    // run with -close_fd_mask=2 to drop those too (sanitizer reports still get through).
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QTextDocument loaded;
    if (readRtf(bytes, loaded) == LoadResult::Failed) {
        if (!loaded.isEmpty())
            fail("a failed load changed the document", bytes.toByteArray(), loaded.toPlainText().toUtf8());
        return 0;
    }

    const QByteArray saved = writeRtf(loaded);
    QTextDocument reloaded;
    if (readRtf(saved, reloaded) != LoadResult::Rtf)
        fail("a saved history does not load as RTF", saved, {});
    if (reloaded.toPlainText() != loaded.toPlainText())
        fail("the text changed on reloading", loaded.toPlainText().toUtf8(), reloaded.toPlainText().toUtf8());
    const QByteArray savedAgain = writeRtf(reloaded);
    if (savedAgain != saved)
        fail("saving the reloaded history gives other bytes", saved, savedAgain);
    return 0;
}
