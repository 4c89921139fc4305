#include "modules/audio/models/AudioBusData.h"

#include "modules/core/config/NewId.h"
#include "modules/outputs/models/AudioDeviceOutput.h"
#include "modules/outputs/models/NdiSenderOutput.h"
#include "modules/outputs/models/OutputSource.h"

#include <QJsonArray>
#include <QVariantMap>

#include <cmath>
#include <limits>

namespace {

// Single-precision fuzzy equality; a value of exactly 0 only equals 0, since
// a relative test cannot say how close to 0 is close enough.
bool sameVolume(float a, float b)
{
    if (a == 0.0f || b == 0.0f)
        return a == b;
    return std::fabs(a - b) * 100000.0f <= std::fmin(std::fabs(a), std::fabs(b));
}

} // namespace

AudioBusData::AudioBusData(QObject *parent)
    : AudioBusData(newId(), parent)
{
}

AudioBusData::AudioBusData(const QString &id, QObject *parent)
    : QObject(parent)
    , m_id(id)
{
}

AudioBusData::~AudioBusData() = default;

AudioBusData *AudioBusData::fromJson(const QJsonObject &json, QObject *parent)
{
    const QString id = json.value(QLatin1String("id")).toString();
    if (id.isEmpty())
        return nullptr;
    auto *bus = new AudioBusData(id, parent);
    bus->m_name = json.value(QLatin1String("name")).toString();
    bus->m_number = json.value(QLatin1String("number")).toInt(0);
    bus->m_eqEnabled = json.value(QLatin1String("eqEnabled")).toBool(true);
    bus->m_eqConfig = json.value(QLatin1String("eqConfig")).toString();
    bus->m_masterVolume = static_cast<float>(json.value(QLatin1String("masterVolume")).toDouble(0.0));
    bus->m_monoSumming = json.value(QLatin1String("monoSumming")).toBool(false);
    bus->m_pfl = json.value(QLatin1String("pfl")).toBool(false);
    const QJsonArray legs = json.value(QLatin1String("legs")).toArray();
    for (const QJsonValue &leg : legs)
        bus->m_legs.append(Leg::fromJson(leg.toObject()));
    return bus;
}

QJsonObject AudioBusData::toJson() const
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), m_id);
    json.insert(QStringLiteral("name"), m_name);
    if (m_number > 0)
        json.insert(QStringLiteral("number"), m_number);
    json.insert(QStringLiteral("eqEnabled"), m_eqEnabled);
    json.insert(QStringLiteral("eqConfig"), m_eqConfig);
    json.insert(QStringLiteral("masterVolume"), double(m_masterVolume));
    json.insert(QStringLiteral("monoSumming"), m_monoSumming);
    json.insert(QStringLiteral("pfl"), m_pfl);
    QJsonArray legs;
    for (const Leg &leg : m_legs)
        legs.append(leg.toJson());
    json.insert(QStringLiteral("legs"), legs);
    return json;
}

void AudioBusData::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged();
    emit configChanged();
}

void AudioBusData::setEqEnabled(bool enabled)
{
    if (m_eqEnabled == enabled)
        return;
    m_eqEnabled = enabled;
    emit eqEnabledChanged();
    emit configChanged();
}

void AudioBusData::setEqConfig(const QString &config)
{
    if (m_eqConfig == config)
        return;
    m_eqConfig = config;
    emit eqConfigChanged();
    emit configChanged();
}

void AudioBusData::setMasterVolume(float dB)
{
    if (sameVolume(m_masterVolume, dB))
        return;
    m_masterVolume = dB;
    emit masterVolumeChanged();
    emit configChanged();
}

void AudioBusData::setMonoSumming(bool on)
{
    if (m_monoSumming == on)
        return;
    m_monoSumming = on;
    emit monoSummingChanged();
    emit configChanged();
}

void AudioBusData::setPfl(bool on)
{
    if (m_pfl == on)
        return;
    m_pfl = on;
    emit pflChanged();
    emit configChanged();
}

void AudioBusData::setNumber(std::int32_t number)
{
    if (m_number == number)
        return;
    m_number = number;
    emit numberChanged();
}

void AudioBusData::setMuted(bool muted)
{
    if (m_muted == muted)
        return;
    m_muted = muted;
    emit mutedChanged();
}

void AudioBusData::setLegs(const QList<Leg> &legs)
{
    if (m_legs == legs)
        return;
    m_legs = legs;
    emit legsChanged();
    emit configChanged();
}

bool AudioBusData::addOutputLeg(const QString &physicalOutputId)
{
    if (physicalOutputId.isEmpty())
        return false;
    for (const Leg &leg : std::as_const(m_legs)) {
        if (leg.physicalOutputId == physicalOutputId)
            return false;
    }
    QList<Leg> legs = m_legs;
    legs.append(Leg{physicalOutputId, true, 0});
    setLegs(legs);
    return true;
}

