/*
 * Looks at what stands at the path, opens it without following links, and looks again when the
 * open fails, so that a link or special file put there in between is still told as Refused and not
 * as a plain failure.
 */
#include "core/OwnFile.h"

#include "core/SafeOpen.h"

namespace {

OwnFileOpen refusal(PathKind kind, QString &why)
{
    why = kind == PathKind::SymbolicLink ? QStringLiteral("a symbolic link")
                                         : QStringLiteral("not a regular file");
    return OwnFileOpen::Refused;
}

} // namespace

OwnFileOpen openOwnFile(QFile &file, const QString &path, bool create, QString &why)
{
    const PathKind before = pathKind(path);
    if (before == PathKind::SymbolicLink || before == PathKind::Other)
        return refusal(before, why);
    if (!create && before == PathKind::Nothing)
        return OwnFileOpen::Missing;
    file.close();
    // NewOnly lets an existing file fail the open, which ends as Failed. Unbuffered, a write's
    // error shows at that write and not at a later flush.
    const QIODevice::OpenMode mode = create ? QIODevice::WriteOnly | QIODevice::Append |
                                                  QIODevice::Unbuffered | QIODevice::NewOnly
                                            : QIODevice::ReadOnly;
    const QString problem = openNoFollow(file, path, mode);
    if (problem.isEmpty())
        return OwnFileOpen::Opened;
    // Something was put in its place between the look and the open.
    if (const PathKind now = pathKind(path);
        now == PathKind::SymbolicLink || now == PathKind::Other)
        return refusal(now, why);
    why = problem;
    return !create && pathKind(path) == PathKind::Nothing ? OwnFileOpen::Missing
                                                          : OwnFileOpen::Failed;
}
