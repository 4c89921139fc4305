#pragma once

#include "modules/storebootstrap/StoreBootstrap.h"

// Owns the application's main store connections for its whole life: open
// moves a fresh bootstrap result in, destruction closes it with a checkpoint.
class StoreSession
{
public:
    StoreSession() = default;
    ~StoreSession();

    StoreSession(const StoreSession &) = delete;
    StoreSession &operator=(const StoreSession &) = delete;

    // Closes what an earlier open left open, then opens the folder's stores
    // with the content defaults, waiting up to two minutes for another
    // process's write lock. The held result, also when it is not ok.
    const BootstrapResult &open(const QString &dataFolder, const QString &arenaConnection,
                                const QString &directorConnection);

private:
    BootstrapResult m_result;
};
