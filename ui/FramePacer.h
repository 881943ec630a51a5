#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Runs a window's refresh at most once per screen refresh, however often it is asked: a
// recording at 10 ms asks a hundred times a second, the screen shows sixty. Asked while a
// refresh is already due, it does nothing more; the refresh then shows whatever holds at
// that moment, which is what refreshing at every request would show by then. Immediate,
// it refreshes at once on every request (an engine ticked by hand, as tests do).
class FramePacer : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(FramePacer)

public:
    FramePacer(std::function<void()> refresh, QObject *parent);

    void setImmediate(bool immediate) { m_immediate = immediate; }
    // Refreshes once every `frames` screen refreshes at the most.
    void setEvery(int frames) { m_frames = frames > 0 ? frames : 1; }
    void request();
    // Runs a refresh that is due now, if any.
    void flush();
    bool isDue() const { return m_timer.isActive(); }

    // One screen refresh, in ms, of the primary screen (16 at 60 Hz).
    static int frameMs();

private:
    std::function<void()> m_refresh;
    QTimer m_timer;
    bool m_immediate = false;
    int m_frames = 1;
};
