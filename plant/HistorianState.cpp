/*
 * Builds the one-line status from the connection, the backlog and the problem. The problem is
 * first folded to single spaces, so a multi-line answer still fits on one line.
 */
#include "plant/HistorianState.h"

QString HistorianState::text(int reasonLength) const
{
    const QString waiting = QStringLiteral("%1 waiting").arg(backlog);
    QString reason = problem.simplified();
    // The ellipsis counts towards the limit: with a reasonLength of 10, a longer reason keeps at
    // most 9 characters before it.
    if (reason.size() > reasonLength)
        reason = reason.left(std::max(1, reasonLength - 1)).trimmed() + QChar(0x2026);
    switch (connection) {
    case Connection::Off:
        return reason.isEmpty() ? QString() : QStringLiteral("Historian: off: ") + reason;
    case Connection::Connecting:
        return QStringLiteral("Historian: connecting (") + waiting + u')';
    case Connection::Connected:
        return QStringLiteral("Historian: connected, ") + waiting;
    case Connection::Failing:
        return QStringLiteral("Historian: ") + reason + QStringLiteral(" (") + waiting + u')';
    }
    return {};
}
