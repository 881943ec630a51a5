#pragma once

#include "core/PublishingSetup.h"

#include <QString>

class SettingsStore;

// A Sparkplug B edge node of the station: its broker (the publishing setup's host, port,
// TLS, login and keep-alive; the station's name is the edge node id), its group id and an
// optional primary host whose STATE it waits for.
struct SparkplugSetup
{
    bool enabled = false;
    QString group;
    QString hostId; // empty: no primary host to wait for
    PublishingSetup broker;

    // Empty when the setup can be used (or is not enabled), else why not, for the operator.
    QString problem() const;

    bool operator==(const SparkplugSetup &) const = default;
};

// The window program's setup as the store keeps it, beside the publishing keys in the
// section "Publishing": Sparkplug, SparkplugGroup, SparkplugHost. The broker is not among
// them (it is the publishing setup). Nothing stored gives the node off.
SparkplugSetup readSparkplugSetup(const SettingsStore &store);
// All three keys at once. False when the store could not be written.
bool writeSparkplugSetup(SettingsStore &store, const SparkplugSetup &setup);
