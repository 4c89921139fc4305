#pragma once

#include "modules/audio/models/AudioBusData.h"
#include "modules/core/config/AbstractConfigManager.h"
#include "modules/core/persistence/OutputLegs.h"
#include "modules/outputs/config/PhysicalOutputRegistry.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>

// The audio module's configuration: the console's buses with their legs in
// the active venue, stored in arena.db; the venue's audio device outputs,
// kept in the physical output registry; and the venue's clock reference.
// GUI thread.
//
// Every stored change of a bus saves every bus. While the configuration
// manager reloads the venue-scoped state nothing is saved, and bus and
// output changes do not announce themselves as audioBusDataChanged (a venue
// switch announces the buses whose legs it replaced itself).
class AudioConfigManager : public AbstractConfigManager
{
    Q_OBJECT
    Q_PROPERTY(QList<AudioBusData *> buses READ buses NOTIFY busesChanged)
    Q_PROPERTY(QString clockReferenceMode READ clockReferenceMode NOTIFY clockReferenceChanged)
    Q_PROPERTY(QString clockReferenceDeviceId READ clockReferenceDeviceId NOTIFY clockReferenceChanged)

public:
    explicit AudioConfigManager(QObject *parent = nullptr);
    ~AudioConfigManager() override;

    void loadFromStores(const Stores &stores) override;
    void saveToStores(const Stores &stores) const override;
    void reloadVenueScoped(const Stores &stores) override;

    const QList<AudioBusData *> &buses() const { return m_buses; }
    AudioBusData *bus(const QString &id) const;
    // Only for n > 0; empty when no bus has it.
    QString busIdForNumber(std::int32_t n) const;

    // A named bus, with an enabled leg to the output when one is given;
    // saved and numbered before it is returned.
    Q_INVOKABLE AudioBusData *createBus(const QString &name, const QString &physicalOutputId);
    Q_INVOKABLE bool deleteBus(const QString &id);

    // The first bus with an enabled leg to the output.
    AudioBusData *busByOutput(const QString &outputId) const;
    // The other buses with an enabled leg to the output, each once.
    Q_INVOKABLE QStringList busIdsOnOutput(const QString &physicalOutputId,
                                           const QString &excludeBusId = QString()) const;
    Q_INVOKABLE bool outputHasConflict(const QString &physicalOutputId, const QString &excludeBusId = QString()) const;
    // The bus's enabled legs to outputs that exist, carry sound and are
    // present (an NDI sender counts as present: it needs no hardware).
    QList<Leg> legsPlayingHere(const AudioBusData *bus) const;
    QList<OtherVenueLegs> legsInOtherVenues(const QString &busId) const;

    // Not owned; may be null. Every bus looks its outputs up there.
    void setOutputs(PhysicalOutputRegistry *registry);
    PhysicalOutputRegistry *outputs() const { return m_outputs; }
    // Marks each audio device output present exactly when its address names
    // one of these devices.
    void setPresentDeviceIds(const QStringList &deviceIds);

    // Audio device outputs. Operations on an output id answer empty, 0 or
    // false without a registry, for an unknown id or for an output of
    // another kind.
    Q_INVOKABLE QString createDeviceOutput(const QString &label);
    Q_INVOKABLE QString deviceOutputId(const QString &deviceId, int channelPair) const;
    // An empty device id clears the address and keeps the backend.
    Q_INVOKABLE bool setDeviceOutputAddress(const QString &outputId, const QString &deviceId, int channelPair,
                                            int backend);
    Q_INVOKABLE QString deviceIdOf(const QString &outputId) const;
    Q_INVOKABLE int channelPairOf(const QString &outputId) const;
    Q_INVOKABLE int backendOf(const QString &outputId) const;
    // Another backend clears the address: device ids belong to a backend.
    Q_INVOKABLE bool setDeviceOutputBackend(const QString &outputId, int backend);

    // "internal", "device" (with a device id) or anything else for "auto".
    Q_INVOKABLE void setClockReference(const QString &mode, const QString &deviceId);
    QString clockReferenceMode() const { return m_clockMode; }
    QString clockReferenceDeviceId() const { return m_clockDeviceId; }

signals:
    void pflConfigurationChanged();
    void busesChanged();
    void busAdded(AudioBusData *bus);
    void busRemoved(const QString &busId);
    void audioBusDataChanged(AudioBusData *bus);
    void clockReferenceChanged();

private:
    AudioBusData *makeBus(const QString &name);
    void connectBusSignals(AudioBusData *bus);
    void createDefaultBuses();
    void saveBuses() const;
    void saveClockReference() const;
    void adoptClock(const QString &mode, const QString &deviceId);
    void destroyBuses();

    QList<AudioBusData *> m_buses;
    QPointer<PhysicalOutputRegistry> m_outputs;
    QString m_clockMode = QStringLiteral("auto");
    QString m_clockDeviceId;
};
