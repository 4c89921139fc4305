#include "modules/proofofplay/config/SponsorConfigForeign.h"

#include <QJSEngine>

SponsorConfigManager *SponsorConfigForeign::s_instance = nullptr;

SponsorConfigManager *SponsorConfigForeign::create(QQmlEngine *qmlEngine, QJSEngine *jsEngine)
{
    Q_UNUSED(qmlEngine);
    Q_UNUSED(jsEngine);
    // The object belongs to the composition root; the engine must never
    // delete it.
    if (s_instance)
        QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}
