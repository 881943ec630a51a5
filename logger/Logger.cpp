#include "logger/Logger.h"

#include "card/HelperCardDriver.h"
#include "card/SimulatedCardDriver.h"
#include "core/ChecksumList.h"
#include "core/Engine.h"
#include "logger/StatusOutput.h"
#include "model/Module1.h"
#include "model/SettingsStore.h"
#include "plant/Historian.h"
#include "plant/ModbusServer.h"
#include "plant/Sparkplug.h"
#include "plant/WebView.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kReconnectMs = 10000;

int countOf(const std::array<bool, kChannelCount> &channels)
{
    return int(std::count(channels.begin(), channels.end(), true));
}

QString sizeText(qint64 bytes)
{
    if (bytes < 10 * 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 10 * 1024 * 1024)
        return QStringLiteral("%1 kB").arg(bytes / 1024);
    return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
}

} // namespace

Logger::Logger(const LoggerOptions &options, StatusOutput &status, QObject *parent)
    : QObject(parent), m_options(options), m_status(status)
{
    m_progressTimer.setInterval(1000);
    connect(&m_progressTimer, &QTimer::timeout, this, &Logger::showProgress);
    m_reconnectTimer.setInterval(kReconnectMs);
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, [this] {
        if (!m_stopping)
            m_engine->connectCard();
    });
}

Logger::~Logger()
{
    // The engine's threads end before the driver they call and the store they read go; the
    // historian after the engine's last tick, so that it has every sample of the files. The
    // web view reads the engine: it goes first.
    m_web.reset();
    m_engine.reset();
    m_historian.reset();
    m_sparkplug.reset();
}

void Logger::end(int status)
{
    if (m_ended)
        return;
    m_ended = true;
    m_progressTimer.stop();
    m_reconnectTimer.stop();
    m_status.endProgress();
    emit finished(status);
}

