#pragma once

#include <optional>
#include <vector>

class channel;
struct ChannelAlarmSetup;

// The A/D value, not rounded, at which the channel's conversion reaches an engineering
// value, so that a level lies where the trace of that value does: the conversion backwards,
// value -> loop current -> reading. Not clamped to 0..255. nullopt where no reading gives it
// (a resistance or voltage of 0, an empty range) or it is no number.
std::optional<double> readingForValue(const channel &ch, double value);

// The readings of the setup's levels in their order, for the graph's level lines; a level
// that has no reading is left out, so a channel that cannot convert gives none.
std::vector<double> alarmLevelReadings(const channel &ch, const ChannelAlarmSetup &setup);
