#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

QString programFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString chooseWritableFolder(const QString &programFolder, const QString &userDataFolder)
{
    const bool packaged = QFileInfo::exists(programFolder + u'/' + QLatin1String(kInstalledMarker));
    return !packaged && QFileInfo(programFolder).isWritable() ? programFolder : userDataFolder;
}

QString writableFolder()
{
    static const QString folder = [] {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                             + QStringLiteral("/Zarnik Client");
        const QString chosen = chooseWritableFolder(programFolder(), data);
        if (chosen == data)
            QDir().mkpath(data);
        return chosen;
    }();
    return folder;
}

QString shippedFile(const QString &relative) { return programFolder() + u'/' + relative; }
QString writableFile(const QString &relative) { return writableFolder() + u'/' + relative; }

} // namespace platform
