#pragma once

#include <QString>
#include <QtGlobal>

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
};
