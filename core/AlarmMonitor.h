#pragma once

#include "core/Alarm.h"
#include "core/AlarmEvent.h"
#include "core/ChannelAlarmSetup.h"
#include "core/LevelWatch.h"
#include "core/LoopHealth.h"
#include "core/Services.h"
#include "core/TickSink.h"
#include "model/Module1.h"

#include <QList>
#include <QMutex>
#include <QObject>

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class AlarmLog;
class QThread;

// The alarms of both channels and of the card, evaluated on every sample the sampling takes,
// from the values it takes (whether anything records or shows them), and the list of active
// and past alarms. Every event goes to the alarm log in the journal folder (AlarmLog), and
// the alarms that must outlive the program to the state beside it, read again by start().
//
// Per channel: a failure class of its loop (LoopHealth) is an alarm of its own, raised when
// the class is entered and cleared when it is left; each level (AlarmLevel) raises its own,
// when and as its LevelWatch says.
// The card's loss is an alarm until the card answers again.
//
// A stage of the ticks: it evaluates each tick's values (and the class the tick gives each
// channel's loop current) and puts how each channel's alarms then stand into the tick, for
// the sinks that follow.
//
// Threads: it lives on the sampling thread and is fed there (work, cardLost, cardFound,
// setSetup, start). The commands (acknowledge, acknowledgeAll, silence) and the reads
// (alarms, isSounding, logError) may come from any thread; a command from another thread is
// carried out on the monitor's thread later. Its signals come from the monitor's thread.
class AlarmMonitor : public QObject, public TickStage
{
    Q_OBJECT
    Q_DISABLE_COPY(AlarmMonitor)

public:
    // Past (cleared) alarms kept in the list; older ones are only in the log.
    static constexpr int kPastKept = 500;

    // `logThread`: where the log is written; null: on the monitor's thread, at once.
    explicit AlarmMonitor(const Services &services, QThread *logThread = nullptr,
                          QObject *parent = nullptr);
    ~AlarmMonitor() override;

    // The alarms the last run left active come back (a latched one that nobody acknowledged
    // stays latched), and the channels are watched as set up.
    void start(const std::array<ChannelAlarmSetup, kChannelCount> &setups);
    // From the next sample on. An active level alarm whose level changed is cleared, or,
    // latched and not acknowledged, waits for its acknowledgement.
    void setSetup(int channel, const ChannelAlarmSetup &setup);
    // On the monitor's thread.
    const ChannelAlarmSetup &setup(int channel) const;

    // TickStage: each channel the tick has is evaluated with the class the tick gives it;
    // then each channel's alarm state goes into the tick.
    QString stageName() const override { return QStringLiteral("alarm monitor"); }
    void work(Tick &tick) override;
    // One channel's sample (current in mA, the engineering value in `unit`), classified by
    // the channel's signal health.
    void evaluate(int channel, const QDateTime &time, double current, double value,
                  const QString &unit);
    // On the monitor's thread: the class of the channel's loop as of its last sample, and how
    // its alarms stand.
    LoopClass loopClass(int channel) const;
    ChannelAlarm channelAlarm(int channel) const;

    // The card stopped answering / answered again (when it was lost).
    void cardLost(const QString &reason);
    void cardFound();

    // The alarm is acknowledged: a latched one whose value is back is cleared; any other
    // stays active until its value is back. Nothing for an alarm that is not active.
    void acknowledge(quint64 id);
    void acknowledgeAll();
    // Every sounding alarm is silenced; one raised later sounds again.
    void silence();

    // The active alarms and the past ones kept, in the order they were raised.
    QList<Alarm> alarms() const;
    // True while an active alarm is neither acknowledged nor silenced.
    bool isSounding() const;
    // The last failure of the log or of its state, empty while they are written.
    QString logError() const;
    // While the log cannot be written: the lines of events not in it. Any thread.
    qint64 logLinesNotWritten() const;
    // The alarm log's file, from start() on. Any thread.
    QString logPath() const;

signals:
    // The list changed (an alarm raised, cleared, acknowledged, silenced, or its peak moved):
    // said once until alarms() is read, so a window is told once per look.
    void changed();
    void occurred(const AlarmEvent &event);
    // The log or the state could not be written; the alarms go on. Said once until they
    // are written again.
    void logFailed(const QString &reason);
    // Written again after logFailed; `lost` lines of events could not be kept meanwhile.
    void logResumed(qint64 lost);

private:
    struct LevelState
    {
        LevelWatch watch;
        quint64 alarm = 0; // the active alarm of the level
    };
    struct ChannelState
    {
        ChannelAlarmSetup setup;
        std::array<LevelState, ChannelAlarmSetup::kMaxLevels> levels{};
        LoopClass loopClass = LoopClass::Measuring;
        quint64 failureAlarm = 0;
        bool sampled = false;
        double current = 0;
        double value = 0;
        QString unit;
    };

    template <typename F> bool fromOtherThread(F &&work);
    void evaluate(int channel, const QDateTime &time, double current, double value,
                  const QString &unit, LoopClass loopClass);
    Alarm *live(quint64 id);
    // Its event is told here unless `tell` is false (the caller tells its own).
    const Alarm &raise(Alarm alarm, bool tell = true);
    void clear(quint64 id, const QDateTime &time, const QString &why = {});
    void acknowledgeNow(Alarm &alarm, const QDateTime &time);
    void detachLevel(int channel, int level, const QDateTime &time);
    void detach(quint64 id, const QDateTime &time);
    AlarmEvent eventOf(AlarmEvent::Type type, const Alarm &alarm, const QDateTime &time) const;
    void note(AlarmEvent event);
    void finish();

    const Services &m_services;
    std::unique_ptr<AlarmLog> m_log;
    QThread *m_logThread;
    std::array<ChannelState, kChannelCount> m_channels;
    quint64 m_cardAlarm = 0;
    quint64 m_nextId = 1;

    mutable QMutex m_mutex; // over the lists and the log's error, for readers elsewhere
    std::vector<Alarm> m_live;
    std::deque<Alarm> m_past;
    QString m_logError;
    qint64 m_logNotWritten = 0;
    QString m_logPath;

    // What the current operation did, told and written as it ends.
    std::vector<AlarmEvent> m_events;
    bool m_listChanged = false;
    bool m_stateChanged = false;
    mutable std::atomic<bool> m_told = false;
};
