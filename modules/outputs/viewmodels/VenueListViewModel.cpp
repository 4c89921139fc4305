#include "modules/outputs/viewmodels/VenueListViewModel.h"

VenueListViewModel::VenueListViewModel(QObject *parent)
    : QObject(parent)
{
}
