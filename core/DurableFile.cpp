#include "core/DurableFile.h"

#include "core/DiskSync.h"
#include "core/SafeOpen.h"

#include <QFileInfo>
#include <QSaveFile>

QString writeDurably(const QString &path, const std::function<QString(QFileDevice &)> &fill)
{
    // QSaveFile follows a link at the name and replaces the file at its end: a link (or a
    // folder, a FIFO) where the file is to go is refused instead.
    if (QString problem = refuseNonRegular(path); !problem.isEmpty())
        return problem;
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
