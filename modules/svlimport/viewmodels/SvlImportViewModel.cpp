#include "modules/svlimport/viewmodels/SvlImportViewModel.h"

SvlImportViewModel::SvlImportViewModel(QObject *parent)
    : QObject(parent)
{
}

void SvlImportViewModel::detect()
{
    emit changed();
}
