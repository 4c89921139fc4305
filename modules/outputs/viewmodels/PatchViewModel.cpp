#include "modules/outputs/viewmodels/PatchViewModel.h"

PatchViewModel::PatchViewModel(QObject *parent)
    : QObject(parent)
{
}

void PatchViewModel::setProblemCount(int count)
{
    if (count == m_problemCount)
        return;
    m_problemCount = count;
    emit problemCountChanged();
}

void PatchViewModel::setVenueName(const QString &name)
{
    if (name == m_venueName)
        return;
    m_venueName = name;
    emit venueNameChanged();
}

void PatchViewModel::removeOutput(const QString &outputId)
{
    Q_UNUSED(outputId);
}
