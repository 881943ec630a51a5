#include "core/AlarmMonitor.h"

#include "core/AlarmLog.h"
#include "core/AlarmState.h"
#include "core/ThreadHandOff.h"
#include "core/Tick.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <utility>

namespace {

const QString kLevelChanged = QStringLiteral("The level was changed.");

LevelWatch::ActiveAlarm watchedOf(const Alarm &alarm)
{
    return {alarm.peak, alarm.returned, alarm.latched, alarm.acknowledged};
}

} // namespace

AlarmMonitor::AlarmMonitor(const Services &services, QThread *logThread, QObject *parent)
    : QObject(parent), m_services(services), m_logThread(logThread)
{
    qRegisterMetaType<AlarmEvent>();
    qRegisterMetaType<Alarm>();
}

AlarmMonitor::~AlarmMonitor()
{
    if (m_log && m_logThread) {
        // Whatever it still has to write, then it goes on its own thread.
        AlarmLog *log = m_log.release();
        runThere(
            log, [log] { delete log; }, true);
    }
}

// True when called from another thread: `work` is then carried out on the monitor's.
template <typename F> bool AlarmMonitor::fromOtherThread(F &&work)
{
    if (QThread::currentThread() == thread())
        return false;
    runThere(this, std::forward<F>(work));
    return true;
}

void AlarmMonitor::start(const std::array<ChannelAlarmSetup, kChannelCount> &setups)
{
    // The folder as it is now: a test or the program may have set it since the engine began.
    const QString folder = m_services.journalFolder;
    if (m_log && m_logThread) {
        AlarmLog *old = m_log.release();
        runThere(old, [old] { delete old; });
    }
    m_log = std::make_unique<AlarmLog>(folder, m_services.locale);
    {
        QMutexLocker lock(&m_mutex);
        m_logPath = m_log->logPath();
    }
    if (m_logThread)
        m_log->moveToThread(m_logThread);
    // Told by the log on its thread, taken up on this one.
    const auto here = [this](auto work) {
        if (m_logThread)
            runThere(this, std::move(work));
        else
            work();
    };
    connect(
        m_log.get(), &AlarmLog::writeFailed, m_log.get(),
        [this, here](const QString &reason) {
            here([this, reason] {
                {
                    QMutexLocker lock(&m_mutex);
                    m_logError = reason;
                }
                emitAcross([&] { emit logFailed(reason); });
            });
        },
        Qt::DirectConnection);
    connect(
        m_log.get(), &AlarmLog::writeResumed, m_log.get(),
        [this, here](qint64 lost) {
            here([this, lost] {
                {
                    QMutexLocker lock(&m_mutex);
                    m_logError.clear();
                    m_logNotWritten = 0;
                }
                emitAcross([&] { emit logResumed(lost); });
            });
        },
        Qt::DirectConnection);
    connect(
        m_log.get(), &AlarmLog::linesNotWritten, m_log.get(),
        [this, here](qint64 lines) {
            here([this, lines] {
                QMutexLocker lock(&m_mutex);
                m_logNotWritten = lines;
            });
        },
        Qt::DirectConnection);

    for (int ch = 0; ch < kChannelCount; ++ch)
        m_channels[std::size_t(ch)].setup = setups[std::size_t(ch)];

    QString problem;
    const std::optional<AlarmState> state = AlarmLog::readState(folder, &problem);
    if (!problem.isEmpty()) {
        {
            QMutexLocker lock(&m_mutex);
            m_logError = problem;
        }
        emitAcross([&] { emit logFailed(problem); });
    }
    if (!state)
        return;
    const QDateTime now = m_services.now();
    m_nextId = std::max(m_nextId, state->nextId);
    std::vector<quint64> detached;
    for (const Alarm &alarm : state->alarms) {
        if (alarm.channel >= kChannelCount || live(alarm.id))
            continue;
        m_nextId = std::max(m_nextId, alarm.id + 1);
        {
            QMutexLocker lock(&m_mutex);
            m_live.push_back(alarm);
            std::sort(m_live.begin(), m_live.end(),
                      [](const Alarm &a, const Alarm &b) { return a.id < b.id; });
        }
        m_listChanged = true;
        if (alarm.kind == AlarmKind::CardLost) {
            m_cardAlarm = alarm.id;
            continue;
        }
        ChannelState &st = m_channels[std::size_t(alarm.channel)];
        if (alarm.kind != AlarmKind::Level) {
            st.loopClass = alarm.kind == AlarmKind::FailureLow ? LoopClass::FailureLow
                                                               : LoopClass::FailureHigh;
            st.failureAlarm = alarm.id;
            continue;
        }
        const int k = alarm.level - 1;
        if (k < st.setup.levels.size() && !st.levels[std::size_t(k)].alarm &&
            st.setup.levels[k].direction == alarm.direction)
            st.levels[std::size_t(k)].alarm = alarm.id;
        else
            detached.push_back(alarm.id);
    }
    for (const quint64 id : detached)
        detach(id, now);
    finish();
}

