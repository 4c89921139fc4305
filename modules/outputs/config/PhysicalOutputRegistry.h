#pragma once

#include "modules/core/config/AbstractConfigManager.h"
#include "modules/outputs/models/OutputLeadSource.h"
#include "modules/outputs/models/OutputSource.h"
#include "modules/outputs/models/PhysicalOutput.h"
#include "modules/outputs/models/SyncGroup.h"
#include "modules/outputs/models/ValuePtr.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

class OutputKindRegistry;

// The physical outputs and sync groups of the active venue, on the GUI
// thread: the one place where outputs are added, replaced, edited and
// removed. Every other module reads them here and changes them through
// upsert, so the registry keeps ids unique and no address used twice.
//
// What the rest of the system does with an output (who claims it, which
// cables reach it, what the hardware reports) comes from probes the
// composition root installs; the registry only asks them.
class PhysicalOutputRegistry : public AbstractConfigManager, public OutputSource, public OutputLeadSource
{
    Q_OBJECT
    Q_PROPERTY(QVariantList outputRows READ outputRows NOTIFY outputsChanged)

public:
    using NamesProbe = std::function<QStringList(const QString &outputId)>;
    using AddressedProbe = std::function<void(PhysicalOutput &)>;
    using OutputTest = std::function<bool(const PhysicalOutput &)>;

    explicit PhysicalOutputRegistry(QObject *parent = nullptr);
    ~PhysicalOutputRegistry() override;

    void loadFromStores(const Stores &stores) override;
    void saveToStores(const Stores &stores) const override;
    void reloadVenueScoped(const Stores &stores) override;

    const PhysicalOutput *output(const QString &id) const override;
    Q_INVOKABLE qint64 syncGroupLeadNs(const QString &groupId) const override;
    Q_INVOKABLE qint64 leadForOutputNs(const QString &outputId) const override;
    Q_INVOKABLE qint64 syncGroupTrimSpanNs(const QString &groupId) const override;

    void setEnabledClaimProbe(NamesProbe probe);
    void setHolderProbe(NamesProbe probe);
    void setConnectionProbe(NamesProbe probe);
    // Fills what the hardware reports into an output whose address is new or
    // changed, before it is stored.
    void setAddressedProbe(AddressedProbe probe);
    // Not owned; emits outputsChanged.
    void setKinds(const OutputKindRegistry *kinds);

    // Canvases and buses with an enabled leg to the output.
    Q_INVOKABLE QStringList enabledClaimsOn(const QString &outputId) const;
    // Canvases and buses with any leg to the output.
    QStringList holdersOn(const QString &outputId) const;
    // One text per enabled cable; the enabled claims without a connection
    // probe.
    QStringList connectionsOn(const QString &outputId) const;

    // In insertion order.
    const QList<ValuePtr<PhysicalOutput>> &outputs() const { return m_outputs; }
    QVariantList outputRows() const;

    bool windowed(const QString &outputId) const { return m_windowed.contains(outputId); }
    bool windowAlwaysOnTop(const QString &outputId) const { return m_alwaysOnTop.contains(outputId); }
    // Displays only; true when the state changed.
    bool setWindowed(const QString &outputId, bool windowed);

    Q_INVOKABLE QString kindName(int kind) const;
    Q_INVOKABLE QString presenceText(const QString &outputId) const;
    QString addressDescription(const QString &outputId) const;
    Q_INVOKABLE QVariantMap healthOn(const QString &outputId) const;

    // Canvases and buses call this when what holds an output changed.
    void notifyClaimsChanged();

    // Stores a copy in place of the output with the same id, or appends it.
    // Refused (false) for an empty id, or a non-empty address another output
    // already has. A replaced output keeps its `present` flag: presence is
    // the hardware's to say, not the editor's.
    bool upsert(const PhysicalOutput &output);
    // Removes the output and, with open stores, its rows at once.
    bool remove(const QString &outputId);

    // Sets one output's flag; outputsChanged only when it changed. An
    // unknown id does nothing.
    void setPresent(const QString &id, bool present);
    // For every output the filter selects, sets `present` to what `value`
    // says. The answers are collected first, so the list is never changed
    // while it is walked; each output whose flag changes reports it.
    void setPresentFor(const OutputTest &filter, const OutputTest &value);

    // Edits go through upsert; an edit that changes nothing emits nothing
    // and answers true.
    bool setLabel(const QString &outputId, const QString &label);
    bool setLatencyOffsetNs(const QString &outputId, std::int64_t offsetNs);
    Q_INVOKABLE bool setScreenAddress(const QString &outputId, const QString &screenId);
    bool setDisplayHardwareFacts(const QString &outputId, const std::optional<QSize> &raster, QPoint pos);
    bool setSyncGroupId(const QString &outputId, const QString &groupId);

    // A new display; its id, or empty when refused.
    Q_INVOKABLE QString createDisplay(const QString &label);
    // The display addressed to the screen, made when none is; empty when
    // the screen is taken by another kind of output.
    Q_INVOKABLE QString createDisplayForScreen(const QString &screenId, const QString &label);

    QList<SyncGroup> syncGroups() const { return m_syncGroups; }
    bool upsertSyncGroup(const SyncGroup &group);
    // The new group's id; empty for a blank name.
    QString createSyncGroup(const QString &name);
    Q_INVOKABLE QVariantList syncGroupRows() const;
    // (lowest, highest) offset of the group's driven outputs, both from 0.
    std::pair<std::int64_t, std::int64_t> syncGroupTrimBoundsNs(const QString &groupId) const;

    // Saves when something changed since the last save.
    void saveIfDirty();
    bool isDirty() const { return m_dirty; }

signals:
    void outputsChanged();
    void syncGroupsChanged();
    void claimsChanged();
    void syncGroupLeadsChanged();
    void windowedChanged(const QString &outputId);

private:
    qsizetype indexOf(const QString &id) const;
    bool drivenNow(const QString &outputId) const;
    // Clones the output, runs the edit on the clone and stores it through
    // upsert when the edit reports a change.
    bool editOutput(const QString &outputId, const std::function<bool(PhysicalOutput &)> &edit);

    QList<ValuePtr<PhysicalOutput>> m_outputs;
    QList<SyncGroup> m_syncGroups{SyncGroup::house()};
    NamesProbe m_enabledClaimProbe;
    NamesProbe m_holderProbe;
    NamesProbe m_connectionProbe;
    AddressedProbe m_addressedProbe;
    QSet<QString> m_windowed;
    QSet<QString> m_alwaysOnTop;
    const OutputKindRegistry *m_kinds = nullptr;
    // Cleared by the const save pass when it wrote everything.
    mutable bool m_dirty = false;
};
