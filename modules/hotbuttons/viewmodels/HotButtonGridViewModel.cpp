#include "modules/hotbuttons/viewmodels/HotButtonGridViewModel.h"

#include "modules/core/playback/PlaybackClock.h"
#include "modules/hotbuttons/config/HotButtonConfigManager.h"
#include "modules/hotbuttons/config/HotButtonLogging.h"
#include "modules/hotbuttons/models/HotButtonData.h"
#include "modules/hotbuttons/models/PageData.h"
#include "modules/hotbuttons/runtime/HotButton.h"
#include "modules/hotbuttons/runtime/HotButtonManager.h"
#include "modules/hotbuttons/runtime/PageManager.h"
#include "modules/hotbuttons/viewmodels/HotButtonFaceViewModel.h"
#include "modules/library/MediaLibraryManager.h"
#include "modules/library/models/MediaEntry.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <memory>

HotButtonGridViewModel::HotButtonGridViewModel(QObject *parent)
    : QObject(parent)
{
}

void HotButtonGridViewModel::drop(QList<QMetaObject::Connection> &connections)
{
    for (const QMetaObject::Connection &c : std::as_const(connections))
        QObject::disconnect(c);
    connections.clear();
}

int HotButtonGridViewModel::timeSize() const
{
    return m_config ? m_config->timeSize() : 0;
}

bool HotButtonGridViewModel::showPauseButton() const
{
    return m_config && m_config->showPauseButton();
}

int HotButtonGridViewModel::rowCount() const
{
    return m_config ? m_config->verticalSlots() : 0;
}

int HotButtonGridViewModel::columnCount() const
{
    return m_config ? m_config->horizontalSlots() : 0;
}

void HotButtonGridViewModel::setConfig(HotButtonConfigManager *config)
{
    if (config == m_config.data())
        return;
    drop(m_configConnections);
    m_config = config;
    if (config) {
        m_configConnections
            << connect(config, &HotButtonConfigManager::horizontalSlotsChanged, this,
                       &HotButtonGridViewModel::onGeometryChanged)
            << connect(config, &HotButtonConfigManager::verticalSlotsChanged, this,
                       &HotButtonGridViewModel::onGeometryChanged)
            << connect(config, &QObject::destroyed, this, &HotButtonGridViewModel::onGeometryChanged)
            << connect(config, &HotButtonConfigManager::timeSizeChanged, this,
                       &HotButtonGridViewModel::timeSizeChanged)
            << connect(config, &HotButtonConfigManager::showPauseButtonChanged, this,
                       &HotButtonGridViewModel::showPauseButtonChanged);
    }
    emit configChanged();
    emit timeSizeChanged();
    emit showPauseButtonChanged();
    rebuildSlots();
    emit slotsChanged();
    emit geometryChanged();
    qCInfo(svlSlotsManager) << "HotButtons ViewModel[HotButtonGridViewModel] config bound to" << config;
}

void HotButtonGridViewModel::setHotButtons(HotButtonManager *hotButtons)
{
    if (hotButtons == m_hotButtons.data())
        return;
    drop(m_hotButtonsConnections);
    m_hotButtons = hotButtons;
    if (hotButtons) {
        m_hotButtonsConnections
            << connect(hotButtons, &HotButtonManager::currentPageChanged, this,
                       &HotButtonGridViewModel::applySelectedPage)
            << connect(hotButtons, &HotButtonManager::hotButtonsReloaded, this, &HotButtonGridViewModel::onReloaded)
            << connect(hotButtons, &QObject::destroyed, this, &HotButtonGridViewModel::onReloaded)
            << connect(hotButtons, &HotButtonManager::activeHotButtonsChanged, this,
                       &HotButtonGridViewModel::refreshPlayingSummary);
        m_selectedPage = hotButtons->currentPage();
    }
    emit hotButtonsChanged();
    refreshPlayingSummary();
    rewireButtonWatch();
    rebuildSlots();
    emit slotsChanged();
    emit selectedPageChanged();
    qCInfo(svlSlotsManager) << "HotButtons ViewModel[HotButtonGridViewModel] hotButtons bound to" << hotButtons;
}

void HotButtonGridViewModel::setPageManager(PageManager *pageManager)
{
    if (pageManager == m_pageManager.data())
        return;
    drop(m_pageManagerConnections);
    m_pageManager = pageManager;
    if (pageManager) {
        m_pageManagerConnections
            << connect(pageManager, &PageManager::pagesLoaded, this, &HotButtonGridViewModel::publishPages)
            << connect(pageManager, &QObject::destroyed, this, &HotButtonGridViewModel::publishPages);
    }
    emit pageManagerChanged();
    publishPages();
    qCInfo(svlSlotsManager) << "HotButtons ViewModel[HotButtonGridViewModel] pageManager bound to" << pageManager;
}

