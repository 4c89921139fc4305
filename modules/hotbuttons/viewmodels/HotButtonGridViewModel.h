#pragma once

// The properties' types must be complete for the meta-object code.
#include "modules/hotbuttons/config/HotButtonConfigManager.h"
#include "modules/hotbuttons/runtime/HotButtonManager.h"
#include "modules/hotbuttons/runtime/PageManager.h"
#include "modules/library/MediaLibraryManager.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

class HotButton;
class HotButtonFaceViewModel;

// The live hot-button grid: the shown page's buttons and their faces, the
// page tabs and stepping between them, a summary of what plays for the
// status strip, and media poured into buttons.
class HotButtonGridViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(HotButtonConfigManager *config READ config WRITE setConfig NOTIFY configChanged)
    Q_PROPERTY(HotButtonManager *hotButtons READ hotButtons WRITE setHotButtons NOTIFY hotButtonsChanged)
    Q_PROPERTY(PageManager *pageManager READ pageManager WRITE setPageManager NOTIFY pageManagerChanged)
    Q_PROPERTY(MediaLibraryManager *library READ library WRITE setLibrary NOTIFY libraryChanged)
    Q_PROPERTY(int timeSize READ timeSize NOTIFY timeSizeChanged)
    Q_PROPERTY(bool showPauseButton READ showPauseButton NOTIFY showPauseButtonChanged)
    Q_PROPERTY(int rowCount READ rowCount NOTIFY geometryChanged)
    Q_PROPERTY(int columnCount READ columnCount NOTIFY geometryChanged)
    Q_PROPERTY(int slotCount READ slotCount NOTIFY geometryChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY pagesChanged)
    Q_PROPERTY(QVariantList slotButtons READ slotButtons NOTIFY slotsChanged)
    Q_PROPERTY(QList<QObject *> faces READ faces NOTIFY slotsChanged)
    Q_PROPERTY(QVariantList pages READ pages NOTIFY pagesChanged)
    Q_PROPERTY(bool hasButtons READ hasButtons NOTIFY hasButtonsChanged)
    Q_PROPERTY(int selectedPage READ selectedPage WRITE setSelectedPage NOTIFY selectedPageChanged)
    Q_PROPERTY(bool viewVisible READ viewVisible WRITE setViewVisible NOTIFY viewVisibleChanged)
    Q_PROPERTY(int playingCount READ playingCount NOTIFY playingSummaryChanged)
    Q_PROPERTY(QString latestLabel READ latestLabel NOTIFY playingSummaryChanged)
    Q_PROPERTY(QString latestRemainingText READ latestRemainingText NOTIFY playingSummaryChanged)
    Q_PROPERTY(double latestProgress READ latestProgress NOTIFY playingSummaryChanged)
    Q_PROPERTY(double latestProgressRate READ latestProgressRate NOTIFY playingSummaryChanged)

public:
    explicit HotButtonGridViewModel(QObject *parent = nullptr);

    HotButtonConfigManager *config() const { return m_config.data(); }
    void setConfig(HotButtonConfigManager *config);
    HotButtonManager *hotButtons() const { return m_hotButtons.data(); }
    void setHotButtons(HotButtonManager *hotButtons);
    PageManager *pageManager() const { return m_pageManager.data(); }
    void setPageManager(PageManager *pageManager);
    MediaLibraryManager *library() const { return m_library.data(); }
    void setLibrary(MediaLibraryManager *library);

    int timeSize() const;
    bool showPauseButton() const;
    int rowCount() const;
    int columnCount() const;
    int slotCount() const { return rowCount() * columnCount(); }
    int pageCount() const { return static_cast<int>(m_pages.size()); }
    QVariantList slotButtons() const { return m_slotButtons; }
    QList<QObject *> faces() const { return m_faces; }
    QVariantList pages() const { return m_pages; }
    bool hasButtons() const { return m_hasButtons; }
    int selectedPage() const { return m_selectedPage; }
    void setSelectedPage(int page) { applySelectedPage(page); }
    bool viewVisible() const { return m_viewVisible; }
    void setViewVisible(bool visible);
    int playingCount() const { return static_cast<int>(m_playingOrder.size()); }
    QString latestLabel() const { return m_latestLabel; }
    QString latestRemainingText() const { return m_latestRemainingText; }
    double latestProgress() const { return m_latestProgress; }
    double latestProgressRate() const { return m_latestProgressRate; }

    Q_INVOKABLE void stepPage(int direction);
    Q_INVOKABLE bool importDroppedFiles(HotButton *button, const QList<QUrl> &urls);
    Q_INVOKABLE int importMediaIntoEmptySlots(const QStringList &mediaIds);

signals:
    void configChanged();
    void hotButtonsChanged();
    void pageManagerChanged();
    void libraryChanged();
    void geometryChanged();
    void slotsChanged();
    void pagesChanged();
    void selectedPageChanged();
    void viewVisibleChanged();
    void hasButtonsChanged();
    void timeSizeChanged();
    void showPauseButtonChanged();
    void playingSummaryChanged();

private:
    static void drop(QList<QMetaObject::Connection> &connections);
    void rebuildSlots();
    void publishSlots();
    void onGeometryChanged();
    void onReloaded();
    void rewireButtonWatch();
    void refreshHasButtons();
    void refreshPlayingSummary();
    void rebuildPages();
    void rewirePageConnections();
    void publishPages();
    void applySelectedPage(int page);

    QPointer<HotButtonConfigManager> m_config;
    QPointer<HotButtonManager> m_hotButtons;
    QPointer<PageManager> m_pageManager;
    QPointer<MediaLibraryManager> m_library;
    QList<QMetaObject::Connection> m_configConnections;
    QList<QMetaObject::Connection> m_hotButtonsConnections;
    QList<QMetaObject::Connection> m_pageManagerConnections;
    QList<QMetaObject::Connection> m_libraryConnections;
    QList<QMetaObject::Connection> m_pageConnections;
    QList<QMetaObject::Connection> m_buttonWatch;
    QVariantList m_slotButtons;
    QList<QObject *> m_faces;
    QHash<int, HotButtonFaceViewModel *> m_faceTable;
    QVariantList m_pages;
    int m_selectedPage = 0;
    bool m_viewVisible = true;
    bool m_applyingPage = false;
    bool m_hasButtons = false;
    QList<int> m_playingOrder;
    QString m_latestLabel;
    QString m_latestRemainingText;
    double m_latestProgress = 0;
    double m_latestProgressRate = 0;
};