void AlarmMonitor::setSetup(int channel, const ChannelAlarmSetup &setup)
{
    if (channel < 0 || channel >= kChannelCount)
        return;
    ChannelState &st = m_channels[std::size_t(channel)];
    const QDateTime now = m_services.now();
    for (int k = 0; k < ChannelAlarmSetup::kMaxLevels; ++k) {
        const bool same = k < st.setup.levels.size() && k < setup.levels.size() &&
                          st.setup.levels[k] == setup.levels[k];
        if (same)
            continue;
        if (st.levels[std::size_t(k)].alarm)
            detachLevel(channel, k, now);
        st.levels[std::size_t(k)] = {};
    }
    st.setup = setup;
    finish();
}

const ChannelAlarmSetup &AlarmMonitor::setup(int channel) const
{
    return m_channels.at(std::size_t(channel)).setup;
}

void AlarmMonitor::detachLevel(int channel, int level, const QDateTime &time)
{
    LevelState &ls = m_channels[std::size_t(channel)].levels[std::size_t(level)];
    detach(std::exchange(ls.alarm, 0), time);
}

// A level alarm whose level is no more.
void AlarmMonitor::detach(quint64 id, const QDateTime &time)
{
    Alarm *a = live(id);
    if (!a)
        return;
    if (a->latched && !a->acknowledged) {
        // Nobody saw it yet: it waits for its acknowledgement without its level.
        QMutexLocker lock(&m_mutex);
        a->returned = true;
        m_listChanged = m_stateChanged = true;
    } else {
        clear(a->id, time, kLevelChanged);
    }
}

void AlarmMonitor::work(Tick &tick)
{
    for (int index = 0; index < kChannelCount; ++index) {
        ChannelSample &c = tick.channels[std::size_t(index)];
        const ChannelState &st = m_channels[std::size_t(index)];
        const bool watched = st.setup.health.profile() != LoopHealth::Profile::Off ||
                             !st.setup.levels.isEmpty() || st.failureAlarm != 0;
        if (c.present && watched)
            evaluate(index, tick.time, c.current, c.value, c.unit, c.loopClass);
        c.alarm = channelAlarm(index);
    }
}

void AlarmMonitor::evaluate(int channel, const QDateTime &time, double current, double value,
                            const QString &unit)
{
    if (channel < 0 || channel >= kChannelCount)
        return;
    evaluate(channel, time, current, value, unit,
             m_channels[std::size_t(channel)].setup.health.classify(current));
}

