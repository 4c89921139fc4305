#include "modules/streams/runtime/StreamStripModel.h"

StreamStripModel::StreamStripModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int StreamStripModel::rowCount(const QModelIndex &parent) const
{
    Q_UNUSED(parent);
    return 0;
}

QVariant StreamStripModel::data(const QModelIndex &index, int role) const
{
    Q_UNUSED(index);
    Q_UNUSED(role);
    return {};
}
