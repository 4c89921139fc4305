// Pages of the grid: slot arithmetic, the page shown, presses by position
// and the removal of a page with its slots.
#include "modules/hotbuttons/runtime/HotButtonManager.h"

#include "modules/core/persistence/Stores.h"
#include "modules/hotbuttons/config/HotButtonConfigManager.h"
#include "modules/hotbuttons/models/HotButtonData.h"
#include "modules/hotbuttons/runtime/PageManager.h"

#include <algorithm>

namespace {

QString pageKey(int pageIndex)
{
    return QStringLiteral("page-%1").arg(pageIndex + 1);
}

} // namespace

int HotButtonManager::slotAtPagePosition(int row, int column) const
{
    if (row <= 0 || row > m_config->verticalSlots() || column <= 0 || column > m_config->horizontalSlots() ||
        m_currentPage < 0)
        return 0;
    return m_currentPage * slotsPerPage() + (row - 1) * m_config->horizontalSlots() + column;
}

void HotButtonManager::triggerPagePosition(int row, int column)
{
    if (HotButton *button = m_buttons.value(slotAtPagePosition(row, column)))
        button->trigger();
}

void HotButtonManager::triggerHotButton(int hotButtonId, bool switchPage)
{
    if (switchPage && slotsPerPage() >= 1) {
        const int page = (hotButtonId - 1) / slotsPerPage();
        if (page >= 0 && page < pageCount())
            setCurrentPage(page);
    }
    if (HotButton *button = m_buttons.value(hotButtonId))
        button->trigger();
}

void HotButtonManager::setCurrentPage(int page)
{
    if (page < 0 || page == m_currentPage || page >= pageCount())
        return;
    if (m_pageManager && !m_pageManager->loadedPageIds().contains(pageKey(page)))
        return;
    m_currentPage = page;
    emit currentPageChanged(page);
    providePageState();
}

void HotButtonManager::providePageState()
{
    if (m_currentPage >= pageCount()) {
        m_currentPage = std::max(pageCount() - 1, 0);
        emit currentPageChanged(m_currentPage);
    }
    QList<int> available;
    for (int i = 0; i < pageCount(); ++i) {
        if (!m_pageManager || m_pageManager->loadedPageIds().contains(pageKey(i)))
            available << i;
    }
    emit pageStateChanged(m_currentPage, m_config->horizontalSlots(), m_config->verticalSlots(), available);
}

bool HotButtonManager::removePage(int page)
{
    const int count = pageCount();
    if (page < 1 || !m_pageManager || page > count || count < 2)
        return false;
    const Stores *stores = m_config->stores();
    if (!stores || !stores->arena.isOpen() || !stores->director.isOpen())
        return false;

    const int first = (page - 1) * slotsPerPage() + 1;
    postToCore(QStringLiteral("endRunsFrom %1").arg(first), [first](HotButtonShowCore &c) { c.endRunsFrom(first); });
    const int shown = m_currentPage;
    m_pendingRebuildFrom = first;
    const bool removed = m_pageManager->removePage(page);
    m_pendingRebuildFrom = 0;
    if (!removed)
        return false;

    int next = shown >= page ? shown - 1 : shown;
    next = std::min(next, count - 2);
    if (next != m_currentPage) {
        m_currentPage = next;
        emit currentPageChanged(next);
    }
    providePageState();
    return true;
}

QString HotButtonManager::pageDisplayName(int page) const
{
    if (m_pageManager)
        return m_pageManager->displayName(page);
    return tr("Page %1").arg(page);
}

void HotButtonManager::watchPages()
{
    // Page names show in where-used texts. The manager answers no where-used
    // lookups yet, so a renamed page has nobody to tell.
}

int HotButtonManager::assignedCount(int from, int to) const
{
    int count = 0;
    for (auto it = m_buttons.lowerBound(from); it != m_buttons.end() && it.key() <= to; ++it) {
        if (it.value()->data() && it.value()->data()->isAssigned())
            ++count;
    }
    return count;
}
