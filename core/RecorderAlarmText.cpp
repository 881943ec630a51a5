#include "core/RecorderAlarmText.h"

#include "core/ChannelAlarmSetup.h"
#include "model/NumberFormat.h"

#include <QStringList>

RecorderAlarmText recorderAlarmText(const QList<Alarm> &alarms, int channel,
                                    const ChannelAlarmSetup &setup, const QLocale &locale)
{
    QStringList names;
    bool unacknowledged = false;
    for (const Alarm &a : alarms) {
        if (a.channel != channel || !a.isActive())
            continue;
        QString name = a.name();
        if (a.kind == AlarmKind::Level && a.level >= 1 && a.level <= setup.levels.size())
            name += QStringLiteral(" (") + formatGeneral(setup.levels[a.level - 1].value, locale) +
                    QLatin1Char(' ') + a.unit + QLatin1Char(')');
        names << name;
        unacknowledged = unacknowledged || !a.acknowledged;
    }
    if (names.isEmpty())
        return {};
    return {kRecorderAlarmPrefix + names.join(QStringLiteral(", ")), unacknowledged};
}
