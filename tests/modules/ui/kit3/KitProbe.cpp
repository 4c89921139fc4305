#include "tests/modules/ui/kit3/KitProbe.h"
#include "tests/support/QuickTestSetup.h"

#include <QLocale>
#include <QMetaObject>
#include <QQmlEngine>

QString KitProbe::setDefaultLocale(const QString &name) const
{
    const QString previous = QLocale().name();
    QLocale::setDefault(QLocale(name));
    return previous;
}

QStringList KitProbe::typeChain(QObject *object) const
{
    QStringList chain;
    for (const QMetaObject *meta = object ? object->metaObject() : nullptr; meta; meta = meta->superClass())
        chain.append(QString::fromLatin1(meta->className()));
    return chain;
}

namespace {

const quicktest::SuiteTypes kTypes([] {
    qmlRegisterSingletonType<KitProbe>("HvxTest", 1, 0, "KitProbe",
                                       [](QQmlEngine *, QJSEngine *) -> QObject * { return new KitProbe; });
});

} // namespace
