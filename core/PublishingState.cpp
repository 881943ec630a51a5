#include "core/PublishingState.h"

namespace {

QString waiting(qint64 backlog)
{
    return QStringLiteral("%1 waiting").arg(backlog);
}

} // namespace

QString PublishingState::text(int reasonLength) const
{
    switch (connection) {
    case Connection::Off:
        break;
    case Connection::Connected:
        return backlog > 0 ? QStringLiteral("MQTT: connected, ") + waiting(backlog)
                           : QStringLiteral("MQTT: connected");
    case Connection::Connecting: {
        // Until the first answer there is no broker to miss.
        const QString text = problem.isEmpty() ? QStringLiteral("MQTT: connecting")
                                               : QStringLiteral("MQTT: no broker");
        return backlog > 0 ? text + QStringLiteral(" (") + waiting(backlog) + u')' : text;
    }
    case Connection::Refused: {
        QString reason = problem.simplified();
        if (reason.size() > reasonLength)
            reason = reason.left(reasonLength - 1).trimmed() + QChar(0x2026);
        return QStringLiteral("MQTT: refused: ") + reason;
    }
    }
    return {};
}
