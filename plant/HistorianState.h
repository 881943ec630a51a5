#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

// How the historian stands, as its writer tells it whenever it changes (and the backlog at
// most a few times a second).
struct HistorianState
{
    enum class Connection
    {
        Off,        // not enabled, or its setup has a problem (then `problem` says it)
        Connecting, // enabled, no answer yet
        Connected,  // the last write was taken
        Failing,    // the last write was not taken: `problem` says why; retried
    };

    Connection connection = Connection::Off;
    // Points kept on disk and not yet taken by the database.
    qint64 backlog = 0;
    QString problem;
    // Points handed while the outbox cannot be written, and so lost.
    qint64 notKept = 0;
    // Points the database refused since the start (a 400: they are not tried again).
    qint64 refused = 0;

    // In the few words a status bar or a progress line has room for: "Historian: connected,
    // 0 waiting", "Historian: connecting (12 waiting)", "Historian: <reason> (12 waiting)"
    // (the reason cut to `reasonLength` characters with an ellipsis); empty when Off
    // without a problem.
    QString text(int reasonLength) const;

    bool operator==(const HistorianState &) const = default;
};

Q_DECLARE_METATYPE(HistorianState)
