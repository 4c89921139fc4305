#pragma once

#include <QObject>

// The venues of the show. The screens hand it on; until it is built it lists
// nothing.
class VenueListViewModel : public QObject
{
    Q_OBJECT

public:
    explicit VenueListViewModel(QObject *parent = nullptr);
};
