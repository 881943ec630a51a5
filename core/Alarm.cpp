#include "core/Alarm.h"

QString Alarm::name() const
{
    switch (kind) {
    case AlarmKind::Level:
        return QStringLiteral("Level %1").arg(level);
    case AlarmKind::FailureLow:
        return QStringLiteral("Transmitter failure low");
    case AlarmKind::FailureHigh:
        return QStringLiteral("Transmitter failure high");
    case AlarmKind::CardLost:
        return QStringLiteral("Card lost");
    }
    return {};
}
