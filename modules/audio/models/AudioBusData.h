#pragma once

#include "modules/audio/models/AudioDeviceTarget.h"
#include "modules/outputs/models/Leg.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <optional>

class OutputSource;

// One audio bus of the console: a named mix bus with a number the operator
// sees, an equaliser, a master volume, mono summing, the pre-fade-listen
// mark, a run-time mute and its legs to the active venue's physical outputs.
// Bus settings are shared by all venues; the legs are the active venue's.
// GUI thread.
//
// configChanged says that a stored setting changed, and is what the audio
// configuration saves on; the number and the mute never raise it.
class AudioBusData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(int number READ number NOTIFY numberChanged)
    Q_PROPERTY(QVariantList legs READ legsVariant NOTIFY legsChanged)
    Q_PROPERTY(bool eqEnabled READ eqEnabled WRITE setEqEnabled NOTIFY eqEnabledChanged)
    Q_PROPERTY(QString eqConfig READ eqConfig WRITE setEqConfig NOTIFY eqConfigChanged)
    Q_PROPERTY(float masterVolume READ masterVolume WRITE setMasterVolume NOTIFY masterVolumeChanged)
    Q_PROPERTY(double levelLufs READ levelLufs NOTIFY masterVolumeChanged)
    Q_PROPERTY(bool monoSumming READ monoSumming WRITE setMonoSumming NOTIFY monoSummingChanged)
    Q_PROPERTY(bool pfl READ pfl WRITE setPfl NOTIFY pflChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY mutedChanged)

public:
    // A fresh id.
    explicit AudioBusData(QObject *parent = nullptr);
    AudioBusData(const QString &id, QObject *parent);
    ~AudioBusData() override;

    // Null when the object has no "id"; missing keys read as the defaults.
    // Sets the fields without signals.
    static AudioBusData *fromJson(const QJsonObject &json, QObject *parent);
    // The stored form; "number" only once the bus has one.
    QJsonObject toJson() const;

    QString id() const { return m_id; }
    QString name() const { return m_name; }
    std::int32_t number() const { return m_number; }
    const QList<Leg> &legs() const { return m_legs; }
    bool eqEnabled() const { return m_eqEnabled; }
    // Up to ten band gains in dB, comma-separated; empty is flat. Stored as
    // given: the audio manager reads it.
    QString eqConfig() const { return m_eqConfig; }
    float masterVolume() const { return m_masterVolume; }
    // The bus level against a reference of -16 LUFS.
    double levelLufs() const { return double(m_masterVolume) - 16.0; }
    bool monoSumming() const { return m_monoSumming; }
    bool pfl() const { return m_pfl; }
    bool muted() const { return m_muted; }

    void setName(const QString &name);
    void setEqEnabled(bool enabled);
    void setEqConfig(const QString &config);
    // Equal in single precision counts as unchanged; not clamped.
    void setMasterVolume(float dB);
    void setMonoSumming(bool on);
    void setPfl(bool on);
    // Given by the store once; no configChanged.
    void setNumber(std::int32_t number);
    // Run-time only, never stored; no configChanged.
    void setMuted(bool muted);

    // Where leg outputs are looked up; not owned.
    void setOutputSource(const OutputSource *source) { m_outputs = source; }
    const OutputSource *outputSource() const { return m_outputs; }

    void setLegs(const QList<Leg> &legs);

    // False for an empty id or one any leg already names.
    Q_INVOKABLE bool addOutputLeg(const QString &physicalOutputId);
    Q_INVOKABLE bool removeOutputLeg(const QString &physicalOutputId);
    // False when no leg names the id or it is already so.
    Q_INVOKABLE bool setLegEnabled(const QString &physicalOutputId, bool enabled);
    // Points the bus at one output: the first enabled leg is moved there (or
    // removed, for an empty id); without an enabled leg a new leg goes in
    // front, unless a disabled leg already names the output.
    Q_INVOKABLE bool retargetSingleLeg(const QString &physicalOutputId);

    // Some enabled leg names an output.
    bool hasDeviceLeg() const;
    // Every leg, disabled ones too, as the settings screens show it.
    QVariantList legsVariant() const;
    // The usable destinations of the enabled legs, in order: addressed audio
    // device outputs and NDI senders; everything else gives nothing.
    QList<AudioDeviceTarget> deviceTargets() const;

    // "<device id>#<pair>".
    static QString deviceAddress(const QString &deviceId, std::int32_t pair);
    // The pair is read after the last "#" and must be a whole number from 1
    // to 2147483647; the device id before it must not be empty.
    static std::optional<AudioDeviceTarget> parseDeviceAddress(const QString &address);

signals:
    void nameChanged();
    void numberChanged();
    void legsChanged();
    void eqEnabledChanged();
    void eqConfigChanged();
    void masterVolumeChanged();
    void monoSummingChanged();
    void pflChanged();
    void mutedChanged();
    void configChanged();

private:
    const QString m_id;
    QString m_name;
    std::int32_t m_number = 0;
    const OutputSource *m_outputs = nullptr;
    QList<Leg> m_legs;
    bool m_eqEnabled = true;
    QString m_eqConfig;
    float m_masterVolume = 0.0f;
    bool m_monoSumming = false;
    bool m_pfl = false;
    bool m_muted = false;
};