void AlarmMonitor::evaluate(int channel, const QDateTime &time, double current, double value,
                            const QString &unit, LoopClass loopClass)
{
    ChannelState &st = m_channels[std::size_t(channel)];
    st.sampled = true;
    st.current = current;
    st.value = value;
    st.unit = unit;

    if (loopClass != st.loopClass) {
        const LoopClass old = std::exchange(st.loopClass, loopClass);
        AlarmEvent event;
        event.time = time;
        event.channel = channel;
        event.value = value;
        event.unit = unit;
        event.current = current;
        if (old != LoopClass::Measuring) {
            event.type = AlarmEvent::Type::ClassLeft;
            event.what = loopClassName(old);
            note(event);
        }
        if (st.failureAlarm)
            clear(st.failureAlarm, time);
        if (loopClass != LoopClass::Measuring) {
            event.type = AlarmEvent::Type::ClassEntered;
            event.what = loopClassName(loopClass);
            note(event);
        }
        if (isFailure(loopClass)) {
            Alarm a;
            const bool low = loopClass == LoopClass::FailureLow;
            a.kind = low ? AlarmKind::FailureLow : AlarmKind::FailureHigh;
            a.direction = low ? AlarmLevel::Direction::Falling : AlarmLevel::Direction::Rising;
            a.channel = channel;
            a.raised = time;
            a.peak = value;
            a.unit = unit;
            st.failureAlarm = raise(a).id;
        }
    } else if (st.failureAlarm) {
        if (Alarm *a = live(st.failureAlarm)) {
            const bool further =
                a->direction == AlarmLevel::Direction::Rising ? value > a->peak : value < a->peak;
            if (further) {
                QMutexLocker lock(&m_mutex);
                a->peak = value;
                m_listChanged = true;
            }
        }
    }

    for (qsizetype k = 0; k < st.setup.levels.size() && k < ChannelAlarmSetup::kMaxLevels; ++k) {
        const AlarmLevel &level = st.setup.levels[k];
        LevelState &ls = st.levels[std::size_t(k)];
        Alarm *active = live(ls.alarm);
        if (ls.alarm && !active) {
            ls.alarm = 0;
            continue;
        }
        const LevelWatch::Outcome outcome = ls.watch.sample(
            level, time, value, active ? std::optional(watchedOf(*active)) : std::nullopt);
        switch (outcome.kind) {
        case LevelWatch::Outcome::Kind::Nothing:
            break;
        case LevelWatch::Outcome::Kind::Raise: {
            Alarm raised;
            raised.kind = AlarmKind::Level;
            raised.channel = channel;
            raised.level = int(k) + 1;
            raised.direction = level.direction;
            raised.raised = time;
            raised.peak = outcome.peak;
            raised.unit = unit;
            raised.latched = level.latching;
            ls.alarm = raise(raised).id;
            break;
        }
        case LevelWatch::Outcome::Kind::Change: {
            QMutexLocker lock(&m_mutex);
            m_stateChanged = m_stateChanged || outcome.returned != active->returned;
            active->peak = outcome.peak;
            active->returned = outcome.returned;
            m_listChanged = true;
            break;
        }
        case LevelWatch::Outcome::Kind::Clear:
            clear(active->id, time);
            break;
        }
    }
    finish();
}

LoopClass AlarmMonitor::loopClass(int channel) const
{
    return m_channels.at(std::size_t(channel)).loopClass;
}

ChannelAlarm AlarmMonitor::channelAlarm(int channel) const
{
    ChannelAlarm state = ChannelAlarm::None;
    for (const Alarm &a : m_live) {
        if (a.channel != channel)
            continue;
        if (!a.acknowledged)
            return ChannelAlarm::Unacknowledged;
        state = ChannelAlarm::Active;
    }
    return state;
}

void AlarmMonitor::cardLost(const QString &reason)
{
    if (m_cardAlarm)
        return;
    Alarm a;
    a.kind = AlarmKind::CardLost;
    a.raised = m_services.now();
    AlarmEvent event = eventOf(AlarmEvent::Type::CardLost, a, a.raised);
    const Alarm &raised = raise(a, false);
    m_cardAlarm = raised.id;
    event.alarmId = raised.id;
    event.note = reason;
    note(event);
    finish();
}

void AlarmMonitor::cardFound()
{
    if (!m_cardAlarm)
        return;
    clear(m_cardAlarm, m_services.now());
    finish();
}

void AlarmMonitor::acknowledge(quint64 id)
{
    if (fromOtherThread([this, id] { acknowledge(id); }))
        return;
    if (Alarm *a = live(id); a && !a->acknowledged)
        acknowledgeNow(*a, m_services.now());
    finish();
}

void AlarmMonitor::acknowledgeAll()
{
    if (fromOtherThread([this] { acknowledgeAll(); }))
        return;
    std::vector<quint64> ids;
    for (const Alarm &a : m_live) {
        if (!a.acknowledged)
            ids.push_back(a.id);
    }
    const QDateTime now = m_services.now();
    for (const quint64 id : ids) {
        if (Alarm *a = live(id))
            acknowledgeNow(*a, now);
    }
    finish();
}

void AlarmMonitor::acknowledgeNow(Alarm &alarm, const QDateTime &time)
{
    {
        QMutexLocker lock(&m_mutex);
        alarm.acknowledged = true;
        alarm.acknowledgedAt = time;
    }
    m_listChanged = m_stateChanged = true;
    note(eventOf(AlarmEvent::Type::Acknowledged, alarm, time));
    if (alarm.latched && alarm.returned)
        clear(alarm.id, time);
}

void AlarmMonitor::silence()
{
    if (fromOtherThread([this] { silence(); }))
        return;
    const QDateTime now = m_services.now();
    for (Alarm &a : m_live) {
        if (!a.isSounding())
            continue;
        {
            QMutexLocker lock(&m_mutex);
            a.silenced = true;
        }
        m_listChanged = m_stateChanged = true;
        note(eventOf(AlarmEvent::Type::Silenced, a, now));
    }
    finish();
}

