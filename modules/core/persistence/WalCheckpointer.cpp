#include "modules/core/persistence/WalCheckpointer.h"

#include "modules/core/logging/CoreLogging.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <chrono>

namespace {

constexpr std::chrono::milliseconds kSpacing{50};

sqlite3 *handleOf(const QSqlDatabase &db)
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

} // namespace

WalCheckpointer::WalCheckpointer(QString path, int thresholdPages)
    : m_path(std::move(path))
    , m_thresholdPages(thresholdPages > 0 ? thresholdPages : kDefaultThresholdPages)
    , m_thread([this] { run(); })
{
}

WalCheckpointer::~WalCheckpointer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

bool WalCheckpointer::attach(const QSqlDatabase &db)
{
    sqlite3 *handle = handleOf(db);
    if (!handle)
        return false;
    // Replaces the hook SQLite's automatic checkpoints live on.
    sqlite3_wal_hook(handle, &WalCheckpointer::onCommit, this);
    return true;
}

void WalCheckpointer::detach(const QSqlDatabase &db)
{
    if (sqlite3 *handle = handleOf(db))
        sqlite3_wal_autocheckpoint(handle, kDefaultThresholdPages);
}

int WalCheckpointer::onCommit(void *self, sqlite3 *, const char *, int pages)
{
    static_cast<WalCheckpointer *>(self)->noteCommit(pages);
    return SQLITE_OK;
}

void WalCheckpointer::noteCommit(int pages)
{
    if (pages >= m_thresholdPages)
        request();
}

void WalCheckpointer::request()
{
    {
        std::lock_guard lock(m_mutex);
        m_requested = true;
    }
    m_wake.notify_one();
}

std::uint64_t WalCheckpointer::completed() const
{
    std::lock_guard lock(m_mutex);
    return m_completed;
}

void WalCheckpointer::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_requested || m_stopping; });
        if (m_stopping)
            break;
        m_requested = false;
        lock.unlock();
        checkpoint();
        lock.lock();
        // A writer saving back to back asks after every commit; its requests
        // meanwhile fold into one. The one that comes after the last commit
        // of a burst catches the log up, so the next write can start it over.
        m_wake.wait_for(lock, kSpacing, [this] { return m_stopping; });
    }
    lock.unlock();
    if (m_connection)
        sqlite3_close_v2(m_connection);
    m_connection = nullptr;
}

void WalCheckpointer::checkpoint()
{
    if (!m_connection) {
        // Opened on first need, so a store that never grows its log never
        // holds a second connection.
        const QByteArray path = m_path.toUtf8();
        if (sqlite3_open_v2(path.constData(), &m_connection, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            if (!m_warned)
                qCWarning(svlCoreConfig) << "cannot open" << m_path << "for checkpoints:"
                                         << (m_connection ? sqlite3_errmsg(m_connection) : "out of memory");
            m_warned = true;
            sqlite3_close_v2(m_connection);
            m_connection = nullptr;
            return;
        }
        // A connection that has not read the file yet does not know it is in
        // WAL mode, and its checkpoints then quietly do nothing.
        sqlite3_exec(m_connection, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
    }
    const int rc = sqlite3_wal_checkpoint_v2(m_connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    // Busy: another checkpoint is running; the next commit past the threshold
    // asks again.
    if (rc == SQLITE_OK) {
        std::lock_guard lock(m_mutex);
        ++m_completed;
    } else if (rc != SQLITE_BUSY && !m_warned) {
        m_warned = true;
        qCWarning(svlCoreConfig) << "checkpoint of" << m_path << "failed:" << sqlite3_errmsg(m_connection);
    }
}
