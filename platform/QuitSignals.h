#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a quit request on the GUI thread.
//
// The signal handler itself only writes the signal number into a pipe (the
// one thing that is safe inside a handler); a socket notifier reads it in the
// event loop and runs the action there. One instance may be installed at a
// time; its destructor restores the previous handlers.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    using Action = std::function<void(int signalNumber)>;

    explicit QuitSignals(Action action, QObject *parent = nullptr);
    ~QuitSignals() override;

    bool isInstalled() const { return m_installed; }

private:
    void onReadable();

    Action m_action;
    QSocketNotifier *m_notifier = nullptr;
    bool m_installed = false;
};
