/*
 * Sorts loop currents into five classes by four limits and works out which A/D readings of a
 * channel land in which class. custom() lets limits through only when customProblem() finds
 * nothing, which gives classify() the rising order its chain of tests relies on. readingRuns()
 * sends every reading through a channel's conversion and then through classify(), joining
 * neighbours of equal class.
 */
#include "core/LoopHealth.h"

#include "model/channel.h"

#include <cmath>

QString loopClassName(LoopClass loopClass)
{
    switch (loopClass) {
    case LoopClass::Measuring:
        return QStringLiteral("Measuring");
    case LoopClass::SaturatedLow:
        return QStringLiteral("Saturated low");
    case LoopClass::SaturatedHigh:
        return QStringLiteral("Saturated high");
    case LoopClass::FailureLow:
        return QStringLiteral("Failure low");
    case LoopClass::FailureHigh:
        return QStringLiteral("Failure high");
    }
    return {};
}

bool isFailure(LoopClass loopClass)
{
    return loopClass == LoopClass::FailureLow || loopClass == LoopClass::FailureHigh;
}

LoopHealth LoopHealth::ne43()
{
    LoopHealth health;
    health.m_profile = Profile::Ne43;
    return health;
}

// Reports the first problem only. The finite test comes before the order tests because an infinite
// failHigh would pass them, and a NaN would be reported as a wrong order.
QString LoopHealth::customProblem(double failLow, double satLow, double satHigh, double failHigh)
{
    for (const double current : {failLow, satLow, satHigh, failHigh}) {
        if (!std::isfinite(current))
            return QStringLiteral("Each of the four currents must be a number.");
    }
    if (!(failLow < satLow))
        return QStringLiteral("Failure low must be below saturated low.");
    // Equal values are allowed: with both at 4.0 a current of exactly 4.0 still counts as
    // measuring.
    if (!(satLow <= satHigh))
        return QStringLiteral("Saturated low must not be above saturated high.");
    if (!(satHigh < failHigh))
        return QStringLiteral("Saturated high must be below failure high.");
    return {};
}

std::optional<LoopHealth> LoopHealth::custom(double failLow, double satLow, double satHigh,
                                             double failHigh)
{
    if (!customProblem(failLow, satLow, satHigh, failHigh).isEmpty())
        return std::nullopt;
    LoopHealth health;
    health.m_profile = Profile::Custom;
    health.m_failLow = failLow;
    health.m_satLow = satLow;
    health.m_satHigh = satHigh;
    health.m_failHigh = failHigh;
    return health;
}

// Each test relies on the ones before it having failed, so their order matters. Unless the profile
// is Off, a NaN fails every comparison and comes out as FailureHigh.
LoopClass LoopHealth::classify(double current) const
{
    if (m_profile == Profile::Off)
        return LoopClass::Measuring;
    if (current <= m_failLow)
        return LoopClass::FailureLow;
    if (current < m_satLow)
        return LoopClass::SaturatedLow;
    if (current <= m_satHigh)
        return LoopClass::Measuring;
    if (current < m_failHigh)
        return LoopClass::SaturatedHigh;
    return LoopClass::FailureHigh;
}

QList<ReadingRun> LoopHealth::readingRuns(qint16 resistance, double maxVoltage) const
{
    // The channel's own conversion, so that the runs are what its samples will be.
    channel probe;
    probe.setResistance(resistance);
    probe.setMaxVoltage(maxVoltage);
    QList<ReadingRun> runs;
    try {
        for (int value = 0; value < 256; ++value) {
            probe.setValue(qint16(value));
            const double current = probe.getCurrent();
            const LoopClass loopClass = classify(current);
            // A change of class opens a new run. If readings 0 to 45 are FailureLow and 46 is
            // SaturatedLow, the first run stays at 0..45 and the next starts as 46..46.
            if (runs.isEmpty() || runs.back().loopClass != loopClass) {
                runs.append({value, value, loopClass, current, current});
            } else {
                runs.back().last = value;
                runs.back().lastCurrent = current;
            }
        }
    } catch (const ConversionError &) {
        // Runs gathered before the error are dropped, so a caller gets either all of 0..255 or
        // nothing.
        return {};
    }
    return runs;
}
