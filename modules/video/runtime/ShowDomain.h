#pragma once

#include "engine/show/ShowThread.h"

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <type_traits>
#include <utility>

// "svl.show.domain": the show domain waiting on the show thread.
Q_DECLARE_LOGGING_CATEGORY(lcShowDomain)

// Hosts the show thread and owns the objects living there that were made on
// it or handed to it. Used from the GUI thread only; its tables are not
// locked.
//
// make, destroy and runAndWait block the caller until the show thread has
// done the work, without a time limit. Whatever runs there meanwhile must
// therefore never wait for the GUI thread (a blocking queued call, for
// example, from a destructor): both threads would wait for ever.
class ShowDomain
{
public:
    static constexpr int kWaitSliceMs = 5000;

    // waitSliceMs: how long one wait for the show thread lasts before the
    // domain says it is still waiting and waits again.
    explicit ShowDomain(int waitSliceMs = kWaitSliceMs);
    ~ShowDomain();

    ShowDomain(const ShowDomain &) = delete;
    ShowDomain &operator=(const ShowDomain &) = delete;

    // Constructs a T from args on the show thread, without a parent, while
    // the caller waits, so its timers and queued slots run there from the
    // start. Lvalue arguments are copied, rvalue arguments moved.
    template <typename T, typename... Args>
    T *make(Args &&...args)
    {
        static_assert(std::is_base_of_v<QObject, T>, "the show domain holds QObjects");
        T *made = nullptr;
        // The caller waits until the closure has run, so it may use the
        // caller's arguments by reference.
        runAndWait([&made, &args...] { made = new T(std::forward<Args>(args)...); });
        m_tracked.append(QPointer<QObject>(made));
        return made;
    }

    // Moves a parentless object of the calling thread, with its children and
    // timers, to the show thread and takes it over. Null is ignored; an
    // object Qt refuses to move stays where it is and is not taken over.
    void adoptObject(QObject *obj);

    // Deletes an object the domain holds on the show thread and waits for
    // it; deletes an object it never received at once, here. An adopted
    // object somebody else already deleted is recognised by its address and
    // not deleted again; a made one must not be given here once gone.
    void destroy(QObject *obj);

    // Runs fn on the show thread and returns once it has run. Called on the
    // show thread itself, it runs fn at once: waiting there could never end.
    void runAndWait(std::function<void()> fn);

    // Objects held that still exist.
    int adoptedCount() const;

private:
    void deleteOnShowThread(QPointer<QObject> obj);

    show::ShowThread m_thread;
    QList<QPointer<QObject>> m_tracked; // in the order received
    QSet<const QObject *> m_adopted;    // addresses of adopted objects only
    int m_waitSliceMs;
};
