#include "platform/GraphicsAlert.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

#include <memory>

bool hasDisplay()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return false;
    return QGuiApplication::primaryScreen() != nullptr;
}

bool showGraphicsAlert(QQmlEngine *engine, const QUrl &document, const QString &header,
                       const QString &message, QString *error)
{
    if (!engine || !hasDisplay()) {
        if (error)
            *error = QStringLiteral("no display");
        return false;
    }

    QQmlComponent component(engine, document);
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{QStringLiteral("header"), header}, {QStringLiteral("message"), message}}));
    auto *window = qobject_cast<QQuickWindow *>(object.get());
    if (!window) {
        if (error)
            *error = component.errorString().trimmed();
        return false;
    }

    QEventLoop loop;
    QObject::connect(window, &QQuickWindow::visibleChanged, &loop, [&loop, window] {
        if (!window->isVisible())
            loop.quit();
    });
    window->show();
    window->raise();
    window->requestActivate();
    loop.exec();
    return true;
}
