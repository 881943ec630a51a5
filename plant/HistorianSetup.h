#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

class SettingsStore;

// Where the historian's points go: an InfluxDB reached over HTTP(S), in a 1.x database or a
// 2.x organisation's bucket, under a measurement and the station's tag.
struct HistorianSetup
{
    enum class Version
    {
        V1, // POST <url>/write?db=<database>&precision=u
        V2, // POST <url>/api/v2/write?org=<org>&bucket=<bucket>&precision=us
    };

    bool enabled = false;
    QString url; // http(s)://host:port, optionally with a path prefix; never a user in it
    Version version = Version::V1;
    QString database; // 1.x
    QString org;      // 2.x
    QString bucket;   // 2.x
    // 2.x: the API token. 1.x, optional: "user:password" (sent as HTTP Basic credentials,
    // which influxd 1.x takes from 1.0 on). Never written by writeHistorianSetup, never
    // shown or logged.
    QString token;
    QString measurement = QStringLiteral("vantrel");
    QString station;

    // Empty when the setup can be used (or is not enabled), else why not, for the operator.
    QString problem() const;
    // The request's address and its Authorization header's value (empty: none). Only for a
    // setup without a problem().
    QUrl writeUrl() const;
    QByteArray authorization() const;

    bool operator==(const HistorianSetup &) const = default;
};

// The setup as the store keeps it in the section "Historian": Enabled, Url, Version ("1"
// or "2"), Database, Org, Bucket, Measurement, Station. The token is not among them: where
// it is kept is the caller's business. Nothing stored (or a key that does not read) gives
// the defaults above.
HistorianSetup readHistorianSetup(const SettingsStore &store);
// All keys at once. False when the store could not be written.
bool writeHistorianSetup(SettingsStore &store, const HistorianSetup &setup);