void Logger::start()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    QString journals;
    if (!m_options.state.isEmpty()) {
        LogFolder state(m_options.state, QLocale::c());
        if (const QString problem = state.check(); !problem.isEmpty()) {
            m_status.error(QStringLiteral("vantrel-logger: --state %1: %2")
                               .arg(QDir::toNativeSeparators(m_options.state), problem));
            return end(loggerexit::kFolderUnwritable);
        }
        m_store = std::make_unique<SettingsStore>(
            QDir(m_options.state).filePath(QStringLiteral("Quorvane.conf")));
        journals = QDir(m_options.state).filePath(QStringLiteral("journals"));
    } else {
        m_store = std::make_unique<SettingsStore>();
        // Apart from the window program's journals: those it offers to its operator.
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (!data.isEmpty())
            journals = data + QStringLiteral("/logger-journals");
    }

    if (m_options.simulate == u"ramp") {
        m_driver = std::make_unique<SimulatedCardDriver>(SimulatedCardDriver::ramp());
    } else if (m_options.simulate == u"sine") {
        m_driver =
            std::make_unique<SimulatedCardDriver>(SimulatedCardDriver::sine(m_options.period));
    } else if (m_options.simulate.startsWith(QLatin1String("file:"))) {
        const QString path = m_options.simulate.mid(5);
        QFile file(path);
        QString error = file.open(QIODevice::ReadOnly) ? QString() : file.errorString();
        std::optional<std::vector<SimulatedCardDriver::Row>> rows;
        if (error.isEmpty())
            rows = SimulatedCardDriver::parseTable(file.readAll(), error);
        if (!rows) {
            m_status.error(QStringLiteral("vantrel-logger: --simulate: %1: %2").arg(path, error));
            return end(loggerexit::kBadOption);
        }
        m_driver = std::make_unique<SimulatedCardDriver>(SimulatedCardDriver::table(*rows));
    } else {
        // The driver library runs in its helper process, as for the window program.
        m_driver = std::make_unique<HelperCardDriver>(
            QDir(programFolder).filePath(HelperCardDriver::helperFileName()), programFolder);
    }

    m_services = Services{
        .driver = m_driver.get(),
        .store = m_store.get(),
        .locale = QLocale::system(),
        .csvForm = m_options.csvForm,
        .now = [] { return QDateTime::currentDateTime(); },
        .nowMicros = systemUtcMicros,
        .programFolder = programFolder,
        .parametersFallback = defaultParametersFallback(),
        .journalFolder = journals,
    };

    m_folder = std::make_unique<LogFolder>(m_options.folder, m_services.locale,
                                           m_options.workbooks ? LogFolder::Form::Workbook
                                                               : LogFolder::Form::Csv);
    if (const QString problem = m_folder->check(); !problem.isEmpty()) {
        m_status.error(QStringLiteral("vantrel-logger: --folder %1: %2")
                           .arg(QDir::toNativeSeparators(m_options.folder), problem));
        return end(loggerexit::kFolderUnwritable);
    }
    m_folder->setChecksums(m_options.checksums);
    for (const LogFolder::Written &w : m_folder->recover(journals)) {
        if (w.ok()) {
            QString damage;
            if (w.damaged > 0)
                damage =
                    QStringLiteral("; %1 damaged %2 left out")
                        .arg(w.damaged)
                        .arg(w.damaged == 1 ? QStringLiteral("line") : QStringLiteral("lines"));
            m_status.event(QStringLiteral("recovered %1 (%2 samples, from a journal left "
                                          "behind%3)")
                               .arg(QDir::toNativeSeparators(w.path))
                               .arg(w.samples)
                               .arg(damage));
        } else {
            m_status.error(QStringLiteral("could not recover a journal into %1: %2")
                               .arg(QDir::toNativeSeparators(w.path), w.error));
        }
        reportChecksum(w);
    }
    for (const LogFolder::Written &w : m_folder->addMissingChecksums()) {
        if (w.ok())
            m_status.event(QStringLiteral("added the missing line of %1 to %2")
                               .arg(QDir::toNativeSeparators(w.path), ChecksumList::kFileName));
        else
            m_status.error(
                QStringLiteral("could not add %1 to %2: %3")
                    .arg(QDir::toNativeSeparators(w.path.isEmpty() ? m_options.folder : w.path),
                         ChecksumList::kFileName, w.error));
    }

    // What the broker receives is what the files hold: the samples published are those of
    // the files' runs, and a lost card ends a run at the tick it failed.
    m_engine = std::make_unique<Engine>(
        m_services, EngineOptions{.publishRunsOnly = true, .cardLossEndsRun = true});
    // What is lost on the way to a file of the state folder is said once, with how much.
    connect(m_engine.get(), &Engine::sinkTrouble, this,
            [this](const QString &sink, const QString &what) {
                m_status.event(QStringLiteral("%1: %2").arg(sink, what));
            });
    connect(
        &m_engine->alarms(), &AlarmMonitor::logFailed, this,
        [this](const QString &reason) {
            m_status.event(
                QStringLiteral("the alarm log %1 could not be written (%2); the alarms "
                               "are still shown here")
                    .arg(QDir::toNativeSeparators(m_engine->alarms().logPath()), reason));
        },
        Qt::QueuedConnection);
    connect(
        &m_engine->alarms(), &AlarmMonitor::logResumed, this,
        [this](qint64 lost) {
            m_status.event(QStringLiteral("the alarm log %1 is written again; %2 alarm lines "
                                          "were not written")
                               .arg(QDir::toNativeSeparators(m_engine->alarms().logPath()))
                               .arg(lost));
        },
        Qt::QueuedConnection);
    m_engine->startUp();
    const int interval = m_options.interval.value_or(m_engine->model().settings.getInterval());
    if (interval <= 0) {
        m_status.error(QStringLiteral("vantrel-logger: --interval: the stored interval is 0 "
                                      "(no sampling); give one"));
        return end(loggerexit::kBadOption);
    }
    m_engine->programTimer(interval);
    m_engine->setRotation(m_options.rotation);
    for (int i = 0; i < kChannelCount; ++i)
        connect(&m_engine->recording(i), &ChannelRecording::handedOver, this, &Logger::handedOver);
    for (int i = 0; i < kChannelCount; ++i) {
        connect(&m_engine->recording(i), &ChannelRecording::journalFailed, this,
                [this, i](const QString &reason) {
                    m_status.event(QStringLiteral("CH%1: the journal could not be written (%2); "
                                                  "the file is still written when it ends")
                                       .arg(i + 1)
                                       .arg(reason));
                });
    }
    // Publishing: the progress line shows how it stands; the events say when the connection
    // changes, not every change of the backlog.
    connect(m_engine.get(), &Engine::publishingChanged, this, [this](const PublishingState &state) {
        setPublishingState(state.text(kPublishingReasonLength));
        if (state.connection == m_publishingConnection)
            return;
        m_publishingConnection = state.connection;
        QString line = state.text(std::numeric_limits<int>::max());
        if (state.connection == PublishingState::Connection::Connecting && !state.problem.isEmpty())
            line += QStringLiteral(": ") + state.problem.simplified();
        if (!line.isEmpty())
            m_status.event(line);
    });
    if (m_options.publishing.enabled)
        m_engine->setPublishing(m_options.publishing);
    if (m_options.modbusPort) {
        m_modbus = std::make_shared<ModbusServer>();
        const QString problem =
            m_modbus->start(m_options.modbusBind, quint16(*m_options.modbusPort));
        if (!problem.isEmpty()) {
            m_status.error(QStringLiteral("vantrel-logger: modbus: ") + problem);
            m_modbus.reset();
            return end(loggerexit::kBadOption);
        }
        m_engine->addSink(m_modbus);
        m_status.event(QStringLiteral("modbus: serving on %1:%2")
                           .arg(m_options.modbusBind)
                           .arg(m_modbus->port()));
    }
    if (m_options.web.enabled) {
        m_web = std::make_unique<WebView>(*m_engine);
        connect(m_web.get(), &WebView::trouble, this,
                [this](const QString &what) { m_status.event(QStringLiteral("web: ") + what); });
        if (const QString problem = m_web->apply(m_options.web); !problem.isEmpty()) {
            m_status.error(QStringLiteral("vantrel-logger: web: ") + problem);
            m_web.reset();
            return end(loggerexit::kBadOption);
        }
        m_status.event(
            QStringLiteral("web: serving on %1://%2:%3")
                .arg(m_options.web.tls() ? QStringLiteral("https") : QStringLiteral("http"),
                     m_options.web.bind)
                .arg(m_web->port()));
    }
    if (m_options.historian.enabled) {
        // Its outbox beside the publisher's; the samples those of the runs (Tick::forPlant).
        m_historian = std::make_unique<Historian>(*m_engine, journals);
        connect(m_historian.get(), &Historian::trouble, this,
                [this](const QString &what) { m_status.event(what); });
        connect(m_historian.get(), &Historian::stateChanged, this,
                [this](const HistorianState &state) {
                    m_historianText = state.text(kPublishingReasonLength);
                });
        m_historian->apply(m_options.historian);
    }
    if (m_options.sparkplug.enabled) {
        // A broker client of its own (its will is the NDEATH), its outbox beside the others.
        m_sparkplug = std::make_unique<Sparkplug>(*m_engine, journals);
        connect(m_sparkplug.get(), &Sparkplug::trouble, this,
                [this](const QString &what) { m_status.event(what); });
        for (int c = 0; c < kChannelCount; ++c) {
            const channel &ch = *m_engine->model().channels[std::size_t(c)];
            m_sparkplug->setScale(c, {ch.getMinRange(), ch.getMaxRange()});
        }
        m_sparkplug->apply(m_options.sparkplug);
    }
    connect(m_engine.get(), &Engine::cardAnswered, this, &Logger::cardAnswered);
    connect(m_engine.get(), &Engine::runEnded, this,
            [this](const std::array<bool, kChannelCount> &ended) { m_pending += countOf(ended); });
    connect(m_engine.get(), &Engine::cardLost, this, &Logger::cardLost);
    connect(m_engine.get(), &Engine::alarmOccurred, this, [this](const AlarmEvent &e) {
        QString line = QStringLiteral("alarm: %1 %2")
                           .arg(AlarmEvent::typeText(e.type),
                                e.channel >= 0 ? QStringLiteral("CH%1").arg(e.channel + 1)
                                               : QStringLiteral("card"));
        if (!e.what.isEmpty())
            line += QLatin1Char(' ') + e.what;
        if (!std::isnan(e.value))
            line += QStringLiteral(" at %1 %2").arg(e.value).arg(e.unit);
        if (!e.note.isEmpty())
            line += QStringLiteral(" (%1)").arg(e.note);
        m_status.event(line);
    });
    m_engine->connectCard();
}

