#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

// How publishing stands, as the publisher tells it whenever it changes (and the backlog at
// most a few times a second).
struct PublishingState
{
    enum class Connection
    {
        Off,        // not enabled
        Connecting, // enabled, the broker not (yet, or no longer) reached
        Connected,
        Refused, // the broker refused the user, the password or the certificate
    };

    Connection connection = Connection::Off;
    // Samples taken and not yet acknowledged by the broker (kept on disk until they are).
    qint64 backlog = 0;
    // Why the broker is not reached or refused, for the operator; empty when connected.
    QString problem;
    // Messages handed while the outbox cannot be written, and so lost (0 once it is written
    // again: Publisher::trouble then tells how many).
    qint64 notKept = 0;

    // In the few words a status bar or a progress line has room for: "MQTT: connected, 12
    // waiting", "MQTT: no broker (12 waiting)", "MQTT: refused: <reason>" (cut to
    // `reasonLength` characters with an ellipsis); empty when Off.
    QString text(int reasonLength) const;

    bool operator==(const PublishingState &) const = default;
};

Q_DECLARE_METATYPE(PublishingState)
