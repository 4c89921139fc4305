#pragma once

#include <QObject>

// The context object of every closure that must run on a compositor's render
// thread. Off macOS there is no autorelease pool to wrap the events in, so
// it only forwards to the base.
class RenderPump : public QObject
{
public:
    using QObject::QObject;

protected:
    bool event(QEvent *event) override;
};
