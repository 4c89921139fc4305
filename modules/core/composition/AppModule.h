#pragma once

#include <QString>

struct AppServices;

// An optional feature module started by the module host. The host calls
// registerServices on every new module before init on any of them, so init
// may rely on everything the others published; deinit runs while the
// services still exist.
class AppModule
{
public:
    virtual ~AppModule();

    virtual QString name() const = 0;
    // Create the module's objects and publish what others need.
    virtual void registerServices(AppServices &services) = 0;
    // Connect to the services of other modules.
    virtual void init(AppServices &services) = 0;
    // Withdraw what was published and release the module's objects.
    virtual void deinit(AppServices &services) = 0;

protected:
    AppModule() = default;
    AppModule(const AppModule &) = delete;
    AppModule &operator=(const AppModule &) = delete;
};
