#pragma once

#include <QtGlobal>

// What the main window needs of a recorder window: showing it as the recorder of a channel,
// and the recording tick that the sampling cycle runs once per sampling interval.
class RecorderSlot
{
public:
    virtual ~RecorderSlot() = default;
    virtual void startShowing(qint16 channel) = 0;
    // May throw; the sampling cycle ignores whatever a recorder's tick throws.
    virtual void Timer1_Timer() = 0;
    // The operator gave up every unsaved recording (Exit): their journals go too.
    virtual void discardJournal() {}
};
