#include "modules/hotbuttons/runtime/PageManager.h"

#include "modules/core/persistence/Stores.h"
#include "modules/hotbuttons/config/HotButtonConfigManager.h"
#include "modules/hotbuttons/config/HotButtonLogging.h"
#include "modules/hotbuttons/config/HotButtonRepository.h"
#include "modules/hotbuttons/models/PageData.h"

#include <QSet>

#include <algorithm>

PageManager::PageManager(HotButtonConfigManager *config, QObject *parent)
    : QObject(parent)
    , m_config(config)
{
    loadData();
    if (config)
        connect(config, &HotButtonConfigManager::layerChanged, this, &PageManager::loadData);
}

PageManager::~PageManager() = default;

bool PageManager::storesAvailable() const
{
    const Stores *stores = m_config ? m_config->stores() : nullptr;
    return stores && stores->arena.isOpen() && stores->director.isOpen();
}

void PageManager::loadData()
{
    m_pages.clear();
    const int count = m_config ? m_config->layer() : 0;
    qCDebug(svlSlotsLayer) << "Page count:" << count;

    if (storesAvailable()) {
        const Stores *stores = m_config->stores();
        const QList<QJsonObject> rows = HotButtonRepository(stores->arena, stores->sectionRoles, nullptr).loadPages();
        for (const QJsonObject &row : rows) {
            PageData *page = PageData::fromJson(row, this);
            // A page beyond the grid keeps its row but is not shown.
            if (page->id() > count) {
                delete page;
                continue;
            }
            m_pages << page;
        }
        qCInfo(svlSlotsLayer) << "Loaded" << m_pages.size() << "pages from arena.db";
    }

    QSet<int> present;
    for (const PageData *page : std::as_const(m_pages))
        present.insert(page->id());
    for (int number = 1; number <= count; ++number) {
        if (!present.contains(number))
            m_pages << new PageData(number, QStringLiteral("Page %1").arg(number), true, this);
    }

    std::sort(m_pages.begin(), m_pages.end(),
              [](const PageData *a, const PageData *b) { return a->order() < b->order(); });
    rebuildLoadedPageIds();
    emit pagesLoaded();
}

void PageManager::rebuildLoadedPageIds()
{
    m_loadedPageIds.clear();
    const int count = m_config ? m_config->layer() : 0;
    for (int number = 1; number <= count; ++number)
        m_loadedPageIds << QStringLiteral("page-%1").arg(number);
}

QString PageManager::displayName(int pageId) const
{
    for (qsizetype i = 0; i < m_pages.size(); ++i) {
        if (m_pages.at(i)->id() != pageId)
            continue;
        const QString name = m_pages.at(i)->name().trimmed();
        return name.isEmpty() ? tr("Page %1").arg(i + 1) : name;
    }
    return tr("Page %1").arg(pageId);
}

void PageManager::savePageData()
{
    if (!storesAvailable()) {
        qCWarning(svlSlotsLayer) << "Stores not available for saving pages";
        return;
    }
    QList<QJsonObject> pages;
    for (const PageData *page : std::as_const(m_pages))
        pages << page->toJson();
    const Stores *stores = m_config->stores();
    // The repository logs its own failures.
    HotButtonRepository(stores->arena, stores->sectionRoles, nullptr).savePages(pages);
    qCInfo(svlSlotsLayer) << "Saved" << m_pages.size() << "pages to arena.db";
}

void PageManager::renumberOrder()
{
    for (qsizetype i = 0; i < m_pages.size(); ++i)
        m_pages.at(i)->setOrder(int(i + 1));
}

void PageManager::movePage(int fromIndex, int toIndex)
{
    if (fromIndex < 0 || toIndex < 0 || fromIndex >= m_pages.size() || toIndex >= m_pages.size()
        || fromIndex == toIndex)
        return;
    m_pages.move(fromIndex, toIndex);
    renumberOrder();
    savePageData();
    emit pagesLoaded();
}

void PageManager::resetPageOrder()
{
    std::sort(m_pages.begin(), m_pages.end(), [](const PageData *a, const PageData *b) { return a->id() < b->id(); });
    renumberOrder();
    savePageData();
    emit pagesLoaded();
}

bool PageManager::removePage(int pageId)
{
    const int count = m_config ? m_config->layer() : 0;
    if (pageId <= 0 || pageId > count || count <= 1 || !storesAvailable())
        return false;
    savePageData();

    const int slotsPerPage = m_config->slotsPerPage();
    const Stores *stores = m_config->stores();
    if (!HotButtonRepository(stores->arena, stores->sectionRoles, nullptr).removePage(pageId, slotsPerPage)) {
        qCWarning(svlSlotsLayer) << "Removing page" << pageId << "failed";
        return false;
    }
    // Reloads the page list at once.
    m_config->setLayer(count - 1);
    m_config->save();
    qCInfo(svlSlotsLayer) << "Removed page" << pageId << "of" << count;
    emit pageRemoved(pageId, slotsPerPage);
    return true;
}
