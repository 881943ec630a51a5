#pragma once

#include "core/PublishingState.h"
#include "core/Services.h"
#include "logger/LogFolder.h"
#include "logger/LoggerOptions.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <memory>

class CardDriver;
class Engine;
class ModbusServer;
class WebView;
class Historian;
class Sparkplug;
class SettingsStore;
class StatusOutput;
struct HandedOverLog;

// Exit statuses of vantrel-logger.
namespace loggerexit {
inline constexpr int kDone = 0;
inline constexpr int kFailed = 1; // a file could not be written; its journal stays
inline constexpr int kBadOption = 2;
inline constexpr int kNoCard = 3;
inline constexpr int kFolderUnwritable = 4;
inline constexpr int kForced = 5; // a third stop signal: ended before the files were written
} // namespace loggerexit

// The recording engine without windows: writes what journals a kill left behind as files,
// connects the card (or its simulation), records the chosen channels and writes each log
// as a file when it ends: at local midnight, at the size asked for, and when told to stop.
// A card that stops answering ends the running files; they begin anew once it answers again.
class Logger : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(Logger)

public:
    Logger(const LoggerOptions &options, StatusOutput &status, QObject *parent = nullptr);
    ~Logger() override;

    // Sets everything up and starts; finished tells the exit status, also of a failure
    // on the way.
    void start();
    // The running files are ended and written, then finished.
    void stop(const QString &why);

    // What a publisher would show; empty while there is none.
    void setPublishingState(const QString &text) { m_publishing = text; }

signals:
    void finished(int exitStatus);

private:
    void cardAnswered(qint32 result, const QString &problem);
    void cardLost(const QString &reason);
    void startFiles();
    void endFiles();
    void handedOver(const std::shared_ptr<HandedOverLog> &log);
    void reportChecksum(const LogFolder::Written &w);
    void showProgress();
    void finishWhenWritten();
    void end(int status);

    LoggerOptions m_options;
    StatusOutput &m_status;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<CardDriver> m_driver;
    Services m_services;
    std::unique_ptr<LogFolder> m_folder;
    std::unique_ptr<Engine> m_engine;
    std::shared_ptr<ModbusServer> m_modbus; // while --modbus-port serves
    std::unique_ptr<WebView> m_web;         // while --web-port serves
    QTimer m_progressTimer;
    QTimer m_reconnectTimer;
    std::array<QDateTime, 2> m_fileStarted; // of the running files; invalid: none
    int m_pending = 0;                      // logs handed over, not yet written
    bool m_recording = false;
    bool m_stopping = false;
    bool m_ended = false;
    bool m_answeredOnce = false;
    int m_exitStatus = 0;
    qint64 m_filesWritten = 0;
    QString m_publishing;
    PublishingState::Connection m_publishingConnection = PublishingState::Connection::Off;
    // Gone before the engine: its clean stop after the last tick's samples.
    std::unique_ptr<Historian> m_historian;
    QString m_historianText;
    std::unique_ptr<Sparkplug> m_sparkplug;
    // The progress line shares its width with the counts and the file.
    static constexpr int kPublishingReasonLength = 40;
};
