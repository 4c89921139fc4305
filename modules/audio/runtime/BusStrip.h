#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

class AudioBusData;

// One bus as the bus monitor draws it: name, mono summing, legs, whether a
// device it plays to is missing, mute, the last level and the titles
// playing on it. Once its bus is gone every value reads empty or false.
class BusStrip : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString busId READ busId CONSTANT)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(bool monoSumming READ monoSumming NOTIFY monoSummingChanged)
    Q_PROPERTY(QVariantList legs READ legs NOTIFY legsChanged)
    Q_PROPERTY(bool missingDevice READ missingDevice NOTIFY missingDeviceChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY mutedChanged)
    Q_PROPERTY(double rmsDbL READ rmsDbL NOTIFY levelChanged)
    Q_PROPERTY(double peakDbL READ peakDbL NOTIFY levelChanged)
    Q_PROPERTY(double rmsDbR READ rmsDbR NOTIFY levelChanged)
    Q_PROPERTY(double peakDbR READ peakDbR NOTIFY levelChanged)
    Q_PROPERTY(QList<QObject *> activeTitles READ activeTitles NOTIFY activeTitlesChanged)

public:
    // What a strip shows before the engine's first level: below anything
    // the engine reports.
    static constexpr double kNoLevelDb = -100.0;

    explicit BusStrip(AudioBusData *bus, QObject *parent = nullptr);

    QString busId() const;
    QString name() const;
    bool monoSumming() const;
    bool muted() const;
    QVariantList legs() const;
    bool missingDevice() const { return m_missingDevice; }
    double rmsDbL() const { return m_rmsDbL; }
    double peakDbL() const { return m_peakDbL; }
    double rmsDbR() const { return m_rmsDbR; }
    double peakDbR() const { return m_peakDbR; }
    QList<QObject *> activeTitles() const { return m_activeTitles; }

    // Left then right; one value fills both channels, none reads as no level.
    void setLevel(const QList<double> &rmsDb, const QList<double> &peakDb);
    // Signals only when the objects or their order differ.
    void setActiveTitles(const QList<QObject *> &titles);

public slots:
    void refreshLegs();

signals:
    void nameChanged();
    void monoSummingChanged();
    void legsChanged();
    void missingDeviceChanged();
    void mutedChanged();
    void levelChanged();
    void activeTitlesChanged();

private:
    bool computeMissingDevice() const;

    const QPointer<AudioBusData> m_bus;
    bool m_missingDevice = false;
    double m_rmsDbL = kNoLevelDb;
    double m_peakDbL = kNoLevelDb;
    double m_rmsDbR = kNoLevelDb;
    double m_peakDbR = kNoLevelDb;
    QList<QObject *> m_activeTitles;
};
