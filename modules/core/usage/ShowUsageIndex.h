#pragma once

#include "modules/core/usage/UsageRef.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

class UsageProvider;

// Where-used answers for the whole show: which hot buttons, sequences,
// rotations, overlays, controllers and canvases use a bus, a canvas, an LED
// section, a live stream or an OSC target. The index owns no data: it asks
// every registered provider anew on each query and orders the answers.
//
// GUI thread only. Providers are not owned and must outlive their
// registration; the composition root clears them before tearing modules down.
class ShowUsageIndex : public QObject
{
    Q_OBJECT

public:
    explicit ShowUsageIndex(QObject *parent = nullptr);

    // Registers a provider once and installs its change callback. A null or
    // already registered provider changes nothing and emits nothing.
    void addProvider(UsageProvider *provider);
    // Removes the callbacks installed by addProvider and forgets every
    // provider. No signal: this only happens on the way out.
    void clearProviders();

    // Every reference to the target, grouped by dependent kind in the fixed
    // order for the target kind; kinds outside that order follow, in order of
    // first appearance. Nothing is dropped.
    QList<UsageRef> refs(const QString &targetKind, const QString &id) const;

    // One map per dependent kind: {"kind", "label", "count"}. Every kind of
    // the fixed order has a row, even with count 0.
    Q_INVOKABLE QVariantList usageOf(const QString &targetKind, const QString &id) const;
    // One line of text per dependent, for a confirmation dialog.
    Q_INVOKABLE QStringList dependentsOf(const QString &targetKind, const QString &id) const;

    static QString labelFor(const QString &kind);
    static QString dependentText(const UsageRef &ref);

signals:
    void usageChanged();

private:
    QList<UsageRef> gather(const QString &targetKind, const QString &id) const;

    // In registration order.
    QList<UsageProvider *> m_providers;
};
