#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class ConfigManager;

// Makes another venue the active one while the application runs: every
// module saves what still belongs to the old venue, the arena store's active
// venue changes, and every module reloads its venue-scoped state.
class VenueSwitcher : public QObject
{
    Q_OBJECT

public:
    // Runs after every module has reloaded, while saving is still suspended.
    using AfterReload = std::function<void()>;

    VenueSwitcher(ConfigManager *config, AfterReload afterReload, QObject *parent = nullptr);
    ~VenueSwitcher() override;

    // True when the venue is active afterwards; switching to the venue that is
    // already active does nothing else.
    Q_INVOKABLE bool switchTo(const QString &id);

signals:
    // Only after a real switch, once the modules have reloaded.
    void venueSwitched(const QString &id);

private:
    QPointer<ConfigManager> m_config;
    AfterReload m_afterReload;
};
