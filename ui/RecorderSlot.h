#pragma once

#include <QtGlobal>

// What the main window needs of a recorder window: showing it as the recorder of a channel.
// The recording itself is the engine's.
class RecorderSlot
{
public:
    virtual ~RecorderSlot() = default;
    virtual void startShowing(qint16 channel) = 0;
};