void HotButtonGridViewModel::setLibrary(MediaLibraryManager *library)
{
    if (library == m_library.data())
        return;
    drop(m_libraryConnections);
    m_library = library;
    if (library)
        m_libraryConnections << connect(library, &QObject::destroyed, this, &HotButtonGridViewModel::libraryChanged);
    emit libraryChanged();
    qCInfo(svlSlotsManager) << "HotButtons ViewModel[HotButtonGridViewModel] library bound to" << library;
}

void HotButtonGridViewModel::onReloaded()
{
    publishSlots();
    refreshPlayingSummary();
}

void HotButtonGridViewModel::onGeometryChanged()
{
    rebuildSlots();
    emit slotsChanged();
    emit geometryChanged();
}

void HotButtonGridViewModel::publishSlots()
{
    rebuildSlots();
    emit slotsChanged();
    rewireButtonWatch();
}

void HotButtonGridViewModel::rebuildSlots()
{
    m_slotButtons.clear();
    m_faces.clear();
    const int perPage = m_hotButtons && m_config ? rowCount() * columnCount() : 0;
    const int first = m_selectedPage * perPage + 1;
    const int last = m_selectedPage * perPage + perPage;
    for (auto it = m_faceTable.cbegin(); it != m_faceTable.cend(); ++it) {
        if (it.key() < first || it.key() > last)
            it.value()->setActive(false);
    }
    if (!m_hotButtons || !m_config)
        return;
    for (int i = 0; i < perPage; ++i) {
        const int slot = first + i;
        HotButton *button = m_hotButtons->hotButtonList(slot);
        m_slotButtons << QVariant::fromValue<QObject *>(button);
        HotButtonFaceViewModel *face = m_faceTable.value(slot);
        if (!face) {
            face = new HotButtonFaceViewModel(slot, this);
            face->setTriggerProblem([this](const HotButtonTrigger &trigger) {
                return m_hotButtons ? m_hotButtons->triggerProblem(trigger) : QString();
            });
            m_faceTable.insert(slot, face);
        }
        face->setHotButton(button);
        face->setActive(m_viewVisible);
        m_faces << face;
    }
}

void HotButtonGridViewModel::rewireButtonWatch()
{
    drop(m_buttonWatch);
    if (m_hotButtons) {
        const QMap<int, HotButton *> buttons = m_hotButtons->hotButtonList();
        for (HotButton *button : buttons) {
            HotButtonData *data = button ? button->data() : nullptr;
            if (!data)
                continue;
            m_buttonWatch << connect(data, &HotButtonData::descChanged, this, &HotButtonGridViewModel::refreshHasButtons)
                          << connect(data, &HotButtonData::mediaItemsChanged, this,
                                     &HotButtonGridViewModel::refreshHasButtons)
                          << connect(data, &HotButtonData::triggersChanged, this,
                                     &HotButtonGridViewModel::refreshHasButtons)
                          << connect(data, &HotButtonData::descChanged, this,
                                     &HotButtonGridViewModel::refreshPlayingSummary);
        }
    }
    refreshHasButtons();
}

void HotButtonGridViewModel::refreshHasButtons()
{
    bool has = false;
    if (m_hotButtons) {
        const QMap<int, HotButton *> buttons = m_hotButtons->hotButtonList();
        has = std::any_of(buttons.cbegin(), buttons.cend(),
                          [](HotButton *b) { return b && b->data() && b->data()->isAssigned(); });
    }
    if (has == m_hasButtons)
        return;
    m_hasButtons = has;
    emit hasButtonsChanged();
}

void HotButtonGridViewModel::refreshPlayingSummary()
{
    QList<int> order;
    QString label;
    QString remaining;
    double progress = 0;
    double rate = 0;
    if (m_hotButtons) {
        const QList<HotButtonManager::ActiveHotButton> rows = m_hotButtons->activeHotButtons();
        QHash<int, QString> labels;
        for (const auto &row : rows)
            labels.insert(row.hotButtonId, row.label);
        for (int id : std::as_const(m_playingOrder)) {
            if (labels.contains(id))
                order << id;
        }
        for (const auto &row : rows) {
            if (!order.contains(row.hotButtonId))
                order << row.hotButtonId;
        }
        if (!order.isEmpty()) {
            const int latest = order.last();
            label = labels.value(latest);
            HotButton *button = m_hotButtons->hotButtonList(latest);
            engine::PlaybackClock *clock = button ? button->clock() : nullptr;
            if (clock && clock->mode() == engine::PlaybackClock::Mode::Countdown && clock->passLength() > 0) {
                const int secs = std::max(0, static_cast<int>(std::ceil(clock->remaining())));
                remaining = QStringLiteral("%1:%2").arg(secs / 60).arg(secs % 60, 2, 10, QLatin1Char('0'));
                progress = std::clamp(secs / clock->passLength(), 0.0, 1.0);
                rate = clock->isPlaying() ? -1.0 / clock->passLength() : 0.0;
            }
        }
    }
    if (order == m_playingOrder && label == m_latestLabel && remaining == m_latestRemainingText
        && progress == m_latestProgress && rate == m_latestProgressRate)
        return;
    m_playingOrder = order;
    m_latestLabel = label;
    m_latestRemainingText = remaining;
    m_latestProgress = progress;
    m_latestProgressRate = rate;
    emit playingSummaryChanged();
}

