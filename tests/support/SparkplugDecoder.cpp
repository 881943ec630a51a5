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
    QJsonArray list;
    for (const Received &r : messages)
        list.append(
            QJsonObject{{QStringLiteral("topic"), QString::fromUtf8(r.topic)},
                        {QStringLiteral("payload"), QString::fromLatin1(r.payload.toHex())}});
    QFile file(QDir(workFolder).filePath(QStringLiteral("messages.json")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(list).toJson());
    file.close();
    return QJsonDocument::fromJson(run(workFolder, {QStringLiteral("decode"), file.fileName()}))
        .array();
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
