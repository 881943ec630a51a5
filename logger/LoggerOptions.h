#pragma once

#include "core/LogRotation.h"
#include "core/PublishingSetup.h"
#include "model/CsvForm.h"
#include "plant/HistorianSetup.h"
#include "plant/SparkplugSetup.h"
#include "plant/WebSetup.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

// What the logger is told to do, from its command line and its configuration file. Every
// long option but --config, --help and --version is also a key of the file.
struct LoggerOptions
{
    QString folder;              // where the files go
    std::optional<int> interval; // ms; none: the stored interval
    QString simulate;            // empty: the card; "ramp", "sine" or "file:PATH"
    int period = 100;            // of the sine, in ticks
    RotationRule rotation;       // at midnight always; by size when given
    std::array<bool, 2> channels{true, true};
    bool workbooks = false; // --format xlsx: each file a workbook instead of CSV
    bool checksums = false; // --checksums: each file's line in the folder's SHA256SUMS
    CsvForm csvForm;        // --stamps iso, --header
    QString state;          // journals and settings store; empty: the user's usual places
    // Enabled once a host is given.
    PublishingSetup publishing;
    QString passwordFile;
    // The Modbus TCP server: on once a port is given.
    std::optional<int> modbusPort;
    QString modbusBind = QStringLiteral("127.0.0.1");
    // Enabled once --influx-url is given; the station is --station's.
    HistorianSetup historian;
    QString historianTokenFile;
    // A Sparkplug B edge node: on once a group is given; the broker is publishing's.
    SparkplugSetup sparkplug;
    // The web view: on once web-port is given and not 0; the station is --station's.
    WebSetup web;
    // --web-hash-password: a password is read from stdin and its hash line printed.
    bool webHashPassword = false;
    QString configFile; // the one that was read, if any
    bool help = false;
    bool version = false;
};

// The outcome of reading the options: the options, or the one line that says what is wrong
// (naming the option, or the file, line and key).
struct OptionsOutcome
{
    std::optional<LoggerOptions> options;
    QString error;
};

// Reads `arguments` (without the program's name) and the configuration file: the one of
// --config, else `defaultConfig` when that file exists. The command line wins over the
// file. `environment` answers STATE_DIRECTORY and CREDENTIALS_DIRECTORY. The broker's
// password comes from mqtt-password-file, which group and others must have no access to,
// else from $CREDENTIALS_DIRECTORY/mqtt-password when that exists; never from the command
// line. Once a password file is read the process stays non-dumpable (readSecretFile).
OptionsOutcome readLoggerOptions(const QStringList &arguments, const QString &defaultConfig,
                                 const std::function<QString(const char *)> &environment);

// "12", "64k", "10M", "2G" (k, M, G: 1024, 1024^2, 1024^3); nullopt for anything else or 0.
std::optional<qint64> parseSize(const QString &text);

// The text of --help.
QString loggerHelp();
