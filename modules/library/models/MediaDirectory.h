#pragma once

#include "modules/library/models/DirectoryMapping.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

class MediaLibraryDatabase;

// A named library folder (a row of directories) with its path on each
// computer that runs the show. localPath and isAvailable are computed on every
// read from this computer's device name and the file system; nothing here
// writes to the store except save() and remove().
class MediaDirectory : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString localPath READ localPath NOTIFY localPathChanged)
    Q_PROPERTY(bool isAvailable READ isAvailable NOTIFY isAvailableChanged)
    Q_PROPERTY(QDateTime createdAt READ createdAt CONSTANT)
    Q_PROPERTY(QDateTime updatedAt READ updatedAt NOTIFY updatedAtChanged)
    Q_PROPERTY(QDateTime lastScanned READ lastScanned NOTIFY lastScannedChanged)

public:
    explicit MediaDirectory(QObject *parent = nullptr);
    MediaDirectory(const QString &id, QObject *parent);

    QString id() const { return m_id; }
    QString name() const { return m_name; }
    QDateTime createdAt() const { return m_createdAt; }
    QDateTime updatedAt() const { return m_updatedAt; }
    QDateTime lastScanned() const { return m_lastScanned; }
    QList<DirectoryMapping> mappings() const { return m_mappings; }

    void setName(const QString &name);
    void setLastScanned(const QDateTime &time);

    static QString currentDeviceName();
    // This computer's path; empty when the folder has no mapping for it.
    QString localPath() const;
    // A local path exists and a folder is there right now.
    bool isAvailable() const;
    DirectoryMapping mappingForDevice(const QString &deviceName) const;

    void setMappings(const QList<DirectoryMapping> &mappings);
    // Replaces the mapping of the same device name; the new one goes last.
    void addMapping(const DirectoryMapping &mapping);
    void removeMapping(const QString &deviceName);
    // Makes a new mapping for this computer; the caller saves.
    Q_INVOKABLE void setLocalPath(const QString &path);
    // Re-tests this computer's mapping against the file system.
    void checkAvailability();

    // One transaction: the folder row and all its mapping rows, rewritten.
    bool save(MediaLibraryDatabase *database);
    // One transaction: the folder row (its mappings and entries follow by
    // cascade) and its folder-level fingerprints.
    bool remove(MediaLibraryDatabase *database);
    static MediaDirectory *load(MediaLibraryDatabase *database, const QString &id, QObject *parent = nullptr);
    static QList<MediaDirectory *> loadAll(MediaLibraryDatabase *database, QObject *parent = nullptr);

    QJsonObject toJson() const;
    static MediaDirectory *fromJson(const QJsonObject &json, QObject *parent = nullptr);

signals:
    void nameChanged();
    void localPathChanged();
    void isAvailableChanged();
    void updatedAtChanged();
    void lastScannedChanged();
    void mappingsChanged();

private:
    void announceMappings();

    QString m_id;
    QString m_name;
    QList<DirectoryMapping> m_mappings;
    QDateTime m_createdAt;
    QDateTime m_updatedAt;
    QDateTime m_lastScanned;
};
