#pragma once

// The properties' types must be complete for the meta-object code.
#include "modules/hotbuttons/config/HotButtonConfigManager.h"
#include "modules/hotbuttons/runtime/HotButtonManager.h"
#include "modules/hotbuttons/runtime/PageManager.h"

#include <QObject>
#include <QPointer>
#include <QString>

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

// Select mode of the live grid. Select mode is not offered yet: the model
// stays inactive with nothing selected and no clipboard, so the grid and its
// slots take their ordinary path, and every operation does nothing.
class SelectionViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(HotButtonConfigManager *config READ config WRITE setConfig NOTIFY configChanged)
    Q_PROPERTY(HotButtonManager *hotButtons READ hotButtons WRITE setHotButtons NOTIFY hotButtonsChanged)
    Q_PROPERTY(PageManager *pages READ pages WRITE setPages NOTIFY pagesChanged)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(QString mode READ mode NOTIFY clipboardChanged)
    Q_PROPERTY(int pasteAnchor READ pasteAnchor WRITE setPasteAnchor NOTIFY clipboardChanged)

public:
    explicit SelectionViewModel(QObject *parent = nullptr);

    HotButtonConfigManager *config() const { return m_config.data(); }
    void setConfig(HotButtonConfigManager *config);
    HotButtonManager *hotButtons() const { return m_hotButtons.data(); }
    void setHotButtons(HotButtonManager *hotButtons);
    PageManager *pages() const { return m_pages.data(); }
    void setPages(PageManager *pages);

    bool active() const { return false; }
    int selectedCount() const { return 0; }
    QString mode() const { return QStringLiteral("select"); }
    int pasteAnchor() const { return m_pasteAnchor; }
    void setPasteAnchor(int slotId);

    Q_INVOKABLE void click(int slotId, int modifiers);
    Q_INVOKABLE void selectPage();

signals:
    void configChanged();
    void hotButtonsChanged();
    void pagesChanged();
    void activeChanged();
    void selectionChanged();
    void clipboardChanged();

private:
    QPointer<HotButtonConfigManager> m_config;
    QPointer<HotButtonManager> m_hotButtons;
    QPointer<PageManager> m_pages;
    int m_pasteAnchor = -1;
};
