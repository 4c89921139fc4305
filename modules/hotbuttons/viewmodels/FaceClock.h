#pragma once

#include <QObject>
// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

// The faces' monotonic millisecond clock for the tiles' progress animation,
// so that a dial and the publications it extrapolates read the same time
// and a wall clock set back cannot run the dial backwards.
class FaceClock : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit FaceClock(QObject *parent = nullptr);

    Q_INVOKABLE double nowMs() const;
};
