#pragma once

#include <QObject>

// Tells whether windows are being closed because the whole application is
// quitting rather than because the operator closed one window: the first-run
// setup window finishes setup on a plain close but not on a quit.
class QuitWatcher : public QObject
{
    Q_OBJECT

public:
    explicit QuitWatcher(QObject *parent);

    // True while a quit request is being handled, false again from the next
    // turn of the event loop (also when a window refused the quit).
    bool quitting() const { return m_quitting; }

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_quitting = false;
};
