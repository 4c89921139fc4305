#include "modules/core/secrets/KeychainCoro.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <memory>

namespace {

// Awaits a job's result. A job destroyed with its KeychainAccess never calls
// back; its promise then finishes without a result and `fallback` is the
// answer.
template<typename T>
QCoro::Task<T> resultOf(std::shared_ptr<QPromise<T>> promise, T fallback)
{
    const QFuture<T> future = promise->future();
    promise.reset();
    co_await qCoro(QFuture<void>(future)).waitForFinished();
    co_return future.resultCount() > 0 ? future.result() : fallback;
}

template<typename T>
std::shared_ptr<QPromise<T>> startedPromise()
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

template<typename T>
auto fulfil(std::shared_ptr<QPromise<T>> promise)
{
    return [promise](const T &result) {
        promise->addResult(result);
        promise->finish();
    };
}

} // namespace

KeychainCoro::KeychainCoro(const QString &serviceBase)
    : m_access(serviceBase)
{
}

QCoro::Task<ReadOutcome> KeychainCoro::readOutcome(QString key)
{
    auto promise = startedPromise<ReadOutcome>();
    m_access.readData(key, fulfil(promise));
    co_return co_await resultOf(std::move(promise), ReadOutcome{QString(), ReadOutcome::Status::Failed});
}

QCoro::Task<> KeychainCoro::write(QString key, QString value)
{
    co_await writeOutcome(std::move(key), std::move(value));
}

QCoro::Task<bool> KeychainCoro::remove(QString key)
{
    auto promise = startedPromise<bool>();
    m_access.deleteData(key, fulfil(promise));
    co_return co_await resultOf(std::move(promise), false);
}

QCoro::Task<bool> KeychainCoro::writeOutcome(QString key, QString value)
{
    auto promise = startedPromise<bool>();
    m_access.storeData(key, value, fulfil(promise));
    co_return co_await resultOf(std::move(promise), false);
}
