#include "modules/hotbuttons/viewmodels/PageListModel.h"

#include "modules/hotbuttons/config/HotButtonLogging.h"
#include "modules/hotbuttons/models/PageData.h"

#include <QSet>

namespace {

void dropAll(QList<QMetaObject::Connection> &connections)
{
    for (const QMetaObject::Connection &c : std::as_const(connections))
        QObject::disconnect(c);
    connections.clear();
}

} // namespace

PageListModel::PageListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

PageData *PageListModel::pageAt(int row) const
{
    if (!m_pages || row < 0)
        return nullptr;
    const QList<PageData *> pages = m_pages->pages();
    return row < pages.size() ? pages.at(row) : nullptr;
}

int PageListModel::slotsPerPage() const
{
    return m_config ? m_config->horizontalSlots() * m_config->verticalSlots() : 0;
}

int PageListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_pages)
        return 0;
    return static_cast<int>(m_pages->pages().size());
}

QVariant PageListModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    const int count = rowCount();
    if (!m_pages || row < 0 || row >= count)
        return {};
    const PageData *page = pageAt(row);
    if (!page)
        return {};
    switch (role) {
    case PageIdRole:
        return page->id();
    case NameRole:
        return page->name();
    case VisibleRole:
        return page->visible();
    case CanMoveUpRole:
        return row > 0;
    case CanMoveDownRole:
        return row < count - 1;
    case PlayingCountRole:
        return m_playingCounts.value(row, 0);
    case NumberRole:
        return row + 1;
    case AssignedCountRole:
        return tr("%1 of %2 set").arg(m_assignedCounts.value(row, 0)).arg(slotsPerPage());
    case OnAirRole:
        return m_playingCounts.value(row, 0) > 0;
    default:
        return {};
    }
}

QHash<int, QByteArray> PageListModel::roleNames() const
{
    return {{PageIdRole, "pageId"},           {NameRole, "name"},
            {VisibleRole, "pageVisible"},     {CanMoveUpRole, "canMoveUp"},
            {CanMoveDownRole, "canMoveDown"}, {PlayingCountRole, "playingCount"},
            {NumberRole, "number"},           {AssignedCountRole, "assignedCount"},
            {OnAirRole, "onAir"}};
}

QList<int> PageListModel::computePlayingCounts() const
{
    QList<int> counts(rowCount(), 0);
    const int perPage = slotsPerPage();
    if (!m_hotButtons || !m_config || perPage < 1)
        return counts;
    const QList<HotButtonManager::ActiveHotButton> active = m_hotButtons->activeHotButtons();
    for (int r = 0; r < counts.size(); ++r) {
        const PageData *page = pageAt(r);
        if (!page)
            continue;
        for (const auto &button : active) {
            const int s = button.hotButtonId;
            if ((page->id() - 1) * perPage < s && s <= page->id() * perPage)
                ++counts[r];
        }
    }
    return counts;
}

int PageListModel::assignedCountAt(int row) const
{
    const PageData *page = pageAt(row);
    const int perPage = slotsPerPage();
    if (!page || !m_hotButtons || perPage < 1)
        return 0;
    return m_hotButtons->assignedCount((page->id() - 1) * perPage + 1, page->id() * perPage);
}

QList<int> PageListModel::computeAssignedCounts() const
{
    QList<int> counts;
    for (int r = 0; r < rowCount(); ++r)
        counts << assignedCountAt(r);
    return counts;
}

void PageListModel::refreshPlayingCount()
{
    const QList<int> old = m_playingCounts;
    m_playingCounts = computePlayingCounts();
    for (int r = 0; r < m_playingCounts.size(); ++r) {
        if (old.size() == m_playingCounts.size() && old[r] == m_playingCounts[r])
            continue;
        emit dataChanged(index(r), index(r), {PlayingCountRole, OnAirRole});
    }
}

void PageListModel::refreshAssignedCount(bool geometryChanged)
{
    const QList<int> old = m_assignedCounts;
    m_assignedCounts = computeAssignedCounts();
    for (int r = 0; r < m_assignedCounts.size(); ++r) {
        // The total in every row's text follows the grid's size.
        if (!geometryChanged && old.size() == m_assignedCounts.size() && old[r] == m_assignedCounts[r])
            continue;
        emit dataChanged(index(r), index(r), {AssignedCountRole});
    }
}

void PageListModel::emitRoleChanged(const PageData *page, int role)
{
    if (!m_pages)
        return;
    const int row = static_cast<int>(m_pages->pages().indexOf(const_cast<PageData *>(page)));
    if (row >= 0)
        emit dataChanged(index(row), index(row), {role});
}

void PageListModel::rewirePageConnections()
{
    dropAll(m_pageConnections);
    m_playingCounts = computePlayingCounts();
    m_assignedCounts = computeAssignedCounts();
    if (!m_pages)
        return;
    const QList<PageData *> pages = m_pages->pages();
    for (PageData *page : pages) {
        if (!page)
            continue;
        m_pageConnections << connect(page, &PageData::nameChanged, this, [this, page] { emitRoleChanged(page, NameRole); })
                          << connect(page, &PageData::visibleChanged, this,
                                     [this, page] { emitRoleChanged(page, VisibleRole); });
    }
}