bool AudioBusData::removeOutputLeg(const QString &physicalOutputId)
{
    for (qsizetype i = 0; i < m_legs.size(); ++i) {
        if (m_legs.at(i).physicalOutputId == physicalOutputId) {
            QList<Leg> legs = m_legs;
            legs.removeAt(i);
            setLegs(legs);
            return true;
        }
    }
    return false;
}

bool AudioBusData::setLegEnabled(const QString &physicalOutputId, bool enabled)
{
    for (qsizetype i = 0; i < m_legs.size(); ++i) {
        if (m_legs.at(i).physicalOutputId != physicalOutputId)
            continue;
        if (m_legs.at(i).enabled == enabled)
            return false;
        QList<Leg> legs = m_legs;
        legs[i].enabled = enabled;
        setLegs(legs);
        return true;
    }
    return false;
}

bool AudioBusData::retargetSingleLeg(const QString &physicalOutputId)
{
    qsizetype enabledAt = -1;
    for (qsizetype i = 0; i < m_legs.size(); ++i) {
        if (m_legs.at(i).enabled) {
            enabledAt = i;
            break;
        }
    }

    QList<Leg> legs = m_legs;
    if (enabledAt >= 0) {
        if (physicalOutputId.isEmpty()) {
            legs.removeAt(enabledAt);
        } else if (legs.at(enabledAt).physicalOutputId != physicalOutputId) {
            legs[enabledAt].physicalOutputId = physicalOutputId;
        } else {
            return false;
        }
        setLegs(legs);
        return true;
    }

    if (physicalOutputId.isEmpty())
        return false;
    for (const Leg &leg : std::as_const(m_legs)) {
        if (leg.physicalOutputId == physicalOutputId)
            return false;
    }
    legs.prepend(Leg{physicalOutputId, true, 0});
    setLegs(legs);
    return true;
}

bool AudioBusData::hasDeviceLeg() const
{
    for (const Leg &leg : m_legs) {
        if (leg.enabled && !leg.physicalOutputId.isEmpty())
            return true;
    }
    return false;
}

QVariantList AudioBusData::legsVariant() const
{
    QVariantList rows;
    for (const Leg &leg : m_legs) {
        QVariantMap row;
        row.insert(QStringLiteral("physicalOutputId"), leg.physicalOutputId);
        row.insert(QStringLiteral("enabled"), leg.enabled);
        QString label;
        int kind = static_cast<int>(OutputKind::AudioDevice);
        bool present = false;
        QString deviceId;
        int channelPair = 0;
        if (const PhysicalOutput *output = m_outputs ? m_outputs->output(leg.physicalOutputId) : nullptr) {
            label = output->label;
            kind = static_cast<int>(output->kind());
            present = output->present;
            if (dynamic_cast<const AudioDeviceOutput *>(output)) {
                if (const std::optional<AudioDeviceTarget> target = parseDeviceAddress(output->address)) {
                    deviceId = target->deviceId;
                    channelPair = target->channelPair;
                }
            }
        }
        row.insert(QStringLiteral("label"), label);
        row.insert(QStringLiteral("kind"), kind);
        row.insert(QStringLiteral("present"), present);
        row.insert(QStringLiteral("deviceId"), deviceId);
        row.insert(QStringLiteral("channelPair"), channelPair);
        rows.append(row);
    }
    return rows;
}

QList<AudioDeviceTarget> AudioBusData::deviceTargets() const
{
    QList<AudioDeviceTarget> targets;
    if (!m_outputs)
        return targets;
    for (const Leg &leg : m_legs) {
        if (!leg.enabled)
            continue;
        const PhysicalOutput *output = m_outputs->output(leg.physicalOutputId);
        if (!output)
            continue;
        if (const auto *device = dynamic_cast<const AudioDeviceOutput *>(output)) {
            if (std::optional<AudioDeviceTarget> target = parseDeviceAddress(device->address)) {
                target->outputId = leg.physicalOutputId;
                target->backend = device->backend;
                targets.append(*target);
            }
        } else if (dynamic_cast<const NdiSenderOutput *>(output)) {
            targets.append(AudioDeviceTarget{leg.physicalOutputId, output->outputId, 1, 0, true});
        }
    }
    return targets;
}

QString AudioBusData::deviceAddress(const QString &deviceId, std::int32_t pair)
{
    return deviceId + QLatin1Char('#') + QString::number(pair);
}

std::optional<AudioDeviceTarget> AudioBusData::parseDeviceAddress(const QString &address)
{
    const qsizetype hash = address.lastIndexOf(QLatin1Char('#'));
    if (hash <= 0)
        return std::nullopt;
    const QStringView digits = QStringView(address).mid(hash + 1);
    // Only plain decimal digits: Qt's parser would also take surrounding
    // blanks and a sign, which no address we write has.
    if (digits.isEmpty())
        return std::nullopt;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qlonglong pair = digits.toLongLong(&ok, 10);
    if (!ok || pair < 1 || pair > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    AudioDeviceTarget target;
    target.deviceId = address.left(hash);
    target.channelPair = static_cast<std::int32_t>(pair);
    return target;
}
