#include "src/appcore/LogModelForeign.h"

#include "src/appcore/ProgramOwned.h"

LoggingModel *LogModelForeign::s_instance = nullptr;

LoggingModel *LogModelForeign::create(QQmlEngine *qmlEngine, QJSEngine *jsEngine)
{
    Q_UNUSED(qmlEngine);
    Q_UNUSED(jsEngine);
    return programOwned(s_instance);
}
