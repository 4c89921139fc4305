#include "tests/modules/ui/kit1/FontProbe.h"
#include "tests/support/QuickTestSetup.h"

#include <QQmlEngine>

namespace {

const quicktest::SuiteTypes kTypes([] {
    qmlRegisterSingletonType<FontProbe>("HvxTest", 1, 0, "FontProbe",
                                        [](QQmlEngine *, QJSEngine *) -> QObject * { return new FontProbe; });
});

} // namespace
