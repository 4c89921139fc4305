#include "modules/audio/runtime/BusStrip.h"

#include "modules/audio/models/AudioBusData.h"

#include <QVariantMap>

BusStrip::BusStrip(AudioBusData *bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    if (!bus)
        return;
    connect(bus, &AudioBusData::nameChanged, this, &BusStrip::nameChanged);
    connect(bus, &AudioBusData::monoSummingChanged, this, &BusStrip::monoSummingChanged);
    connect(bus, &AudioBusData::mutedChanged, this, &BusStrip::mutedChanged);
    connect(bus, &AudioBusData::legsChanged, this, &BusStrip::refreshLegs);
    m_missingDevice = computeMissingDevice();
}

QString BusStrip::busId() const
{
    return m_bus ? m_bus->id() : QString();
}

QString BusStrip::name() const
{
    return m_bus ? m_bus->name() : QString();
}

bool BusStrip::monoSumming() const
{
    return m_bus && m_bus->monoSumming();
}

bool BusStrip::muted() const
{
    return m_bus && m_bus->muted();
}

QVariantList BusStrip::legs() const
{
    return m_bus ? m_bus->legsVariant() : QVariantList();
}

bool BusStrip::computeMissingDevice() const
{
    const QVariantList rows = legs();
    for (const QVariant &row : rows) {
        const QVariantMap leg = row.toMap();
        if (!leg.value(QStringLiteral("enabled"), true).toBool())
            continue;
        if (!leg.value(QStringLiteral("present"), true).toBool())
            return true;
    }
    return false;
}

void BusStrip::refreshLegs()
{
    const bool missing = computeMissingDevice();
    const bool changed = missing != m_missingDevice;
    m_missingDevice = missing;
    emit legsChanged();
    if (changed)
        emit missingDeviceChanged();
}

void BusStrip::setLevel(const QList<double> &rmsDb, const QList<double> &peakDb)
{
    // Shown as the engine delivers them: no smoothing, hold or decay.
    m_rmsDbL = rmsDb.isEmpty() ? kNoLevelDb : rmsDb.at(0);
    m_peakDbL = peakDb.isEmpty() ? kNoLevelDb : peakDb.at(0);
    m_rmsDbR = rmsDb.size() >= 2 ? rmsDb.at(1) : m_rmsDbL;
    m_peakDbR = peakDb.size() >= 2 ? peakDb.at(1) : m_peakDbL;
    emit levelChanged();
}

void BusStrip::setActiveTitles(const QList<QObject *> &titles)
{
    if (titles == m_activeTitles)
        return;
    m_activeTitles = titles;
    emit activeTitlesChanged();
}
