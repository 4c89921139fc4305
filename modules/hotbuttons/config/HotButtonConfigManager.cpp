#include "modules/hotbuttons/config/HotButtonConfigManager.h"

#include "modules/audio/config/AudioConfigManager.h"
#include "modules/core/persistence/Stores.h"
#include "modules/hotbuttons/config/HotButtonRepository.h"
#include "modules/library/MediaLibraryManager.h"

#include <QJsonObject>

HotButtonConfigManager::HotButtonConfigManager(QObject *parent)
    : AbstractConfigManager(parent)
{
}

HotButtonConfigManager::~HotButtonConfigManager() = default;

void HotButtonConfigManager::loadFromStores(const Stores &stores)
{
    setFromJson(HotButtonRepository(stores.arena, stores.sectionRoles, nullptr).loadGrid());
}

void HotButtonConfigManager::setFromJson(const QJsonObject &grid)
{
    if (grid.isEmpty())
        return;
    m_horizontalSlots = grid.value(QLatin1String("horizontalSlots")).toInt(5);
    m_verticalSlots = grid.value(QLatin1String("verticalSlots")).toInt(5);
    m_layer = grid.value(QLatin1String("layer")).toInt(1);
    m_fade = static_cast<unsigned int>(grid.value(QLatin1String("fade")).toInteger(800));
    m_timeSize = grid.value(QLatin1String("timeSize")).toInt(10);
    m_showPauseButton = grid.value(QLatin1String("pauseButton")).toBool(false);
    emit horizontalSlotsChanged();
    emit verticalSlotsChanged();
    emit layerChanged();
    emit fadeChanged();
    emit timeSizeChanged();
    emit showPauseButtonChanged();
}

void HotButtonConfigManager::saveToStores(const Stores &stores) const
{
    // The repository logs its own failures.
    HotButtonRepository(stores.arena, stores.sectionRoles, nullptr).saveGrid(toJson());
}

QJsonObject HotButtonConfigManager::toJson() const
{
    return {
        {QStringLiteral("horizontalSlots"), m_horizontalSlots},
        {QStringLiteral("verticalSlots"), m_verticalSlots},
        {QStringLiteral("layer"), m_layer},
        {QStringLiteral("fade"), qint64(m_fade)},
        {QStringLiteral("timeSize"), m_timeSize},
        {QStringLiteral("pauseButton"), m_showPauseButton},
    };
}

int HotButtonConfigManager::slotId(int pageIndex, int row, int column) const
{
    return pageIndex * slotsPerPage() + (row - 1) * m_horizontalSlots + column;
}

std::pair<int, int> HotButtonConfigManager::pageSlots(int pageId) const
{
    return {(pageId - 1) * slotsPerPage() + 1, pageId * slotsPerPage()};
}

void HotButtonConfigManager::setHorizontalSlots(int columns)
{
    m_horizontalSlots = columns;
    emit horizontalSlotsChanged();
}

void HotButtonConfigManager::setVerticalSlots(int rows)
{
    m_verticalSlots = rows;
    emit verticalSlotsChanged();
}

void HotButtonConfigManager::setLayer(int pages)
{
    m_layer = pages;
    emit layerChanged();
}

void HotButtonConfigManager::setTimeSize(int size)
{
    m_timeSize = size;
    emit timeSizeChanged();
}

void HotButtonConfigManager::setFade(int fadeMs)
{
    m_fade = static_cast<unsigned int>(fadeMs);
    emit fadeChanged();
}

void HotButtonConfigManager::setShowPauseButton(bool show)
{
    m_showPauseButton = show;
    emit showPauseButtonChanged();
}

void HotButtonConfigManager::setMediaLibrary(MediaLibraryManager *library)
{
    m_mediaLibrary = library;
}

void HotButtonConfigManager::setAudioConfig(AudioConfigManager *audio)
{
    m_audioConfig = audio;
}

MediaLibraryManager *HotButtonConfigManager::mediaLibrary() const
{
    return m_mediaLibrary;
}

AudioConfigManager *HotButtonConfigManager::audioConfig() const
{
    return m_audioConfig;
}
