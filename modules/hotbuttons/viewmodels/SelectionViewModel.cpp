#include "modules/hotbuttons/viewmodels/SelectionViewModel.h"

SelectionViewModel::SelectionViewModel(QObject *parent)
    : QObject(parent)
{
}

void SelectionViewModel::setConfig(HotButtonConfigManager *config)
{
    if (config == m_config.data())
        return;
    m_config = config;
    emit configChanged();
}

void SelectionViewModel::setHotButtons(HotButtonManager *hotButtons)
{
    if (hotButtons == m_hotButtons.data())
        return;
    m_hotButtons = hotButtons;
    emit hotButtonsChanged();
}

void SelectionViewModel::setPages(PageManager *pages)
{
    if (pages == m_pages.data())
        return;
    m_pages = pages;
    emit pagesChanged();
}

void SelectionViewModel::setPasteAnchor(int slotId)
{
    // Without a clipboard there is no paste to aim.
    Q_UNUSED(slotId);
}

void SelectionViewModel::click(int slotId, int modifiers)
{
    Q_UNUSED(slotId);
    Q_UNUSED(modifiers);
}

void SelectionViewModel::selectPage()
{
}
