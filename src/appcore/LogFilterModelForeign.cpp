#include "src/appcore/LogFilterModelForeign.h"

#include "src/appcore/ProgramOwned.h"

LogFilterProxyModel *LogFilterModelForeign::s_instance = nullptr;

LogFilterProxyModel *LogFilterModelForeign::create(QQmlEngine *qmlEngine, QJSEngine *jsEngine)
{
    Q_UNUSED(qmlEngine);
    Q_UNUSED(jsEngine);
    return programOwned(s_instance);
}
