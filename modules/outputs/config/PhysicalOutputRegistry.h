#pragma once

#include "modules/core/config/AbstractConfigManager.h"
#include "modules/outputs/models/OutputSource.h"
#include "modules/outputs/models/PhysicalOutput.h"
#include "modules/outputs/models/ValuePtr.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// The physical outputs of the active venue, on the GUI thread: the one place
// where outputs are added, replaced and marked present. Every other module
// reads them here and changes them through upsert, so the registry keeps
// ids unique and no address used twice.
//
// Loading and saving through the stores are not here yet: both passes are
// the base's empty ones.
class PhysicalOutputRegistry : public AbstractConfigManager, public OutputSource
{
    Q_OBJECT

public:
    explicit PhysicalOutputRegistry(QObject *parent = nullptr);
    ~PhysicalOutputRegistry() override;

    const PhysicalOutput *output(const QString &id) const override;
    // In insertion order.
    const QList<ValuePtr<PhysicalOutput>> &outputs() const { return m_outputs; }

    // Stores a copy in place of the output with the same id, or appends it.
    // Refused (false) for an empty id, or a non-empty address another output
    // already has. A replaced output keeps its `present` flag: presence is
    // the hardware's to say, not the editor's.
    bool upsert(const PhysicalOutput &output);

    // Sets one output's flag; outputsChanged only when it changed. An
    // unknown id does nothing.
    void setPresent(const QString &id, bool present);
    // For every output the filter selects, sets `present` to what `value`
    // says. The answers are collected first, so the list is never changed
    // while it is walked; each output whose flag changes reports it.
    void setPresentFor(const std::function<bool(const PhysicalOutput &)> &filter,
                       const std::function<bool(const PhysicalOutput &)> &value);

    // Canvases and buses call this when what holds an output changed.
    void notifyClaimsChanged();

    // Saves when something changed since the last save.
    void saveIfDirty();
    bool isDirty() const { return m_dirty; }

signals:
    void outputsChanged();
    void claimsChanged();
    void syncGroupLeadsChanged();

private:
    qsizetype indexOf(const QString &id) const;

    QList<ValuePtr<PhysicalOutput>> m_outputs;
    bool m_dirty = false;
};
