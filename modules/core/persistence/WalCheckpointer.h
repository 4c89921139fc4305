#pragma once

#include <QSqlDatabase>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

struct sqlite3;

// Folds a store file's write-ahead log back into the file on a thread of its
// own. Left to itself, SQLite checkpoints inside the commit that crosses its
// threshold, on whatever thread committed: a settings save on the interface
// thread then waits for a page copy and a disk flush that have nothing to do
// with it. A connection attached here only reports how long its log has
// grown; the checkpoint runs passively (never waiting for readers or writers)
// on this object's thread, through a connection of its own.
//
// One checkpointer serves every connection to one file. Detach or close those
// connections before destroying it.
class WalCheckpointer
{
public:
    // SQLite's own default threshold, in log pages.
    static constexpr int kDefaultThresholdPages = 1000;

    explicit WalCheckpointer(QString path, int thresholdPages = kDefaultThresholdPages);
    ~WalCheckpointer();

    WalCheckpointer(const WalCheckpointer &) = delete;
    WalCheckpointer &operator=(const WalCheckpointer &) = delete;

    // Hands the connection's checkpoints to this object; false (the
    // connection keeps checkpointing itself) when it is not an open SQLite
    // connection. The connection's thread.
    bool attach(const QSqlDatabase &db);
    // Gives the connection back SQLite's own automatic checkpoints.
    static void detach(const QSqlDatabase &db);

    // Asks for a checkpoint soon; any thread, never waits.
    void request();
    // What an attached connection reports after each commit: the pages its
    // log now holds. For a caller that hooks the connection itself and passes
    // the report on.
    void noteCommit(int pages);

    QString path() const { return m_path; }
    // Checkpoints that ran to the end (some frames may have been left to a
    // later one because a reader still needed them).
    std::uint64_t completed() const;

private:
    static int onCommit(void *self, sqlite3 *db, const char *schema, int pages);
    void run();
    void checkpoint();

    const QString m_path;
    const int m_thresholdPages;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_requested = false;
    bool m_stopping = false;
    std::uint64_t m_completed = 0;
    bool m_warned = false;
    sqlite3 *m_connection = nullptr;
    std::thread m_thread;
};
