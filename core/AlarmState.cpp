#include "core/AlarmState.h"

#include <QList>

#include <charconv>
#include <cmath>
#include <string>

namespace {

const QByteArray kFirstLine = "Vantrel alarm state 1";

struct KindName
{
    AlarmKind kind;
    const char *name;
};
const KindName kKinds[] = {{AlarmKind::Level, "level"},
                           {AlarmKind::FailureLow, "failure-low"},
                           {AlarmKind::FailureHigh, "failure-high"},
                           {AlarmKind::CardLost, "card-lost"}};

QByteArray number(double value)
{
    if (std::isnan(value))
        return "nan";
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return QByteArray(text, qsizetype(end - text));
}

template <typename T> std::optional<T> parsed(QByteArrayView text)
{
    T value{};
    const char *end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (text.isEmpty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

std::optional<double> parsedPeak(QByteArrayView text)
{
    if (text == "nan")
        return std::numeric_limits<double>::quiet_NaN();
    const auto value = parsed<double>(text);
    return value && std::isfinite(*value) ? value : std::nullopt;
}

// A time in ms since 1970 within the years a QDateTime of the program can hold.
std::optional<QDateTime> parsedTime(QByteArrayView text)
{
    const auto ms = parsed<qint64>(text);
    constexpr qint64 kTenThousandYears = 10000LL * 366 * 86400 * 1000;
    if (!ms || *ms < -kTenThousandYears || *ms > kTenThousandYears)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*ms);
}

std::optional<Alarm> parsedAlarm(QByteArrayView line)
{
    const QList<QByteArray> f = QByteArray(line.data(), line.size()).split(';');
    if (f.size() != 10)
        return std::nullopt;
    Alarm a;
    const auto id = parsed<quint64>(f[0]);
    const auto channel = parsed<int>(f[2]);
    const auto level = parsed<int>(f[3]);
    const auto raised = parsedTime(f[5]);
    const auto peak = parsedPeak(f[7]);
    if (!id || *id == 0 || !channel || !level || !raised || !peak)
        return std::nullopt;
    bool known = false;
    for (const KindName &k : kKinds) {
        if (f[1] == k.name) {
            a.kind = k.kind;
            known = true;
        }
    }
    if (!known)
        return std::nullopt;
    if (f[4] == "rising")
        a.direction = AlarmLevel::Direction::Rising;
    else if (f[4] == "falling")
        a.direction = AlarmLevel::Direction::Falling;
    else
        return std::nullopt;
    const bool card = a.kind == AlarmKind::CardLost;
    if (card ? *channel != -1 : *channel < 0)
        return std::nullopt;
    if (a.kind == AlarmKind::Level ? *level < 1 : *level != 0)
        return std::nullopt;
    a.id = *id;
    a.channel = *channel;
    a.level = *level;
    a.raised = *raised;
    a.peak = *peak;
    if (!f[6].isEmpty()) {
        const auto acknowledged = parsedTime(f[6]);
        if (!acknowledged)
            return std::nullopt;
        a.acknowledgedAt = *acknowledged;
    }
    for (const char flag : f[8]) {
        switch (flag) {
        case 'L':
            a.latched = true;
            break;
        case 'A':
            a.acknowledged = true;
            break;
        case 'S':
            a.silenced = true;
            break;
        case 'R':
            a.returned = true;
            break;
        default:
            return std::nullopt;
        }
    }
    if (a.acknowledged != a.acknowledgedAt.isValid())
        return std::nullopt;
    a.unit = QString::fromUtf8(QByteArray::fromPercentEncoding(f[9]));
    return a;
}

} // namespace

QByteArray alarmStateBytes(const AlarmState &state)
{
    QByteArray out = kFirstLine + "\nnext=" + QByteArray::number(state.nextId) + '\n';
    for (const Alarm &a : state.alarms) {
        const char *kind = "";
        for (const KindName &k : kKinds) {
            if (k.kind == a.kind)
                kind = k.name;
        }
        QByteArray flags;
        if (a.latched)
            flags += 'L';
        if (a.acknowledged)
            flags += 'A';
        if (a.silenced)
            flags += 'S';
        if (a.returned)
            flags += 'R';
        out += "alarm=" + QByteArray::number(a.id) + ';' + kind + ';' +
               QByteArray::number(a.channel) + ';' + QByteArray::number(a.level) + ';' +
               (a.direction == AlarmLevel::Direction::Rising ? "rising" : "falling") + ';' +
               QByteArray::number(a.raised.toMSecsSinceEpoch()) + ';' +
               (a.acknowledged ? QByteArray::number(a.acknowledgedAt.toMSecsSinceEpoch())
                               : QByteArray()) +
               ';' + number(a.peak) + ';' + flags + ';' + a.unit.toUtf8().toPercentEncoding() +
               '\n';
    }
    return out;
}

std::optional<AlarmState> parseAlarmState(QByteArrayView bytes)
{
    if (bytes.size() > kMaxAlarmStateBytes || !bytes.endsWith('\n'))
        return std::nullopt;
    const QList<QByteArray> lines = QByteArray(bytes.data(), bytes.size()).chopped(1).split('\n');
    if (lines.size() < 2 || lines[0] != kFirstLine || !lines[1].startsWith("next="))
        return std::nullopt;
    AlarmState state;
    const auto next = parsed<quint64>(QByteArrayView(lines[1]).sliced(5));
    if (!next || *next == 0)
        return std::nullopt;
    state.nextId = *next;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        if (!lines[i].startsWith("alarm="))
            return std::nullopt;
        const auto alarm = parsedAlarm(QByteArrayView(lines[i]).sliced(6));
        if (!alarm || alarm->id >= state.nextId)
            return std::nullopt;
        state.alarms.append(*alarm);
    }
    return state;
}
