#include "modules/core/runtime/VenueSwitcher.h"

#include "modules/core/config/ConfigManager.h"
#include "modules/core/logging/CoreLogging.h"
#include "modules/core/persistence/ArenaSettings.h"
#include "modules/core/persistence/Stores.h"
#include "modules/core/persistence/VenueRepository.h"

#include <QElapsedTimer>

#include <utility>

VenueSwitcher::VenueSwitcher(ConfigManager *config, AfterReload afterReload, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_afterReload(std::move(afterReload))
{
}

VenueSwitcher::~VenueSwitcher() = default;

bool VenueSwitcher::switchTo(const QString &id)
{
    if (!m_config || id.isEmpty())
        return false;
    const Stores &stores = m_config->stores();
    if (!stores.arena.isOpen() || !stores.director.isOpen())
        return false;

    QSqlDatabase arena = stores.arena;
    if (activeVenueId(arena) == id)
        return true;

    QElapsedTimer timer;
    timer.start();

    // The modules' state still belongs to the old venue: write it there
    // before the active venue changes under it.
    m_config->saveAll();

    if (!VenueRepository(arena, {}).setActive(id)) {
        qCWarning(svlCoreConfig) << "venue switch refused: no venue" << id;
        return false;
    }

    m_config->reloadVenueScoped(m_afterReload);

    qCInfo(svlCoreConfig) << "switched to venue" << activeVenueName(arena) << "in" << timer.elapsed() << "ms";
    emit venueSwitched(id);
    return true;
}