void Logger::cardAnswered(qint32 result, const QString &problem)
{
    if (m_stopping)
        return;
    const bool answered = result >= 0 && result <= 3;
    if (!answered && !m_answeredOnce) {
        // At the start: nothing to record from.
        QString line = QStringLiteral("vantrel-logger: no card");
        if (!problem.isEmpty())
            line += QStringLiteral(": ") + problem.simplified();
        else
            line += QStringLiteral(" answered (OpenDevice gave %1)").arg(result);
        m_status.error(line);
        return end(loggerexit::kNoCard);
    }
    if (!answered) {
        m_reconnectTimer.start();
        return;
    }
    if (m_answeredOnce)
        m_status.event(QStringLiteral("card answered again"));
    m_answeredOnce = true;
    startFiles();
}

void Logger::startFiles()
{
    if (m_recording)
        return;
    m_recording = true;
    QStringList names;
    m_engine->beginRun(m_options.channels);
    for (int i = 0; i < kChannelCount; ++i) {
        if (!m_options.channels[std::size_t(i)])
            continue;
        m_fileStarted[std::size_t(i)] = m_engine->recording(i).started();
        names << LogFolder::baseName(qint16(i), m_fileStarted[std::size_t(i)]);
    }
    QString rotation = QStringLiteral("at midnight");
    if (m_options.rotation.maxBytes > 0)
        rotation += QStringLiteral(" and at %1 bytes").arg(m_options.rotation.maxBytes);
    m_status.event(QStringLiteral("recording %1 every %2 ms into %3, new files %4")
                       .arg(names.join(QStringLiteral(", ")))
                       .arg(m_engine->interval())
                       .arg(QDir::toNativeSeparators(m_options.folder), rotation));
    m_progressTimer.start();
    showProgress();
}

