#pragma once

#include <QObject>
#include <QStringList>

// What the kit's entry tests need beyond QML: the default locale that
// number formatting falls back on, and the chain of types an object is
// built from.
class KitProbe : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Makes `name` the application's default locale and returns the name of
    // the one it replaces, so a test can put it back.
    Q_INVOKABLE QString setDefaultLocale(const QString &name) const;

    // The class names from the object's own type down to QObject: one per
    // document or C++ class it derives from.
    Q_INVOKABLE QStringList typeChain(QObject *object) const;
};
