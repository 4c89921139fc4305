#pragma once

#include <QAbstractListModel>

// The input streams as the strip and the chips list them. Until live inputs
// are built there is no stream: the model stays empty.
class StreamStripModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit StreamStripModel(QObject *parent = nullptr);

    int count() const { return 0; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

signals:
    void countChanged();
};
