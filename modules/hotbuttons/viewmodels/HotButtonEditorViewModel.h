#pragma once

// The properties' types must be complete for the meta-object code.
#include "modules/audio/config/AudioConfigManager.h"
#include "modules/hotbuttons/config/HotButtonConfigManager.h"
#include "modules/hotbuttons/models/HotButtonData.h"
#include "modules/hotbuttons/runtime/HotButton.h"
#include "modules/hotbuttons/runtime/HotButtonManager.h"
#include "modules/hotbuttons/runtime/PageManager.h"
#include "modules/video/config/CanvasConfigManager.h"

#include <QObject>
#include <QPointer>

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

// One slot's edit of its hot button: the button, the record being edited
// and the tab the editor opens on, with the services the editor reads. The
// editor itself is not built yet, so no draft is made.
class HotButtonEditorViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(HotButton *hotButton READ hotButton WRITE setHotButton NOTIFY hotButtonChanged)
    Q_PROPERTY(HotButtonData *source READ source NOTIFY sourceChanged)
    Q_PROPERTY(int tabIndex READ tabIndex WRITE setTabIndex NOTIFY tabIndexChanged)
    Q_PROPERTY(HotButtonConfigManager *config READ config WRITE setConfig NOTIFY configChanged)
    Q_PROPERTY(PageManager *pageManager READ pageManager WRITE setPageManager NOTIFY pageManagerChanged)
    Q_PROPERTY(CanvasConfigManager *canvasConfig READ canvasConfig WRITE setCanvasConfig NOTIFY canvasConfigChanged)
    Q_PROPERTY(AudioConfigManager *audioConfig READ audioConfig WRITE setAudioConfig NOTIFY audioConfigChanged)
    Q_PROPERTY(HotButtonManager *hotButtons READ hotButtons WRITE setHotButtons NOTIFY hotButtonsChanged)

public:
    explicit HotButtonEditorViewModel(QObject *parent = nullptr);

    HotButton *hotButton() const { return m_hotButton.data(); }
    void setHotButton(HotButton *hotButton);
    HotButtonData *source() const { return m_source.data(); }
    int tabIndex() const { return m_tabIndex; }
    void setTabIndex(int tab);

    HotButtonConfigManager *config() const { return m_config.data(); }
    void setConfig(HotButtonConfigManager *config);
    PageManager *pageManager() const { return m_pageManager.data(); }
    void setPageManager(PageManager *pageManager);
    CanvasConfigManager *canvasConfig() const { return m_canvasConfig.data(); }
    void setCanvasConfig(CanvasConfigManager *canvasConfig);
    AudioConfigManager *audioConfig() const { return m_audioConfig.data(); }
    void setAudioConfig(AudioConfigManager *audioConfig);
    HotButtonManager *hotButtons() const { return m_hotButtons.data(); }
    void setHotButtons(HotButtonManager *hotButtons);

    // Takes `source` as the record being edited and opens on `initialTab`.
    Q_INVOKABLE void beginEdit(HotButtonData *source, int initialTab);

signals:
    void hotButtonChanged();
    void sourceChanged();
    void tabIndexChanged();
    void configChanged();
    void pageManagerChanged();
    void canvasConfigChanged();
    void audioConfigChanged();
    void hotButtonsChanged();

private:
    QPointer<HotButton> m_hotButton;
    QPointer<HotButtonData> m_source;
    int m_tabIndex = 0;
    QPointer<HotButtonConfigManager> m_config;
    QPointer<PageManager> m_pageManager;
    QPointer<CanvasConfigManager> m_canvasConfig;
    QPointer<AudioConfigManager> m_audioConfig;
    QPointer<HotButtonManager> m_hotButtons;
};
