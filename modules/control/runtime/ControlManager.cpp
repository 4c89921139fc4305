#include "modules/control/runtime/ControlManager.h"

ControlManager::ControlManager(QObject *parent)
    : QObject(parent)
{
}

void ControlManager::setKeyImageStyle(const QString &fontFamily, const QColor &accent, const QColor &actionSurface,
                                      const QColor &strip)
{
    m_keyImageStyle = KeyImageStyle{fontFamily, accent, actionSurface, strip};
    ++m_keyImageStyleChanges;
}
