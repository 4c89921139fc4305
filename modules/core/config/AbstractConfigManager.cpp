#include "modules/core/config/AbstractConfigManager.h"

#include "modules/core/persistence/ArenaSettings.h"
#include "modules/core/persistence/Stores.h"

AbstractConfigManager::AbstractConfigManager(QObject *parent)
    : QObject(parent)
{
}

AbstractConfigManager::~AbstractConfigManager() = default;

void AbstractConfigManager::loadFromStores(const Stores &)
{
}

void AbstractConfigManager::saveToStores(const Stores &) const
{
}

void AbstractConfigManager::reloadVenueScoped(const Stores &)
{
}

void AbstractConfigManager::setStores(const Stores *stores)
{
    m_stores = stores;
}

const Stores *AbstractConfigManager::stores() const
{
    return m_stores;
}

bool AbstractConfigManager::storesOpen() const
{
    return m_stores && m_stores->arena.isOpen() && m_stores->director.isOpen();
}

bool AbstractConfigManager::legacyImportPending() const
{
    return storesOpen() && ::legacyImportPending(m_stores->arena);
}

void AbstractConfigManager::save() const
{
    // During a venue reload the change signals of half-rebuilt objects would
    // write the old venue's data, or half of the new one's, into the stores.
    if (!storesOpen() || m_saveSuspended)
        return;
    saveToStores(*m_stores);
}
