#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <utility>

// Work handed to the thread of another object goes through runThere, so that the order of
// what each thread did is one that ThreadSanitizer can follow: Qt hands the work over
// inside its own library, which the sanitizer does not see.
#if defined(__SANITIZE_THREAD__)
#define VANTREL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VANTREL_TSAN 1
#endif
#endif

#ifdef VANTREL_TSAN
extern "C" {
void __tsan_acquire(void *addr);
void __tsan_release(void *addr);
void AnnotateIgnoreWritesBegin(const char *file, int line);
void AnnotateIgnoreWritesEnd(const char *file, int line);
void AnnotateIgnoreReadsBegin(const char *file, int line);
void AnnotateIgnoreReadsEnd(const char *file, int line);
}
#endif

namespace handoff {

// What one thread did before release(token) comes before what another does after
// acquire(token).
inline void release([[maybe_unused]] const void *token)
{
#ifdef VANTREL_TSAN
    __tsan_release(const_cast<void *>(token));
#endif
}

inline void acquire([[maybe_unused]] const void *token)
{
#ifdef VANTREL_TSAN
    __tsan_acquire(const_cast<void *>(token));
#endif
}

// Qt's own copies of the work on the way (its event, the closure moved into it) are made
// after the release and read after the acquire; they are Qt's business, not ours.
struct QuietCopies
{
#ifdef VANTREL_TSAN
    QuietCopies()
    {
        AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
        AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    }
    ~QuietCopies()
    {
        AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
        AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
    }
#endif
};

} // namespace handoff

// Runs `work` on the thread `target` lives on, in the order given: queued, or with `wait`
// done when this returns (at once where that thread is the caller's). Never wait on a
// thread that may itself wait for the caller's.
template <typename F> void runThere(QObject *target, F &&work, bool wait = false)
{
    if (wait && target->thread() == QThread::currentThread()) {
        work();
        return;
    }
    int done = 0;
    auto wrapped = [target, &done, wait, work = std::forward<F>(work)]() mutable {
        handoff::acquire(target);
        work();
        if (wait)
            handoff::release(&done);
    };
    handoff::release(target);
    {
        [[maybe_unused]] const handoff::QuietCopies quiet;
        QMetaObject::invokeMethod(target, std::move(wrapped),
                                  wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
    }
    if (wait)
        handoff::acquire(&done);
}
