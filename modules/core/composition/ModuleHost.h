#pragma once

#include <QStringList>

#include <memory>
#include <vector>

class AppModule;
struct AppServices;

// Hosts the optional feature modules over the composition root's services:
// starts them in two phases (all register, then all init) and stops them in
// reverse order while the services still exist.
class ModuleHost
{
public:
    struct Entry
    {
        std::unique_ptr<AppModule> module;
        // Set once init has returned, so only initialised modules see deinit.
        bool started = false;
    };

    explicit ModuleHost(AppServices &services);
    ~ModuleHost();
    ModuleHost(const ModuleHost &) = delete;
    ModuleHost &operator=(const ModuleHost &) = delete;

    // Takes the modules and starts them; modules of earlier calls are left
    // alone.
    void start(std::vector<std::unique_ptr<AppModule>> modules);
    // Stops the started modules, last first. Safe to call again.
    void deinitAll();
    QStringList moduleNames() const;

private:
    AppServices &m_services;
    std::vector<Entry> m_entries;
};
