#pragma once

// The properties' types must be complete for the meta-object code.
#include "modules/hotbuttons/config/HotButtonConfigManager.h"
#include "modules/hotbuttons/runtime/HotButtonManager.h"
#include "modules/hotbuttons/runtime/PageManager.h"

#include <QAbstractListModel>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QVariantMap>
// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class PageData;

// The hot-button pages as the settings list them: position, name,
// visibility, how many buttons are set and whether any plays, with the
// page operations. The rows are the page manager's pages; every change goes
// to the page manager, the configuration or the hot-button manager, and
// the model follows their signals.
class PageListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PageManager *pages READ pages WRITE setPages NOTIFY pagesChanged)
    Q_PROPERTY(HotButtonConfigManager *config READ config WRITE setConfig NOTIFY configChanged)
    Q_PROPERTY(HotButtonManager *hotButtons READ hotButtons WRITE setHotButtons NOTIFY hotButtonsChanged)

public:
    enum Roles {
        PageIdRole = Qt::UserRole + 1,
        NameRole,
        VisibleRole,
        CanMoveUpRole,
        CanMoveDownRole,
        PlayingCountRole,
        NumberRole,
        AssignedCountRole,
        OnAirRole,
    };
    Q_ENUM(Roles)

    explicit PageListModel(QObject *parent = nullptr);

    PageManager *pages() const { return m_pages.data(); }
    void setPages(PageManager *pages);
    HotButtonConfigManager *config() const { return m_config.data(); }
    void setConfig(HotButtonConfigManager *config);
    HotButtonManager *hotButtons() const { return m_hotButtons.data(); }
    void setHotButtons(HotButtonManager *hotButtons);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void setName(int row, const QString &name);
    Q_INVOKABLE void setPageVisible(int row, bool visible);
    Q_INVOKABLE void moveUp(int row);
    Q_INVOKABLE void moveDown(int row);
    Q_INVOKABLE bool addPage();
    Q_INVOKABLE void resetOrder();
    Q_INVOKABLE void move(int from, int to);
    Q_INVOKABLE void removePage(int row);
    Q_INVOKABLE void removePageById(int pageId);
    Q_INVOKABLE QVariantMap removeSummary(int row) const;

signals:
    void pagesChanged();
    void configChanged();
    void hotButtonsChanged();

private:
    PageData *pageAt(int row) const;
    int slotsPerPage() const;
    int assignedCountAt(int row) const;
    QList<int> computePlayingCounts() const;
    QList<int> computeAssignedCounts() const;
    void refreshPlayingCount();
    void refreshAssignedCount(bool geometryChanged = false);
    void rewirePageConnections();
    void resetRows();
    void emitRoleChanged(const PageData *page, int role);

    QPointer<PageManager> m_pages;
    QPointer<HotButtonConfigManager> m_config;
    QPointer<HotButtonManager> m_hotButtons;
    QList<int> m_playingCounts;
    QList<int> m_assignedCounts;
    QList<QMetaObject::Connection> m_pageConnections;
    QList<QMetaObject::Connection> m_pagesSource;
    QList<QMetaObject::Connection> m_configSource;
    QList<QMetaObject::Connection> m_managerSource;
};
