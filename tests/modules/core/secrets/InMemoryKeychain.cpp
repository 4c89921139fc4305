#include "InMemoryKeychain.h"

#include <QCoroFuture>
#include <QFuture>

#include <utility>

QCoro::Task<ReadOutcome> InMemoryKeychain::readOutcome(QString key)
{
    ++reads;
    if (m_gate) {
        const QFuture<void> gate = m_gate->future();
        co_await qCoro(gate).waitForFinished();
    }
    if (refuseReads)
        co_return ReadOutcome{QString(), ReadOutcome::Status::Failed};
    const auto found = items.constFind(key);
    if (found == items.constEnd())
        co_return ReadOutcome{QString(), ReadOutcome::Status::NotFound};
    co_return ReadOutcome{found.value(), ReadOutcome::Status::Found};
}

QCoro::Task<> InMemoryKeychain::write(QString key, QString value)
{
    co_await writeOutcome(std::move(key), std::move(value));
}

QCoro::Task<bool> InMemoryKeychain::writeOutcome(QString key, QString value)
{
    ++writes;
    if (refuseWrites)
        co_return false;
    items.insert(key, value);
    co_return true;
}

QCoro::Task<bool> InMemoryKeychain::remove(QString key)
{
    co_return items.remove(key) > 0;
}

void InMemoryKeychain::holdReads()
{
    m_gate = std::make_shared<QPromise<void>>();
    m_gate->start();
}

void InMemoryKeychain::releaseReads()
{
    if (!m_gate)
        return;
    m_gate->finish();
    m_gate.reset();
}
