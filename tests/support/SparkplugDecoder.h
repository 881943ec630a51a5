#pragma once

#include "support/Broker.h"

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <vector>

// Sparkplug B messages as a decoder that is not ours reads them: Google's protobuf runtime
// for /usr/bin/python3 (decode_sparkplug.py), the schema compiled by protoc into a folder of
// the test's own.
namespace sparkplugdecoder {

// Empty when the decoder can run here, else why not, naming the package (for GTEST_SKIP).
QString missing();
// Each message as {topic, timestamp, seq, metrics: [{name, datatype, value, historical,
// timestamp, properties}]}; a decoder that fails adds a test failure.
QJsonArray decode(const QString &workFolder, const std::vector<Received> &messages);
// decode_sparkplug.py with `args` after its schema and folder: what it printed.
QByteArray run(const QString &workFolder, const QStringList &args);

// pysparkplug, a third-party host library, from the Python package registry into a virtual
// environment of its own under `workFolder` (/usr/bin/python3 -m venv, then pip install).
struct Pysparkplug
{
    QString python;  // the environment's python; empty when it could not be had
    QString problem; // else why not: the step that failed and what it said
};
Pysparkplug installPysparkplug(const QString &workFolder);
// Each message as pysparkplug decodes it (decode_pysparkplug.py): {topic, timestamp, seq,
// metrics: [{name, datatype, value, historical, timestamp}]}.
QJsonArray decodeWithPysparkplug(const Pysparkplug &host, const QString &workFolder,
                                 const std::vector<Received> &messages);

// The type of a decoded message (NBIRTH, DDATA, ...), and a metric of it by name ({} if none).
QString typeOf(const QJsonObject &message);
QJsonObject metricOf(const QJsonObject &message, const QString &name);

} // namespace sparkplugdecoder
