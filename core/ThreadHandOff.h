#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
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
// thread that may itself wait for the caller's. The wait is the standard library's, which
// the sanitizer follows, not Qt's blocking connection, whose last look at the caller's
// stack comes after the work is done.
template <typename F> void runThere(QObject *target, F &&work, bool wait = false)
{
    if (wait && target->thread() == QThread::currentThread()) {
        work();
        return;
    }
    if (!wait) {
        auto wrapped = [target, work = std::forward<F>(work)]() mutable {
            handoff::acquire(target);
            work();
        };
        handoff::release(target);
        [[maybe_unused]] const handoff::QuietCopies quiet;
        QMetaObject::invokeMethod(target, std::move(wrapped), Qt::QueuedConnection);
        return;
    }
    // Done once the work has run, or its event was dropped with its target: whichever
    // lets the last copy of the work go.
    struct Done
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    struct TellsDone
    {
        explicit TellsDone(std::shared_ptr<Done> done) : state(std::move(done)) {}
        TellsDone(const TellsDone &) = delete;
        TellsDone &operator=(const TellsDone &) = delete;
        ~TellsDone()
        {
            const std::lock_guard<std::mutex> lock(state->mutex);
            state->done = true;
            state->changed.notify_all();
        }
        std::shared_ptr<Done> state;
    };
    auto state = std::make_shared<Done>();
    auto wrapped = [target, tells = std::make_shared<TellsDone>(state),
                    work = std::forward<F>(work)]() mutable {
        handoff::acquire(target);
        work();
    };
    handoff::release(target);
    {
        [[maybe_unused]] const handoff::QuietCopies quiet;
        QMetaObject::invokeMethod(target, std::move(wrapped), Qt::QueuedConnection);
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    state->changed.wait(lock, [&state] { return state->done; });
}

// Emits a signal whose receivers are on other threads: Qt copies its arguments for them
// inside its library, out of the sanitizer's sight, so the copies are made quietly.
template <typename F> void emitAcross(F &&emitting)
{
    [[maybe_unused]] const handoff::QuietCopies quiet;
    emitting();
}
