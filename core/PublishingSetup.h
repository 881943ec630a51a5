#pragma once

#include "core/HaDiscovery.h"

#include <QString>

class SettingsStore;

// Where and how the samples are published: an MQTT broker, reached over TCP or TLS, and
// the station's name that heads every topic (vantrel/<station>/...).
struct PublishingSetup
{
    // The keep-alive, in seconds: the broker is pinged after that long without a word from
    // it, and judged gone when it stays silent; its last will goes out after one and a half
    // of them without a word from the station. libmosquitto takes no less than 5.
    static constexpr int kDefaultKeepAliveSeconds = 15;
    static constexpr int kMinKeepAliveSeconds = 5;
    static constexpr int kMaxKeepAliveSeconds = 3600;
    // The batch window, in ms: 0 sends each sample in a message of its own; otherwise
    // kMinBatchMs..kMaxBatchMs.
    static constexpr int kMinBatchMs = 10;
    static constexpr int kMaxBatchMs = 60000;

    bool enabled = false;
    QString host;
    int port = 1883; // 8883 is the usual port with TLS
    bool tls = false;
    QString caFile;   // with TLS: the authority that signed the broker's certificate
    QString certFile; // with TLS, optional: a client certificate and its key
    QString keyFile;
    QString user;     // optional
    QString password; // never written by writePublishingSetup, never shown or logged
    QString station;
    int keepAliveSeconds = kDefaultKeepAliveSeconds; // not stored: the logger's option alone
    // Home Assistant's MQTT discovery (core/HaDiscovery.h): the channels' entities told
    // under this prefix while on; taken down again at a connection with it off.
    bool haDiscovery = false;
    QString haPrefix = QString::fromLatin1(kDefaultDiscoveryPrefix);
    // With a window, a channel's samples go together to vantrel/<station>/ch<N>/samples
    // (core/Publisher.h), one message per window.
    int batchMs = 0;

    // Empty when the setup can be used (or is not enabled), else why not, for the operator.
    QString problem() const;

    bool operator==(const PublishingSetup &) const = default;
};

// A station name as a topic level may carry it: letters, digits, '-', '_' and '.',
// 1..64 of them (no '/', '+', '#' or blanks).
bool isStationName(const QString &name);
// 0, or kMinBatchMs..kMaxBatchMs.
bool isBatchWindow(int ms);

// The setup as the store keeps it in the section "Publishing": Enabled, Host, Port, Tls,
// CaFile, CertFile, KeyFile, User, Station, HaDiscovery, HaPrefix, and BatchMs where it is not
// 0 (a store that never had a window keeps no key for it). The password is not among them:
// where it is kept is the caller's business; nor is the keep-alive, which reads as the default.
// Nothing stored (or a key that does not read) gives the defaults above.
PublishingSetup readPublishingSetup(const SettingsStore &store);
// All keys at once. False when the store could not be written.
bool writePublishingSetup(SettingsStore &store, const PublishingSetup &setup);
