#pragma once
// A queued call that hands data from a worker thread to the thread of a receiver.
//
// Qt orders the call after its posting through the receiver's event queue, whose
// locks QtCore takes on futexes ThreadSanitizer cannot see. Built with
// ThreadSanitizer, each posting releases an address of its own and the call
// acquires it before it runs, so the data handed over is seen ordered as it is.
// Elsewhere this is a plain queued invokeMethod.

#include <QMetaObject>
#include <QObject>

#include <utility>

#if defined(__SANITIZE_THREAD__)
#define QUENDA_HAND_OVER_ANNOTATED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUENDA_HAND_OVER_ANNOTATED 1
#endif
#endif

#ifdef QUENDA_HAND_OVER_ANNOTATED
#include <sanitizer/tsan_interface.h>

#include <memory>
#endif

namespace platform::os {

template <typename Call>
void HandOverQueued(QObject* receiver, Call call)
{
#ifdef QUENDA_HAND_OVER_ANNOTATED
    auto token = std::make_shared<char>();
    auto annotated = [token, call = std::move(call)] {
        __tsan_acquire(token.get());
        call();
    };
    __tsan_release(token.get());
    QMetaObject::invokeMethod(receiver, std::move(annotated), Qt::QueuedConnection);
#else
    QMetaObject::invokeMethod(receiver, std::move(call), Qt::QueuedConnection);
#endif
}

} // namespace platform::os
