#pragma once

// Runs work on the thread of the QObject that owns the state it touches.
//
// Show-thread objects are never called directly from the GUI thread; callers
// hand a function to the object's own thread instead. Every call runs inline
// when the caller is already on that thread: queueing to yourself would
// reorder work, and blocking on yourself would deadlock.

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <type_traits>
#include <utility>

namespace owner {

namespace detail {

inline bool onThreadOf(const QObject *object)
{
    return object->thread() == QThread::currentThread();
}

} // namespace detail

// Fire and forget: runs f(*owner) on owner's thread. A null owner drops f
// unrun. When owner dies before its thread gets to the queued call, Qt
// discards the event and f with it.
template <typename T, typename F>
void post(T *owner, F f)
{
    if (!owner)
        return;
    QMetaObject::invokeMethod(
        owner, [owner, f = std::move(f)]() mutable { f(*owner); }, Qt::AutoConnection);
}

// Runs work(*owner) on owner's thread and hands the result to deliver on the
// GUI thread. receiver only says whether anybody still wants the answer: when
// it is gone by then, the answer is dropped.
template <typename T, typename W, typename D>
void ask(T *owner, QObject *receiver, W work, D deliver)
{
    using Result = std::decay_t<std::invoke_result_t<W &, T &>>;
    static_assert(!std::is_void_v<Result>, "owner::ask needs work that returns a value");

    if (!owner)
        return;
    if (detail::onThreadOf(owner)) {
        deliver(work(*owner));
        return;
    }

    QPointer<QObject> wanted(receiver);
    QMetaObject::invokeMethod(
        owner,
        [owner, wanted, work = std::move(work), deliver = std::move(deliver)]() mutable {
            Result result = work(*owner);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [wanted, deliver = std::move(deliver), result = std::move(result)]() mutable {
                    if (wanted)
                        deliver(std::move(result));
                },
                Qt::AutoConnection);
        },
        Qt::AutoConnection);
}

// Runs f(*owner) on owner's thread and waits for it. Only for start-up,
// shutdown and one-off set-up: the caller blocks, so it must hold nothing the
// owner's thread may wait for. f runs while the caller waits, so it may use
// the caller's locals by reference.
//
// A null owner, or an owner destroyed before its thread ran f, yields a
// value-initialised result: destroying the owner discards the queued call,
// and discarding a blocking call releases the waiting caller.
template <typename T, typename F>
auto call(T *owner, F f) -> std::remove_cvref_t<std::invoke_result_t<F &, T &>>
{
    using Result = std::remove_cvref_t<std::invoke_result_t<F &, T &>>;

    if constexpr (std::is_void_v<Result>) {
        if (!owner)
            return;
        if (detail::onThreadOf(owner)) {
            f(*owner);
            return;
        }
        QMetaObject::invokeMethod(
            owner, [owner, fn = &f]() { (*fn)(*owner); }, Qt::BlockingQueuedConnection);
    } else {
        if (!owner)
            return Result{};
        if (detail::onThreadOf(owner))
            return f(*owner);
        Result result{};
        QMetaObject::invokeMethod(
            owner, [owner, fn = &f, out = &result]() { *out = (*fn)(*owner); },
            Qt::BlockingQueuedConnection);
        return result;
    }
}

// Deletes core on its own thread: at once when that is the calling thread,
// otherwise from that thread's event loop. The guarded pointer, not the
// return of this call, tells when the object is gone.
template <typename T>
void destroyCore(QPointer<T> &core)
{
    T *object = core.data();
    if (!object)
        return;
    if (detail::onThreadOf(object))
        delete object;
    else
        object->deleteLater();
}

} // namespace owner
