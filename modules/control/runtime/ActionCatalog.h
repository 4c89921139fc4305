#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The actions external control can perform, as far as hot-button triggers
// need to know them: which ids exist and what an action acts on. Display
// names and groups come with the control screens; until then they are
// empty.
namespace ActionCatalog {

// What an action acts on.
struct Target
{
    QString kind; // "rotation", "sequence", "overlay", "stream" or "bus"
    QString id; // read from the action's parameters; empty when missing
    bool needed = false; // the action does nothing without one
};

bool isValid(const QString &actionId);
// None for an action that acts on nothing in particular (or is unknown).
std::optional<Target> targetOf(const QString &actionId, const QVariantMap &params);

QString displayName(const QString &actionId);
QString group(const QString &actionId);
QString keyLabel(const QString &actionId);

} // namespace ActionCatalog
