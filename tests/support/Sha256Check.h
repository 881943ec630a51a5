#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>

// `sha256sum -c SHA256SUMS` run in `folder`, as an operator checks the files: coreutils'
// own reading of the sums, not ours.
struct Sha256Check
{
    bool missing = false; // no sha256sum on this machine
    int status = -1;
    QByteArray output; // stdout and stderr
};

inline Sha256Check checkSha256Sums(const QString &folder)
{
    Sha256Check check;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("sha256sum"));
    if (program.isEmpty()) {
        check.missing = true;
        return check;
    }
    QProcess run;
    run.setWorkingDirectory(folder);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(program, {QStringLiteral("-c"), QStringLiteral("SHA256SUMS")});
    if (!run.waitForFinished(60000))
        return check;
    check.status = run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
    check.output = run.readAll();
    return check;
}