void Logger::endFiles()
{
    // At the stop the sampling ends with the run, so that nothing is read from the card
    // (nor raised about it) while the files are written.
    const std::array<bool, kChannelCount> ended = m_engine->endRun(m_stopping);
    m_pending += countOf(ended); // a recording hands its log over once, and only in a run
    m_recording = false;
    m_fileStarted = {};
}

void Logger::cardLost(const QString &reason)
{
    // The engine has ended the run at the failed tick (runEnded came first).
    if (m_modbus)
        m_modbus->cardLost();
    m_status.event(QStringLiteral("card lost: %1; the files end here, new ones begin once it "
                                  "answers (tried every %2 s)")
                       .arg(reason)
                       .arg(kReconnectMs / 1000));
    m_recording = false;
    m_fileStarted = {};
    if (!m_stopping)
        m_reconnectTimer.start();
}

void Logger::handedOver(const std::shared_ptr<HandedOverLog> &log)
{
    const LogFolder::Written w = m_folder->commit(*log);
    if (log->nextStarted.isValid())
        m_fileStarted[std::size_t(log->channel)] = log->nextStarted;
    else
        --m_pending;
    if (w.ok()) {
        ++m_filesWritten;
        m_status.event(QStringLiteral("wrote %1 (%2 samples, %3 bytes)")
                           .arg(QDir::toNativeSeparators(w.path))
                           .arg(w.samples)
                           .arg(w.bytes));
    } else {
        m_status.error(QStringLiteral("could not write %1: %2; its journal is kept for the next "
                                      "start")
                           .arg(QDir::toNativeSeparators(w.path), w.error));
        m_exitStatus = loggerexit::kFailed;
    }
    reportChecksum(w);
    finishWhenWritten();
}

