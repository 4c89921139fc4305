#pragma once

#include <chrono>

class QSqlDatabase;

enum class WriteLockResult { Acquired, TimedOut, Error };

// Takes SQLite's write lock on the connection ("BEGIN IMMEDIATE"), waiting up
// to `wait` for another connection or process that holds it; a wait of
// milliseconds::max() never expires. The wait is spent in steps of at most
// one second of busy timeout, so a long wait still notices the deadline.
// When the lock is busy and *waitAnnounced is false, one information line
// says that start-up waits for the other holder, and the flag is set: callers
// share one flag to say it once however many locks they take (without a flag,
// once per call). The connection's normal busy timeout is restored whatever
// the outcome.
WriteLockResult beginImmediate(QSqlDatabase &db, std::chrono::milliseconds wait,
                               bool *waitAnnounced = nullptr);

// Ends the transaction begun by beginImmediate: commits on success, rolls
// back otherwise or when the commit fails. True only when it committed.
bool finishTransaction(QSqlDatabase &db, bool success);
