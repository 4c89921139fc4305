#include "modules/sequence/runtime/SequenceManager.h"

SequenceManager::SequenceManager(QObject *parent)
    : QObject(parent)
{
}

QString SequenceManager::owningSequenceName(const QString &targetId) const
{
    Q_UNUSED(targetId);
    return {};
}