void Logger::reportChecksum(const LogFolder::Written &w)
{
    if (!w.checksumError.isEmpty())
        m_status.error(
            QStringLiteral("could not add %1 to %2: %3")
                .arg(QDir::toNativeSeparators(w.path), ChecksumList::kFileName, w.checksumError));
}

void Logger::stop(const QString &why)
{
    if (m_ended)
        return;
    if (!m_engine) {
        return end(m_exitStatus);
    }
    if (!m_stopping) {
        m_progressTimer.stop();
        m_status.dropProgress();
        m_status.event(QStringLiteral("stopping (%1)").arg(why));
    }
    m_stopping = true;
    m_reconnectTimer.stop();
    endFiles();
    // After what the engine told before the run ended here (a card lost just before).
    QMetaObject::invokeMethod(this, &Logger::finishWhenWritten, Qt::QueuedConnection);
}

void Logger::finishWhenWritten()
{
    if (!m_stopping || m_pending > 0)
        return;
    if (const qint64 lines = m_engine->alarms().logLinesNotWritten(); lines > 0)
        m_status.event(QStringLiteral("the alarm log %1 could not be written: %2 alarm lines are "
                                      "not in it")
                           .arg(QDir::toNativeSeparators(m_engine->alarms().logPath()))
                           .arg(lines));
    if (const qint64 lost = m_engine->publishingState().notKept; lost > 0)
        m_status.event(QStringLiteral("publisher: the outbox could not be written: %1 messages "
                                      "were not kept and are not published")
                           .arg(lost));
    if (m_modbus) {
        m_modbus->stop();
        m_status.event(QStringLiteral("modbus: stopped"));
    }
    if (m_web) {
        m_web->apply(WebSetup{});
        m_status.event(QStringLiteral("web: stopped"));
    }
    m_status.event(QStringLiteral("stopped: %1 files written").arg(m_filesWritten));
    end(m_exitStatus);
}

void Logger::showProgress()
{
    QStringList parts;
    for (int i = 0; i < kChannelCount; ++i) {
        if (!m_options.channels[std::size_t(i)] || !m_fileStarted[std::size_t(i)].isValid())
            continue;
        const ChannelRecording &r = m_engine->recording(i);
        parts << QStringLiteral("CH%1 %2 samples, %3 missed, %4%5 %6")
                     .arg(i + 1)
                     .arg(r.samples())
                     .arg(r.missedTicks())
                     .arg(LogFolder::baseName(qint16(i), m_fileStarted[std::size_t(i)]),
                          LogFolder::ending(m_folder->form()), sizeText(m_engine->logBytes(i)));
    }
    int active = 0;
    for (const Alarm &alarm : m_engine->alarms().alarms())
        active += alarm.isActive() ? 1 : 0;
    parts << QStringLiteral("%1 alarms").arg(active);
    if (!m_publishing.isEmpty())
        parts << m_publishing;
    if (!m_historianText.isEmpty())
        parts << m_historianText;
    m_status.progress(parts.join(QStringLiteral(" | ")));
}
