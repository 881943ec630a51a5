#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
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
void AnnotateIgnoreWritesBegin(const char *file, int line);
void AnnotateIgnoreWritesEnd(const char *file, int line);
void AnnotateIgnoreReadsBegin(const char *file, int line);
void AnnotateIgnoreReadsEnd(const char *file, int line);
}
#endif

namespace handoff {

#ifdef VANTREL_TSAN
// A lock per token (a few tokens share one): its unlock and a later lock are an order the
// sanitizer knows for certain.
inline std::mutex &lockOf(const void *token)
{
    static std::mutex locks[64];
    return locks[(reinterpret_cast<std::uintptr_t>(token) >> 4) % 64];
}
#endif

// What one thread did before release(token) comes before what another does after
// acquire(token).
inline void release([[maybe_unused]] const void *token)
{
#ifdef VANTREL_TSAN
    const std::lock_guard<std::mutex> lock(lockOf(token));
#endif
}

inline void acquire([[maybe_unused]] const void *token)
{
#ifdef VANTREL_TSAN
    const std::lock_guard<std::mutex> lock(lockOf(token));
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
    // Done once the work has run (told by the thread that ran it, so that all it did comes
    // before what the caller does next), or once its event was dropped with its target.
    struct Done
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        void tell()
        {
            const std::lock_guard<std::mutex> lock(mutex);
            done = true;
            changed.notify_all();
        }
    };
    struct TellsDoneIfDropped
    {
        explicit TellsDoneIfDropped(std::shared_ptr<Done> done) : state(std::move(done)) {}
        TellsDoneIfDropped(const TellsDoneIfDropped &) = delete;
        TellsDoneIfDropped &operator=(const TellsDoneIfDropped &) = delete;
        ~TellsDoneIfDropped()
        {
            if (!ran)
                state->tell();
        }
        std::shared_ptr<Done> state;
        std::atomic<bool> ran = false;
    };
    auto state = std::make_shared<Done>();
    auto wrapped = [target, guard = std::make_shared<TellsDoneIfDropped>(state),
                    work = std::forward<F>(work)]() mutable {
        handoff::acquire(target);
        work();
        guard->ran = true;
        guard->state->tell();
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
