#include "modules/hotbuttons/viewmodels/HotButtonEditorViewModel.h"

HotButtonEditorViewModel::HotButtonEditorViewModel(QObject *parent)
    : QObject(parent)
{
}

void HotButtonEditorViewModel::setHotButton(HotButton *hotButton)
{
    if (hotButton == m_hotButton.data())
        return;
    m_hotButton = hotButton;
    emit hotButtonChanged();
}

void HotButtonEditorViewModel::setTabIndex(int tab)
{
    if (tab == m_tabIndex)
        return;
    m_tabIndex = tab;
    emit tabIndexChanged();
}

void HotButtonEditorViewModel::beginEdit(HotButtonData *source, int initialTab)
{
    m_source = source;
    emit sourceChanged();
    setTabIndex(initialTab);
}

void HotButtonEditorViewModel::setConfig(HotButtonConfigManager *config)
{
    if (config == m_config.data())
        return;
    m_config = config;
    emit configChanged();
}

void HotButtonEditorViewModel::setPageManager(PageManager *pageManager)
{
    if (pageManager == m_pageManager.data())
        return;
    m_pageManager = pageManager;
    emit pageManagerChanged();
}

void HotButtonEditorViewModel::setCanvasConfig(CanvasConfigManager *canvasConfig)
{
    if (canvasConfig == m_canvasConfig.data())
        return;
    m_canvasConfig = canvasConfig;
    emit canvasConfigChanged();
}

void HotButtonEditorViewModel::setAudioConfig(AudioConfigManager *audioConfig)
{
    if (audioConfig == m_audioConfig.data())
        return;
    m_audioConfig = audioConfig;
    emit audioConfigChanged();
}

void HotButtonEditorViewModel::setHotButtons(HotButtonManager *hotButtons)
{
    if (hotButtons == m_hotButtons.data())
        return;
    m_hotButtons = hotButtons;
    emit hotButtonsChanged();
}
