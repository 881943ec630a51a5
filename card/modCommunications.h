#pragma once

#include <QString>
#include <QtGlobal>

// Why the last call to the driver failed, for drivers that can fail apart from the card: the
// driver behind a helper process (HelperCardDriver). A driver in the program's own process
// cannot tell; it always says None.
enum class CardFault
{
    None,       // the driver answered (whatever it answered)
    NotStarted, // the process that holds the driver could not be started
    Stopped,    // that process ended (crashed, exited, or was ended for talking garbage)
    NoAnswer,   // no answer within the call's bound; the process was ended
};

// The interface card as the program uses it. Arguments and results are 32-bit signed
// integers, as the card's driver library declares them.
class CardDriver
{
public:
    virtual ~CardDriver() = default;

    // -1: no card found; 0..3: the card is open at that address; anything else: neither.
    virtual qint32 OpenDevice(qint32 cardAddress) = 0;
    virtual void CloseDevice() = 0;
    // The 8-bit reading (0..255) of analog input 1 or 2.
    virtual qint32 ReadAnalogChannel(qint32 channel) = 0;

    // Why the last OpenDevice could not reach the driver at all (library or function
    // missing), for the operator; empty when the driver itself answered.
    virtual QString problem() const { return {}; }

    // Whether the last call failed apart from the card, and why in the operator's words
    // (empty with None). A failed OpenDevice answers -1 with problem() saying the same; a
    // failed ReadAnalogChannel answers 0.
    virtual CardFault lastFault() const { return CardFault::None; }
    virtual QString faultReason() const { return {}; }

    // The longest a reading may take before it counts as hung, for drivers that can bound
    // it; the sampling sets it from its interval.
    virtual void setReadTimeout(int milliseconds) { Q_UNUSED(milliseconds); }
};
