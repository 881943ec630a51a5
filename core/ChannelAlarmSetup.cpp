#include "core/ChannelAlarmSetup.h"

#include "model/NumberFormat.h"
#include "model/SettingsStore.h"

#include <cmath>
#include <optional>

namespace {

const QString kSection = QStringLiteral("Alarms");

QString key(const char *base, qint16 index)
{
    return QLatin1String(base) + QString::number(index);
}

QString levelKey(int level, const char *base, qint16 index)
{
    return QStringLiteral("Level") + QString::number(level) + QLatin1String(base) +
           QString::number(index);
}

const char *const kCurrentKeys[] = {"FailLow", "SatLow", "SatHigh", "FailHigh"};
const char *const kLevelKeys[] = {"Direction", "Value", "Hysteresis", "Delay", "Latching"};

QString profileText(LoopHealth::Profile profile)
{
    switch (profile) {
    case LoopHealth::Profile::Off:
        return QStringLiteral("Off");
    case LoopHealth::Profile::Ne43:
        return QStringLiteral("NE43");
    case LoopHealth::Profile::Custom:
        return QStringLiteral("Custom");
    }
    return {};
}

// nullopt for a key that is absent or no number.
std::optional<double> storedNumber(const SettingsStore &store, const QString &k,
                                   const QLocale &locale)
{
    const QString text = store.getSetting(kSection, k, QString());
    return text.isEmpty() ? std::nullopt : parseLocaleNumber(text, locale);
}

LoopHealth readHealth(const SettingsStore &store, qint16 index, const QLocale &locale)
{
    const QString profile = store.getSetting(kSection, key("Profile", index), QString());
    auto is = [&](LoopHealth::Profile p) {
        return profile.trimmed().compare(profileText(p), Qt::CaseInsensitive) == 0;
    };
    if (is(LoopHealth::Profile::Ne43))
        return LoopHealth::ne43();
    if (!is(LoopHealth::Profile::Custom))
        return {};
    double currents[4];
    for (int i = 0; i < 4; ++i) {
        const auto number = storedNumber(store, key(kCurrentKeys[i], index), locale);
        if (!number)
            return {};
        currents[i] = *number;
    }
    return LoopHealth::custom(currents[0], currents[1], currents[2], currents[3])
        .value_or(LoopHealth());
}

std::optional<AlarmLevel> readLevel(const SettingsStore &store, int level, qint16 index,
                                    const QLocale &locale)
{
    AlarmLevel l;
    const QString direction =
        store.getSetting(kSection, levelKey(level, "Direction", index), {}).trimmed();
    if (direction.compare(QLatin1String("Rising"), Qt::CaseInsensitive) == 0)
        l.direction = AlarmLevel::Direction::Rising;
    else if (direction.compare(QLatin1String("Falling"), Qt::CaseInsensitive) == 0)
        l.direction = AlarmLevel::Direction::Falling;
    else
        return std::nullopt;
    const auto value = storedNumber(store, levelKey(level, "Value", index), locale);
    const auto hysteresis = storedNumber(store, levelKey(level, "Hysteresis", index), locale);
    const auto delay = storedNumber(store, levelKey(level, "Delay", index), locale);
    const QString latchingText = store.getSetting(kSection, levelKey(level, "Latching", index), {});
    const auto latching = latchingText.isEmpty() ? std::nullopt : parseFlag(latchingText, locale);
    if (!value || !hysteresis || !delay || !latching)
        return std::nullopt;
    l.value = *value;
    l.hysteresis = *hysteresis;
    l.delay = *delay;
    l.latching = *latching;
    if (!l.problem().isEmpty())
        return std::nullopt;
    return l;
}

} // namespace

QString ChannelAlarmSetup::problem() const
{
    if (levels.size() > kMaxLevels)
        return QStringLiteral("A channel has at most %1 alarm levels.").arg(kMaxLevels);
    for (qsizetype i = 0; i < levels.size(); ++i) {
        if (const QString p = levels[i].problem(); !p.isEmpty())
            return QStringLiteral("Level %1: %2").arg(i + 1).arg(p);
    }
    return {};
}

ChannelAlarmSetup readAlarmSetup(const SettingsStore &store, qint16 index, const QLocale &locale)
{
    ChannelAlarmSetup setup;
    setup.health = readHealth(store, index, locale);
    for (int level = 1; level <= ChannelAlarmSetup::kMaxLevels; ++level) {
        if (auto l = readLevel(store, level, index, locale))
            setup.levels.append(*l);
    }
    return setup;
}

bool writeAlarmSetup(SettingsStore &store, qint16 index, const ChannelAlarmSetup &setup,
                     const QLocale &locale)
{
    QList<std::pair<QString, QString>> values;
    QStringList removed;
    const LoopHealth &health = setup.health;
    values.append({key("Profile", index), profileText(health.profile())});
    const double currents[] = {health.failureLow(), health.saturatedLow(), health.saturatedHigh(),
                               health.failureHigh()};
    for (int i = 0; i < 4; ++i) {
        if (health.profile() == LoopHealth::Profile::Custom)
            values.append({key(kCurrentKeys[i], index), formatGeneral(currents[i], locale)});
        else
            removed.append(key(kCurrentKeys[i], index));
    }
    for (int level = 1; level <= ChannelAlarmSetup::kMaxLevels; ++level) {
        if (level > setup.levels.size()) {
            for (const char *base : kLevelKeys)
                removed.append(levelKey(level, base, index));
            continue;
        }
        const AlarmLevel &l = setup.levels[level - 1];
        const bool rising = l.direction == AlarmLevel::Direction::Rising;
        values.append({levelKey(level, "Direction", index),
                       rising ? QStringLiteral("Rising") : QStringLiteral("Falling")});
        values.append({levelKey(level, "Value", index), formatGeneral(l.value, locale)});
        values.append({levelKey(level, "Hysteresis", index), formatGeneral(l.hysteresis, locale)});
        values.append({levelKey(level, "Delay", index), formatGeneral(l.delay, locale)});
        values.append({levelKey(level, "Latching", index), flagText(l.latching)});
    }
    return store.saveSettings(kSection, values, removed);
}
