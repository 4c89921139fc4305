#pragma once

#include <QSortFilterProxyModel>

// qqmlregistration.h alone does not compile the registration macros on Qt 6.4.
#include <QtQml/qqml.h>

// The rows of a page list whose "pageVisible" role is true, in the source's
// order: the pages a picker offers.
class VisiblePageFilter : public QSortFilterProxyModel
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit VisiblePageFilter(QObject *parent = nullptr);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
};
