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

QString writableFolder()
{
    static const QString folder = [] {
        const QString own = programFolder();
        if (QFileInfo(own).isWritable())
            return own;
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                             + QStringLiteral("/Zarnik Client");
        QDir().mkpath(data);
        return data;
    }();
    return folder;
}

QString shippedFile(const QString &relative) { return programFolder() + u'/' + relative; }
QString writableFile(const QString &relative) { return writableFolder() + u'/' + relative; }

} // namespace platform
