#include "modules/storebootstrap/StoreSession.h"

namespace {

constexpr std::chrono::milliseconds kLockWait{120000};

} // namespace

StoreSession::~StoreSession()
{
    if (m_result.ok)
        StoreBootstrap::close(m_result);
}

const BootstrapResult &StoreSession::open(const QString &dataFolder, const QString &arenaConnection,
                                          const QString &directorConnection)
{
    if (m_result.ok)
        StoreBootstrap::close(m_result);
    m_result = StoreBootstrap::openOrCreate(dataFolder, arenaConnection, directorConnection,
                                            SeedDefaults::Yes, kLockWait);
    return m_result;
}