void HotButtonGridViewModel::rebuildPages()
{
    m_pages.clear();
    if (!m_pageManager)
        return;
    const QList<PageData *> pages = m_pageManager->pages();
    for (PageData *page : pages) {
        if (!page)
            continue;
        m_pages << QVariantMap{{QStringLiteral("id"), page->id()},
                               {QStringLiteral("name"), page->name()},
                               {QStringLiteral("visible"), page->visible()}};
    }
}

void HotButtonGridViewModel::rewirePageConnections()
{
    drop(m_pageConnections);
    if (!m_pageManager)
        return;
    const auto changed = [this] {
        rebuildPages();
        emit pagesChanged();
    };
    const QList<PageData *> pages = m_pageManager->pages();
    for (PageData *page : pages) {
        if (!page)
            continue;
        m_pageConnections << connect(page, &PageData::nameChanged, this, changed)
                          << connect(page, &PageData::visibleChanged, this, changed);
    }
}

void HotButtonGridViewModel::publishPages()
{
    rewirePageConnections();
    rebuildPages();
    if (pageCount() > 0 && m_selectedPage >= pageCount())
        applySelectedPage(pageCount() - 1);
    emit pagesChanged();
}

void HotButtonGridViewModel::applySelectedPage(int page)
{
    if (m_applyingPage)
        return;
    m_applyingPage = true;
    if (m_hotButtons) {
        m_hotButtons->setCurrentPage(page);
        page = m_hotButtons->currentPage();
    }
    if (page == m_selectedPage) {
        m_applyingPage = false;
        return;
    }
    m_selectedPage = page;
    rebuildSlots();
    m_applyingPage = false;
    emit slotsChanged();
    emit selectedPageChanged();
}

void HotButtonGridViewModel::setViewVisible(bool visible)
{
    if (visible == m_viewVisible)
        return;
    m_viewVisible = visible;
    for (QObject *face : std::as_const(m_faces))
        static_cast<HotButtonFaceViewModel *>(face)->setActive(visible);
    emit viewVisibleChanged();
}

void HotButtonGridViewModel::stepPage(int direction)
{
    if (!m_pageManager || direction == 0)
        return;
    const QStringList loaded = m_pageManager->loadedPageIds();
    int k = -1;
    for (int i = 0; i < pageCount(); ++i) {
        if (m_pages[i].toMap().value(QStringLiteral("id")).toInt() - 1 == m_selectedPage) {
            k = i;
            break;
        }
    }
    if (k < 0)
        return;
    const int step = direction > 0 ? 1 : -1;
    for (int j = k + step; j >= 0 && j < pageCount(); j += step) {
        const QVariantMap entry = m_pages[j].toMap();
        const int id = entry.value(QStringLiteral("id")).toInt();
        if (entry.value(QStringLiteral("visible")).toBool() && loaded.contains(QStringLiteral("page-%1").arg(id))) {
            applySelectedPage(id - 1);
            return;
        }
    }
}

bool HotButtonGridViewModel::importDroppedFiles(HotButton *button, const QList<QUrl> &urls)
{
    if (!button || !m_library || button->isBusy() || button->isFading() || !button->data() || urls.isEmpty())
        return false;
    HotButtonData *data = button->data();
    int imported = 0;
    for (const QUrl &url : urls) {
        const QString path = url.toLocalFile();
        if (path.isEmpty())
            continue;
        const QString mediaId = m_library->importFile(path);
        if (mediaId.isEmpty())
            continue;
        data->addSourceFromMedia(mediaId);
        ++imported;
    }
    if (imported == 0)
        return false;
    data->save();
    return true;
}

int HotButtonGridViewModel::importMediaIntoEmptySlots(const QStringList &mediaIds)
{
    if (!m_library || m_faces.isEmpty())
        return 0;
    int next = 0;
    int filled = 0;
    for (QObject *object : std::as_const(m_faces)) {
        if (next >= mediaIds.size())
            break;
        auto *face = static_cast<HotButtonFaceViewModel *>(object);
        HotButton *button = face->hotButton();
        if (!button || !button->data() || face->tileState() != QLatin1String("empty"))
            continue;
        HotButtonData *data = button->data();
        while (next < mediaIds.size()) {
            const QString mediaId = mediaIds[next++];
            if (data->addSourceFromMedia(mediaId).isEmpty())
                continue;
            if (data->desc().isEmpty()) {
                QString name;
                // The library hands over a copy of its entry.
                if (const std::unique_ptr<MediaEntry> entry{m_library->getMediaEntry(mediaId)}) {
                    name = entry->title();
                    if (name.isEmpty())
                        name = QFileInfo(entry->filename()).completeBaseName();
                }
                data->setDesc(name);
            }
            data->save();
            ++filled;
            break;
        }
    }
    return filled;
}
