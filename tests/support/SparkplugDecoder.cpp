#include "support/SparkplugDecoder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

namespace sparkplugdecoder {

namespace {

constexpr char kPython[] = "/usr/bin/python3";

QString messagesFile(const QString &workFolder, const std::vector<Received> &messages)
{
    QJsonArray list;
    for (const Received &r : messages)
        list.append(
            QJsonObject{{QStringLiteral("topic"), QString::fromUtf8(r.topic)},
                        {QStringLiteral("payload"), QString::fromLatin1(r.payload.toHex())}});
    QFile file(QDir(workFolder).filePath(QStringLiteral("messages.json")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(list).toJson());
    return file.fileName();
}

// Runs a program to its end: empty when it ended well, else what it said.
QString ranWell(const QString &program, const QStringList &args, const QString &folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        return program + QStringLiteral(" did not end: ") + p.errorString();
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromLocal8Bit(p.readAll()).trimmed().right(600);
    return {};
}

} // namespace

QString missing()
{
    if (QStandardPaths::findExecutable(QStringLiteral("protoc")).isEmpty())
        return QStringLiteral("no protoc (package protobuf-compiler)");
    QProcess p;
    p.start(QString::fromLatin1(kPython),
            {QStringLiteral("-c"), QStringLiteral("import google.protobuf")});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("no protobuf runtime for /usr/bin/python3 (package "
                              "python3-protobuf)");
    return {};
}

QByteArray run(const QString &workFolder, const QStringList &args)
{
    const QString py = QDir(workFolder).filePath(QStringLiteral("py"));
    QDir().mkpath(py);
    QProcess p;
    p.start(QString::fromLatin1(kPython), QStringList{QStringLiteral(DECODE_SPARKPLUG_SCRIPT),
                                                      QStringLiteral(SPARKPLUG_PROTO), py} +
                                              args);
    EXPECT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    return p.readAllStandardOutput();
}

QJsonArray decode(const QString &workFolder, const std::vector<Received> &messages)
{
    const QString file = messagesFile(workFolder, messages);
    return QJsonDocument::fromJson(run(workFolder, {QStringLiteral("decode"), file})).array();
}

Pysparkplug installPysparkplug(const QString &workFolder)
{
    const QString venv = QDir(workFolder).filePath(QStringLiteral("pysparkplug-venv"));
    if (const QString said =
            ranWell(QString::fromLatin1(kPython),
                    {QStringLiteral("-m"), QStringLiteral("venv"), venv}, workFolder);
        !said.isEmpty())
        return {{}, QStringLiteral("python3 -m venv failed (package python3-venv): ") + said};
    const QString pip = QDir(venv).filePath(QStringLiteral("bin/pip"));
    if (const QString said = ranWell(
            pip,
            {QStringLiteral("install"), QStringLiteral("--retries"), QStringLiteral("0"),
             QStringLiteral("--timeout"), QStringLiteral("10"), QStringLiteral("--no-cache-dir"),
             QStringLiteral("--disable-pip-version-check"), QStringLiteral("pysparkplug")},
            workFolder);
        !said.isEmpty())
        return {{}, QStringLiteral("pip install pysparkplug: ") + said};
    return {QDir(venv).filePath(QStringLiteral("bin/python")), {}};
}

QJsonArray decodeWithPysparkplug(const Pysparkplug &host, const QString &workFolder,
                                 const std::vector<Received> &messages)
{
    const QString file = messagesFile(workFolder, messages);
    QProcess p;
    p.start(host.python, {QStringLiteral(DECODE_PYSPARKPLUG_SCRIPT), file});
    EXPECT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0) << "pysparkplug's decoder: " << p.readAllStandardError().constData();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

QString typeOf(const QJsonObject &message)
{
    return message.value(QStringLiteral("topic")).toString().section(u'/', 2, 2);
}

QJsonObject metricOf(const QJsonObject &message, const QString &name)
{
    for (const QJsonValue v : message.value(QStringLiteral("metrics")).toArray()) {
        if (v.toObject().value(QStringLiteral("name")).toString() == name)
            return v.toObject();
    }
    return {};
}

} // namespace sparkplugdecoder
