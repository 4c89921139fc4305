#include "src/appcore/CoreManagerForeign.h"

#include "src/appcore/ProgramOwned.h"

CoreManager *CoreManagerForeign::s_instance = nullptr;

CoreManager *CoreManagerForeign::create(QQmlEngine *qmlEngine, QJSEngine *jsEngine)
{
    Q_UNUSED(qmlEngine);
    Q_UNUSED(jsEngine);
    return programOwned(s_instance);
}