void PageListModel::resetRows()
{
    beginResetModel();
    rewirePageConnections();
    endResetModel();
}

void PageListModel::setPages(PageManager *pages)
{
    if (pages == m_pages.data())
        return;
    dropAll(m_pagesSource);
    beginResetModel();
    m_pages = pages;
    rewirePageConnections();
    endResetModel();
    if (pages) {
        m_pagesSource << connect(pages, &PageManager::pagesLoaded, this, &PageListModel::resetRows)
                      << connect(pages, &QObject::destroyed, this, &PageListModel::resetRows);
    }
    emit pagesChanged();
    qCInfo(svlSlotsLayer) << "HotButtons ViewModel[PageListModel] pages bound to" << pages;
}

void PageListModel::setConfig(HotButtonConfigManager *config)
{
    if (config == m_config.data())
        return;
    dropAll(m_configSource);
    m_config = config;
    if (config) {
        const auto follow = [this] {
            refreshPlayingCount();
            refreshAssignedCount(true);
        };
        m_configSource << connect(config, &HotButtonConfigManager::horizontalSlotsChanged, this, follow)
                       << connect(config, &HotButtonConfigManager::verticalSlotsChanged, this, follow);
    }
    emit configChanged();
    refreshPlayingCount();
    refreshAssignedCount(true);
    qCInfo(svlSlotsLayer) << "HotButtons ViewModel[PageListModel] config bound to" << config;
}

void PageListModel::setHotButtons(HotButtonManager *hotButtons)
{
    if (hotButtons == m_hotButtons.data())
        return;
    dropAll(m_managerSource);
    m_hotButtons = hotButtons;
    if (hotButtons) {
        m_managerSource << connect(hotButtons, &HotButtonManager::activeHotButtonsChanged, this,
                                   &PageListModel::refreshPlayingCount)
                        << connect(hotButtons, &HotButtonManager::assignmentsChanged, this,
                                   [this] { refreshAssignedCount(); });
    }
    emit hotButtonsChanged();
    refreshPlayingCount();
    refreshAssignedCount();
}

void PageListModel::setName(int row, const QString &name)
{
    PageData *page = pageAt(row);
    if (!page || page->name() == name)
        return;
    page->setName(name);
    m_pages->savePageData();
}

void PageListModel::setPageVisible(int row, bool visible)
{
    PageData *page = pageAt(row);
    if (!page || page->visible() == visible)
        return;
    page->setVisible(visible);
    m_pages->savePageData();
}

void PageListModel::moveUp(int row)
{
    if (m_pages && row > 0 && row < rowCount() && pageAt(row))
        m_pages->movePage(row, row - 1);
}

void PageListModel::moveDown(int row)
{
    if (m_pages && row >= 0 && row < rowCount() - 1 && pageAt(row))
        m_pages->movePage(row, row + 1);
}

void PageListModel::move(int from, int to)
{
    const int count = rowCount();
    if (m_pages && from >= 0 && from < count && to >= 0 && to < count && from != to && pageAt(from))
        m_pages->movePage(from, to);
}

void PageListModel::resetOrder()
{
    if (m_pages)
        m_pages->resetPageOrder();
}

bool PageListModel::addPage()
{
    if (!m_config || !m_pages)
        return false;
    m_config->setLayer(m_config->layer() + 1);
    m_config->save();
    return true;
}

void PageListModel::removePage(int row)
{
    if (const PageData *page = pageAt(row))
        removePageById(page->id());
}

void PageListModel::removePageById(int pageId)
{
    if (!m_pages)
        return;
    const QList<PageData *> pages = m_pages->pages();
    if (pages.size() < 2)
        return;
    const bool known = std::any_of(pages.cbegin(), pages.cend(), [pageId](const PageData *p) { return p && p->id() == pageId; });
    if (!known)
        return;
    if (!m_hotButtons) {
        qCWarning(svlSlotsLayer) << "HotButtons ViewModel[PageListModel] removePage refused: no HotButtonManager bound";
        return;
    }
    m_hotButtons->removePage(pageId);
}

QVariantMap PageListModel::removeSummary(int row) const
{
    const PageData *removed = pageAt(row);
    if (!removed)
        return {};
    QSet<int> playingPages;
    const int perPage = slotsPerPage();
    if (m_hotButtons && perPage >= 1) {
        const QList<HotButtonManager::ActiveHotButton> active = m_hotButtons->activeHotButtons();
        for (const auto &button : active)
            playingPages.insert((button.hotButtonId - 1) / perPage + 1);
    }
    QStringList stopping;
    for (int r = 0; r < rowCount(); ++r) {
        const PageData *page = pageAt(r);
        if (page && page->id() > removed->id() && playingPages.contains(page->id()))
            stopping << page->name();
    }
    return {{QStringLiteral("pageId"), removed->id()},
            {QStringLiteral("name"), removed->name()},
            {QStringLiteral("buttonCount"), assignedCountAt(row)},
            {QStringLiteral("stoppingPages"), stopping}};
}
