#include "src/appcore/ShowUsageForeign.h"

#include "src/appcore/ProgramOwned.h"

ShowUsageIndex *ShowUsageForeign::s_instance = nullptr;

ShowUsageIndex *ShowUsageForeign::create(QQmlEngine *qmlEngine, QJSEngine *jsEngine)
{
    Q_UNUSED(qmlEngine);
    Q_UNUSED(jsEngine);
    return programOwned(s_instance);
}
