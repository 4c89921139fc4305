#include "modules/outputs/viewmodels/FoundHardwareViewModel.h"

FoundHardwareViewModel::FoundHardwareViewModel(QObject *parent)
    : QObject(parent)
{
}
