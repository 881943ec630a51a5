#include "core/DurableFile.h"

#include "core/DiskSync.h"

#include <QFileInfo>
#include <QSaveFile>

QString writeDurably(const QString &path, const std::function<QString(QFileDevice &)> &fill)
{
    QSaveFile file(path);
    // No writing in place: a half file under the final name is what this is here to avoid.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    if (QString problem = fill(file); !problem.isEmpty()) {
        file.cancelWriting();
        return problem;
    }
    if (QString problem = syncToDisk(file.handle()); !problem.isEmpty()) {
        file.cancelWriting();
        return problem;
    }
    if (!file.commit())
        return file.errorString();
    syncFolder(QFileInfo(path).absolutePath());
    return {};
}
