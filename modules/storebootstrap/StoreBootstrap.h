#pragma once

#include "modules/core/persistence/ImportIssue.h"
#include "modules/core/persistence/Stores.h"

#include <QList>
#include <QString>

#include <chrono>

// Whether openOrCreate seeds the content defaults of a new store.
enum class SeedDefaults { No, Yes };

// What openOrCreate made of a data folder. Holds the only handles the
// bootstrap hands out, so it is moved into its holder, never copied.
struct BootstrapResult
{
    BootstrapResult() = default;
    BootstrapResult(const BootstrapResult &) = delete;
    BootstrapResult &operator=(const BootstrapResult &) = delete;
    BootstrapResult(BootstrapResult &&) = default;
    BootstrapResult &operator=(BootstrapResult &&) = default;

    // The open connections after success; invalid handles otherwise.
    Stores stores;
    // The names given, kept for closing.
    QString arenaConnection;
    QString directorConnection;
    // Both stores are open and the venue topology is seeded.
    bool ok = false;
    // Why not ok; empty otherwise.
    QString error;
    // Another process held a store's write lock for the whole wait; the stores
    // were closed again.
    bool locked = false;
    // What the repositories recorded while importing older store files.
    QList<ImportIssue> issues;
};

// Turns a data folder into two open, migrated and seeded store connections.
// Runs on the calling thread; other processes may open the same folder at
// the same time, so the one-time imports happen under SQLite's write lock.
namespace StoreBootstrap {

// Creates the folder when missing, opens (creating or migrating) arena.db and
// director.db under the given connection names, seeds the first venue,
// settles the one-time imports of older store files and, with
// SeedDefaults::Yes, fills still-empty content tables with their defaults.
// A write lock held by someone else is waited for up to lockWait.
BootstrapResult openOrCreate(const QString &dataFolder, const QString &arenaConnection,
                             const QString &directorConnection, SeedDefaults seed,
                             std::chrono::milliseconds lockWait);

// Drops the result's handles, then checkpoints, closes and unregisters both
// connections. Leaves ok as it was.
void close(BootstrapResult &result);

} // namespace StoreBootstrap
