// Loading the registry from arena.db and writing it back.

#include "modules/core/logging/CoreLogging.h"
#include "modules/core/persistence/Stores.h"
#include "modules/outputs/config/OutputRepository.h"
#include "modules/outputs/config/PhysicalOutputRegistry.h"
#include "modules/outputs/models/DisplayOutput.h"
#include "modules/outputs/models/OutputFactory.h"

#include <QHash>

#include <algorithm>

void PhysicalOutputRegistry::loadFromStores(const Stores &stores)
{
    const OutputRepository repository(stores.arena, nullptr);
    m_outputs.clear();
    m_windowed.clear();
    m_alwaysOnTop.clear();

    QHash<QString, QString> addressOwner;
    for (const QJsonObject &object : repository.loadOutputs()) {
        std::unique_ptr<PhysicalOutput> output = OutputFactory::fromJson(object);
        if (!output || output->outputId.isEmpty()) {
            qCWarning(svlCoreConfig) << "PhysicalOutputRegistry: dropping output"
                                     << object.value(QLatin1String("outputId")).toString()
                                     << "-- missing id or unknown kind";
            continue;
        }
        // The store does not keep addresses unique. Both outputs are kept, and
        // stay editable: only a new or changed address is refused.
        if (!output->address.isEmpty()) {
            const auto owner = addressOwner.constFind(output->address);
            if (owner != addressOwner.constEnd())
                qCWarning(svlCoreConfig) << "PhysicalOutputRegistry: outputs" << owner.value() << "and"
                                         << output->outputId << "share the address" << output->address;
            else
                addressOwner.insert(output->address, output->outputId);
        }
        const QJsonObject display = object.value(QLatin1String("display")).toObject();
        if (display.value(QLatin1String("windowed")).toBool(false))
            m_windowed.insert(output->outputId);
        if (display.value(QLatin1String("alwaysOnTop")).toBool(false))
            m_alwaysOnTop.insert(output->outputId);
        m_outputs.append(ValuePtr<PhysicalOutput>(std::move(output)));
    }

    m_syncGroups.clear();
    for (const QJsonObject &object : repository.loadSyncGroups()) {
        const SyncGroup group = SyncGroup::fromJson(object);
        if (!group.id.isEmpty())
            m_syncGroups.append(group);
    }
    const bool hasHouse = std::any_of(m_syncGroups.cbegin(), m_syncGroups.cend(), [](const SyncGroup &group) {
        return group.id == QLatin1String(SyncGroup::kHouseId);
    });
    if (!hasHouse)
        m_syncGroups.prepend(SyncGroup::house());

    qCInfo(svlCoreConfig) << "PhysicalOutputRegistry: loaded" << m_outputs.size() << "outputs and"
                          << m_syncGroups.size() << "sync groups";
    emit outputsChanged();
    emit syncGroupsChanged();
    // A fresh load is no unsaved change, though it announced itself.
    m_dirty = false;
}

void PhysicalOutputRegistry::reloadVenueScoped(const Stores &stores)
{
    loadFromStores(stores);
}

void PhysicalOutputRegistry::saveToStores(const Stores &stores) const
{
    QList<QJsonObject> outputs;
    for (const ValuePtr<PhysicalOutput> &held : m_outputs) {
        QJsonObject json = held->toJson();
        if (dynamic_cast<const DisplayOutput *>(held.get())) {
            QJsonObject display = json.value(QLatin1String("display")).toObject();
            display.insert(QStringLiteral("windowed"), m_windowed.contains(held->outputId));
            display.insert(QStringLiteral("alwaysOnTop"), m_alwaysOnTop.contains(held->outputId));
            json.insert(QStringLiteral("display"), display);
        }
        outputs.append(json);
    }
    QList<QJsonObject> groups;
    for (const SyncGroup &group : m_syncGroups)
        groups.append(group.toJson());

    if (OutputRepository(stores.arena, nullptr).saveAll(outputs, groups)) {
        m_dirty = false;
        return;
    }
    qCWarning(svlCoreConfig) << "PhysicalOutputRegistry: failed to save" << outputs.size() << "outputs and"
                             << groups.size() << "sync groups";
}
