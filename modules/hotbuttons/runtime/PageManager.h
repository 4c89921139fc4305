#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class HotButtonConfigManager;
class PageData;

// The live list of hot-button pages in display order, for the user
// interface: loaded from arena.db, completed with generated pages up to the
// grid's page count, renamed, hidden, reordered and removed. GUI thread.
//
// A page is known by its number (PageData::id), which fixes its slots; its
// order is only where it shows. Page objects replaced by a reload stay
// children of the manager until it goes, since the user interface may still
// hold them.
class PageManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<PageData *> pages READ pages NOTIFY pagesLoaded)

public:
    // Loads at once, and again whenever the page count changes.
    explicit PageManager(HotButtonConfigManager *config, QObject *parent = nullptr);
    ~PageManager() override;

    QList<PageData *> pages() const { return m_pages; }
    // "page-<n>" for every page number n of the grid.
    QStringList loadedPageIds() const { return m_loadedPageIds; }
    // The page's trimmed name, or "Page" and its display position when it
    // has none; "Page" and the number for a page that does not exist.
    QString displayName(int pageId) const;

    Q_INVOKABLE void savePageData();
    Q_INVOKABLE void movePage(int fromIndex, int toIndex);
    Q_INVOKABLE void resetPageOrder();
    // Removes the page with its slots; the later pages move down by one.
    // Never the last page.
    bool removePage(int pageId);
    void rebuildLoadedPageIds();

signals:
    void pagesLoaded();
    void pageRemoved(int pageId, int slotsPerPage);

private slots:
    void loadData();

private:
    // Display positions from 1 in list order.
    void renumberOrder();
    bool storesAvailable() const;

    QPointer<HotButtonConfigManager> m_config;
    QList<PageData *> m_pages;
    QStringList m_loadedPageIds;
};
