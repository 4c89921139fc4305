#include "src/startup/QuitWatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

QuitWatcher::QuitWatcher(QObject *parent)
    : QObject(parent)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

bool QuitWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        m_quitting = true;
        // The windows get their close requests while the quit event is being
        // delivered; whatever they decide, the flag must not outlive that.
        QTimer::singleShot(0, this, [this] { m_quitting = false; });
    }
    return false;
}