Alarm *AlarmMonitor::live(quint64 id)
{
    if (id == 0)
        return nullptr;
    for (Alarm &a : m_live) {
        if (a.id == id)
            return &a;
    }
    return nullptr;
}

const Alarm &AlarmMonitor::raise(Alarm alarm, bool tell)
{
    alarm.id = m_nextId++;
    {
        QMutexLocker lock(&m_mutex);
        m_live.push_back(alarm);
    }
    m_listChanged = m_stateChanged = true;
    if (tell)
        note(eventOf(AlarmEvent::Type::Raised, alarm, alarm.raised));
    return m_live.back();
}

void AlarmMonitor::clear(quint64 id, const QDateTime &time, const QString &why)
{
    const auto it =
        std::find_if(m_live.begin(), m_live.end(), [id](const Alarm &a) { return a.id == id; });
    if (it == m_live.end())
        return;
    Alarm alarm = *it;
    alarm.cleared = time;
    {
        QMutexLocker lock(&m_mutex);
        m_live.erase(it);
        m_past.push_back(alarm);
        while (m_past.size() > std::size_t(kPastKept))
            m_past.pop_front();
    }
    // Nothing refers to it any more.
    if (m_cardAlarm == id)
        m_cardAlarm = 0;
    for (ChannelState &st : m_channels) {
        if (st.failureAlarm == id)
            st.failureAlarm = 0;
        for (LevelState &ls : st.levels) {
            if (ls.alarm == id)
                ls.alarm = 0;
        }
    }
    m_listChanged = m_stateChanged = true;
    const bool card = alarm.kind == AlarmKind::CardLost;
    AlarmEvent event =
        eventOf(card ? AlarmEvent::Type::CardFound : AlarmEvent::Type::Cleared, alarm, time);
    event.peak = alarm.peak;
    event.note = why;
    note(event);
}

AlarmEvent AlarmMonitor::eventOf(AlarmEvent::Type type, const Alarm &alarm,
                                 const QDateTime &time) const
{
    AlarmEvent event;
    event.type = type;
    event.time = time;
    event.channel = alarm.channel;
    event.alarmId = alarm.id;
    event.what = alarm.name();
    if (alarm.channel >= 0) {
        const ChannelState &st = m_channels[std::size_t(alarm.channel)];
        if (st.sampled) {
            event.value = st.value;
            event.current = st.current;
        }
        event.unit = st.sampled ? st.unit : alarm.unit;
    }
    return event;
}

void AlarmMonitor::note(AlarmEvent event)
{
    m_events.push_back(std::move(event));
}

void AlarmMonitor::finish()
{
    if (!m_events.empty()) {
        const QList<AlarmEvent> events(m_events.begin(), m_events.end());
        m_events.clear();
        for (const AlarmEvent &event : events)
            emit occurred(event);
        if (m_log) {
            AlarmLog *log = m_log.get();
            if (m_logThread)
                runThere(log, [log, events] { log->append(events); });
            else
                log->append(events);
        }
    }
    if (std::exchange(m_stateChanged, false) && m_log) {
        AlarmState state;
        state.nextId = m_nextId;
        state.alarms = QList<Alarm>(m_live.begin(), m_live.end());
        AlarmLog *log = m_log.get();
        if (m_logThread)
            runThere(log, [log, state] { log->saveState(state); });
        else
            log->saveState(state);
    }
    if (std::exchange(m_listChanged, false) && !m_told.exchange(true))
        emit changed();
}

QList<Alarm> AlarmMonitor::alarms() const
{
    QMutexLocker lock(&m_mutex);
    m_told = false;
    QList<Alarm> all(m_past.begin(), m_past.end());
    all.append(QList<Alarm>(m_live.begin(), m_live.end()));
    std::sort(all.begin(), all.end(), [](const Alarm &a, const Alarm &b) { return a.id < b.id; });
    return all;
}

bool AlarmMonitor::isSounding() const
{
    QMutexLocker lock(&m_mutex);
    return std::any_of(m_live.begin(), m_live.end(), [](const Alarm &a) { return a.isSounding(); });
}

qint64 AlarmMonitor::logLinesNotWritten() const
{
    QMutexLocker lock(&m_mutex);
    return m_logNotWritten;
}

QString AlarmMonitor::logPath() const
{
    QMutexLocker lock(&m_mutex);
    return m_logPath;
}

QString AlarmMonitor::logError() const
{
    QMutexLocker lock(&m_mutex);
    return m_logError;
}
