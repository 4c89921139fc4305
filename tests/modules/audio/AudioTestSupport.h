#pragma once

#include "modules/audio/models/AudioBusData.h"
#include "modules/outputs/models/AudioDeviceOutput.h"
#include "modules/outputs/models/NdiSenderOutput.h"
#include "tests/engine/bridge/QtPrinting.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace audio_test {

inline AudioDeviceOutput deviceOutput(const QString &id, const QString &address, int backend = 0)
{
    AudioDeviceOutput output;
    output.outputId = id;
    output.label = id + QStringLiteral(" label");
    output.address = address;
    output.backend = backend;
    return output;
}

inline NdiSenderOutput ndiOutput(const QString &id)
{
    NdiSenderOutput output;
    output.outputId = id;
    output.label = id + QStringLiteral(" label");
    return output;
}

// Every signal of a bus, by name, in the order emitted.
inline void recordSignals(AudioBusData *bus, QStringList *log)
{
    const auto record = [bus, log](const char *name, auto signal) {
        QObject::connect(bus, signal, bus, [log, name] { *log << QLatin1String(name); });
    };
    record("nameChanged", &AudioBusData::nameChanged);
    record("numberChanged", &AudioBusData::numberChanged);
    record("legsChanged", &AudioBusData::legsChanged);
    record("eqEnabledChanged", &AudioBusData::eqEnabledChanged);
    record("eqConfigChanged", &AudioBusData::eqConfigChanged);
    record("masterVolumeChanged", &AudioBusData::masterVolumeChanged);
    record("monoSummingChanged", &AudioBusData::monoSummingChanged);
    record("pflChanged", &AudioBusData::pflChanged);
    record("mutedChanged", &AudioBusData::mutedChanged);
    record("configChanged", &AudioBusData::configChanged);
}

} // namespace audio_test
