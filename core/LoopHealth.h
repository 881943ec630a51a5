#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// Where a loop current stands for the transmitter that drives it.
enum class LoopClass
{
    Measuring,     // a reading of the process
    SaturatedLow,  // below the measuring range: the transmitter's reading is clamped
    SaturatedHigh, // above it
    FailureLow,    // the transmitter signals a fault (or the loop is open)
    FailureHigh,   // the transmitter signals a fault (or the loop is shorted)
};

// "Measuring", "Saturated low", "Saturated high", "Failure low", "Failure high".
QString loopClassName(LoopClass loopClass);
bool isFailure(LoopClass loopClass);

// A run of A/D readings that all fall into one class, with the currents they convert to.
struct ReadingRun
{
    int first = 0; // A/D value
    int last = 0;
    LoopClass loopClass = LoopClass::Measuring;
    double firstCurrent = 0; // mA
    double lastCurrent = 0;

    bool operator==(const ReadingRun &) const = default;
};

// The signal health of a channel: how its loop currents are classified.
//   NE43:   measuring 3.8..20.5 mA, saturated low above 3.6 and below 3.8, saturated high
//           above 20.5 and below 21.0, failure low at 3.6 and below, failure high at 21.0
//           and above
//   Custom: the same shape with the operator's four currents
//   Off:    every current counts as measuring; no class is ever entered
class LoopHealth
{
public:
    enum class Profile
    {
        Off,
        Ne43,
        Custom
    };

    LoopHealth() = default; // Off
    static LoopHealth ne43();
    // nullopt when the currents do not rise as failLow < satLow <= satHigh < failHigh, or
    // one is no finite number; customProblem says which.
    static std::optional<LoopHealth> custom(double failLow, double satLow, double satHigh,
                                            double failHigh);
    // Empty when custom() would take the currents, else why not, for the operator.
    static QString customProblem(double failLow, double satLow, double satHigh, double failHigh);

    Profile profile() const { return m_profile; }
    // The four currents in mA (NE43's own for Off and NE43).
    double failureLow() const { return m_failLow; }
    double saturatedLow() const { return m_satLow; }
    double saturatedHigh() const { return m_satHigh; }
    double failureHigh() const { return m_failHigh; }

    LoopClass classify(double current) const;

    // Which of the A/D readings 0..255 of a channel with this resistance and maximum voltage
    // fall into which class, as the channel converts them (its current rounded to 0.1 mA):
    // runs in the order of the readings, together covering 0..255. Empty when the channel
    // cannot convert (a resistance of 0).
    QList<ReadingRun> readingRuns(qint16 resistance, double maxVoltage) const;

    bool operator==(const LoopHealth &) const = default;

private:
    Profile m_profile = Profile::Off;
    double m_failLow = 3.6;
    double m_satLow = 3.8;
    double m_satHigh = 20.5;
    double m_failHigh = 21.0;
};
