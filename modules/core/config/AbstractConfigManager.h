#pragma once

#include <QObject>

struct Stores;

// Base of every module configuration manager. The configuration manager's
// registry drives the three virtual passes; module code and the user
// interface call save() after edits.
class AbstractConfigManager : public QObject
{
    Q_OBJECT

public:
    explicit AbstractConfigManager(QObject *parent = nullptr);
    ~AbstractConfigManager() override;

    // Read the module's state from the stores.
    virtual void loadFromStores(const Stores &stores);
    // Write the module's state to the stores.
    virtual void saveToStores(const Stores &stores) const;
    // Drop and re-read whatever belongs to the active venue, after it changed.
    virtual void reloadVenueScoped(const Stores &stores);

    // The configuration manager's held stores; null until registered. The
    // record is the registry's own, so later handle changes show through it.
    void setStores(const Stores *stores);
    const Stores *stores() const;

    // True while the one-time import of the older data files is still to
    // come; managers neither seed defaults nor save then, so nothing is
    // written over data that the import will bring.
    bool legacyImportPending() const;

    // Writes the module's state unless the stores are missing or closed, or
    // a venue reload is rebuilding the module's objects right now.
    Q_INVOKABLE void save() const;

    // True while the configuration manager reloads the venue-scoped state:
    // nothing may be written then.
    bool saveSuspended() const { return m_saveSuspended; }

protected:
    // Both stores are known and open.
    bool storesOpen() const;

private:
    friend class ConfigManager;

    const Stores *m_stores = nullptr;
    bool m_saveSuspended = false;
};
