#include "modules/proofofplay/runtime/SponsorRangesForeign.h"

#include <QJSEngine>

SponsorRangeManager *SponsorRangesForeign::s_instance = nullptr;

SponsorRangeManager *SponsorRangesForeign::create(QQmlEngine *qmlEngine, QJSEngine *jsEngine)
{
    Q_UNUSED(qmlEngine);
    Q_UNUSED(jsEngine);
    // The object belongs to the composition root; the engine must never
    // delete it.
    if (s_instance)
        QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}
