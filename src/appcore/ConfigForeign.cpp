#include "src/appcore/ConfigForeign.h"

#include "src/appcore/ProgramOwned.h"

ConfigManager *ConfigForeign::s_instance = nullptr;

ConfigManager *ConfigForeign::create(QQmlEngine *qmlEngine, QJSEngine *jsEngine)
{
    Q_UNUSED(qmlEngine);
    Q_UNUSED(jsEngine);
    return programOwned(s_instance);
}
