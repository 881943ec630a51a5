#pragma once

#include "card/modCommunications.h"

#include <array>
#include <vector>

// An in-process card: answers from its fields and logs every call.
class FakeCardDriver : public CardDriver
{
public:
    qint32 OpenDevice(qint32 cardAddress) override
    {
        openAddresses.push_back(cardAddress);
        return openResult;
    }
    void CloseDevice() override { ++closeCalls; }
    qint32 ReadAnalogChannel(qint32 channel) override
    {
        reads.push_back(channel);
        return channel >= 1 && channel <= 2 ? readings[std::size_t(channel)] : 0;
    }
    QString problem() const override { return problemText; }

    qint32 openResult = -1;
    std::array<qint32, 3> readings{}; // by input number 1 and 2
    QString problemText;

    std::vector<qint32> openAddresses;
    int closeCalls = 0;
    std::vector<qint32> reads; // input numbers, in call order
};
