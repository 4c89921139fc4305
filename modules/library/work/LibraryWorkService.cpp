#include "modules/library/work/LibraryWorkService.h"

LibraryWorkService::LibraryWorkService(QObject *parent)
    : QObject(parent)
{
}

LibraryWorkService::~LibraryWorkService() = default;

void LibraryWorkService::enqueueUserRequested(const QString &entryId, const QString &filePath, bool visual)
{
    Q_UNUSED(entryId);
    Q_UNUSED(filePath);
    Q_UNUSED(visual);
}

void LibraryWorkService::requestOptimize(const QString &entryId, const QString &filePath)
{
    Q_UNUSED(entryId);
    Q_UNUSED(filePath);
}

void LibraryWorkService::requestPlaybackCheck(const QString &entryId, const QString &filePath)
{
    Q_UNUSED(entryId);
    Q_UNUSED(filePath);
}

bool LibraryWorkService::cancelOptimize(const QString &entryId)
{
    Q_UNUSED(entryId);
    return false;
}

void LibraryWorkService::enqueuePendingFromDatabase(MediaLibraryDatabase *database)
{
    Q_UNUSED(database);
}
