#pragma once

#include "plant/HistorianFeed.h"

// The Sparkplug node's sink: the historian's copy of each plant sample (Tick::forPlant, each
// present and active channel), under a name of its own.
class SparkplugFeed : public HistorianFeed
{
public:
    QString sinkName() const override { return QStringLiteral("sparkplug"); }
};
