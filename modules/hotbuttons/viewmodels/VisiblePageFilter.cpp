#include "modules/hotbuttons/viewmodels/VisiblePageFilter.h"

VisiblePageFilter::VisiblePageFilter(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    // A page's visibility changes in place; the row must come and go with it.
    setDynamicSortFilter(true);
}

bool VisiblePageFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QAbstractItemModel *model = sourceModel();
    if (!model)
        return false;
    const int role = model->roleNames().key(QByteArrayLiteral("pageVisible"), -1);
    if (role < 0)
        return true;
    return model->index(sourceRow, 0, sourceParent).data(role).toBool();
}
