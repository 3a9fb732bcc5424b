// Arbitrary bytes as the settings file, read and then partly rewritten through the store, as
// one run of the program does. Besides crashes, hangs and sanitizer reports it checks what
// users rely on: every value reads as text (so no load stops with a box at start-up), and
// saving some values keeps every other value of the file exactly as it was.

#include "platform/SettingsBackend.h"
#include "settings/SettingsStore.h"
#include "wire/Codec.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const QString kProgram = kProgramSection.toString();
const QString kProgramGroup = kSettingsKey.toString() + u'/' + kProgram;

// The names the three owners read and write.
constexpr std::array kNames = {
    u"Sounds", u"Skin", u"NewUser", u"Files", u"AlwaysOnTop", u"TimeOnChat", u"AutoConnect", u"History",
    u"PrivateChat", u"SendYouWrite", u"SendWeWrite", u"Smiles", u"SkinName", u"Panel", u"PMessage",
    u"Informers", u"Autostatus", u"ServerNews", u"SystemServer", u"CountMessages", u"Font", u"AutoAway",
    u"AutoNA", u"SkinColors", u"SkinSaturation", u"PortFS", u"PortFC", u"Record", u"Ban", u"Private",
    u"Height", u"Width", u"Left", u"Top", u"IG", u"Page", u"IP", u"Port", u"Nick"};

QString g_path;
qint64 g_stamp = 1'000'000'000;

[[noreturn]] void fail(const char *what, const QString &key, const QString &detail = {})
{
    std::fprintf(stderr, "settings file invariant broken: %s\nkey: %s\n%s\n", what, key.toUtf8().constData(),
                 detail.toUtf8().constData());
    std::abort();
}

// QSettings keeps a parsed file until its size or time stamp changes; a new stamp each time
// makes the next open read the bytes on disk.
void touch()
{
    QFile f(g_path);
    if (!f.open(QIODevice::ReadWrite) || !f.setFileTime(QDateTime::fromSecsSinceEpoch(++g_stamp), QFileDevice::FileModificationTime))
        fail("cannot set the file's time stamp", g_path);
}

void putFile(const uint8_t *data, size_t size)
{
    QFile f(g_path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || f.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        fail("cannot write the settings file", g_path);
    f.close();
    touch();
}

// QSettings finds a key by its normalised form (no empty parts); others are out of reach.
bool isNormal(const QString &key)
{
    return !key.isEmpty() && !key.startsWith(u'/') && !key.endsWith(u'/') && !key.contains(u"//");
}

QMap<QString, QString> snapshot()
{
    QMap<QString, QString> values;
    const auto settings = platform::openSettings();
    for (const QString &key : settings->allKeys()) {
        if (!isNormal(key))
            continue;
        const QVariant v = settings->value(key);
        if (v.userType() != QMetaType::QString)
            fail("a value is not text", key);
        values.insert(key, v.toString());
    }
    return values;
}

bool isWritten(const QString &key, const QStringList &written)
{
    if (!key.startsWith(kProgramGroup + u'/'))
        return false;
    const QString name = key.mid(kProgramGroup.size() + 1);
    for (const QString &w : written)
        if (name.compare(w, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Saving syncs the file to disk; a folder in memory keeps the runs fast where there is one.
    static QTemporaryDir home(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                  ? QStringLiteral("/dev/shm/fuzz_settingsfile-XXXXXX")
                                  : QDir::tempPath() + QStringLiteral("/fuzz_settingsfile-XXXXXX"));
    if (!home.isValid())
        fail("no temporary folder", home.path());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    g_path = platform::settingsFilePath();
    QDir().mkpath(QFileInfo(g_path).absolutePath());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    putFile(data, size);

    // Start-up: every owner reads its values; none of them may be refused.
    {
        SettingsStore store;
        for (const char16_t *n : kNames) {
            const QString name = QString::fromUtf16(n);
            if (const auto text = store.readString(kProgram, name, QString()); !text)
                fail("a value is refused", text.error());
            if (const auto number = store.readInteger(kProgram, name, 7); !number)
                fail("a value is refused", number.error());
            if (const auto flag = store.readBool(kProgram, name, true); !flag)
                fail("a value is refused", flag.error());
        }
    }
    const QMap<QString, QString> before = snapshot();

    // Shutdown: some values are written; one of them takes text from the input, so that the
    // writer's escaping meets every character. A NUL never survives (the reader drops it).
    QString nick = codec::decode(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(std::min<size_t>(size, 24))));
    nick.remove(QChar(u'\0'));
    const QStringList written = {QStringLiteral("Nick"), QStringLiteral("page"), QStringLiteral("Height")};
    {
        SettingsStore store;
        store.writeString(kProgram, written[0], nick);
        store.writeInteger(kProgram, written[1], 1);
        store.writeInteger(kProgram, written[2], -999999999);
        if (const platform::Result<> saved = store.close(); !saved)
            fail("saving failed", saved.error());
    }
    touch();

    const QMap<QString, QString> after = snapshot();
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (isWritten(it.key(), written))
            continue;
        if (!after.contains(it.key()))
            fail("a value was lost by saving others", it.key());
        if (after.value(it.key()) != it.value())
            fail("a value was changed by saving others", it.key(), it.value() + QStringLiteral(" -> ") + after.value(it.key()));
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (!before.contains(it.key()) && !isWritten(it.key(), written))
            fail("saving made up a value", it.key(), it.value());

    SettingsStore store;
    if (store.readString(kProgram, QStringLiteral("NICK"), QString()) != nick)
        fail("the written text does not read back", QStringLiteral("Nick"), nick);
    if (store.readInteger(kProgram, QStringLiteral("Page"), 0) != 1
        || store.readInteger(kProgram, QStringLiteral("height"), 0) != -999999999)
        fail("a written number does not read back", QStringLiteral("Page/Height"));
    return 0;
}
