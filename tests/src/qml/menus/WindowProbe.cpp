#include "tests/src/qml/menus/WindowProbe.h"

#include "modules/core/config/ConfigManager.h"

#include <QDesktopServices>
#include <QDir>
#include <QSettings>

WindowProbe::WindowProbe(QObject *parent)
    : QObject(parent)
{
    for (const char *scheme : {"http", "https", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "openUrl");
}

WindowProbe::~WindowProbe()
{
    for (const char *scheme : {"http", "https", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void WindowProbe::countQuit()
{
    ++m_quitCount;
    emit changed();
}

void WindowProbe::setHelpBaseUrl(const QString &value)
{
    ConfigManager::setStorageLocationOverride(m_dataFolder.path());
    QSettings settings(QDir(m_dataFolder.path()).filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    if (value.isEmpty())
        settings.remove(QStringLiteral("help/baseUrl"));
    else
        settings.setValue(QStringLiteral("help/baseUrl"), value);
}

void WindowProbe::clear()
{
    m_quitCount = 0;
    m_openedUrls.clear();
    emit changed();
}

void WindowProbe::openUrl(const QUrl &url)
{
    m_openedUrls.append(url.toString());
    emit changed();
}
