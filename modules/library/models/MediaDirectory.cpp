#include "modules/library/models/MediaDirectory.h"

#include "modules/core/config/DeviceInfo.h"
#include "modules/core/config/NewId.h"
#include "modules/library/models/LibraryValues.h"

#include <QFileInfo>
#include <QJsonArray>

namespace {

bool folderExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QJsonObject mappingToJson(const DirectoryMapping &mapping)
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), mapping.id);
    json.insert(QStringLiteral("directoryId"), mapping.directoryId);
    json.insert(QStringLiteral("deviceName"), mapping.deviceName);
    json.insert(QStringLiteral("path"), mapping.path);
    json.insert(QStringLiteral("isAvailable"), mapping.isAvailable);
    if (mapping.lastChecked.isValid())
        json.insert(QStringLiteral("lastChecked"), library::isoText(mapping.lastChecked));
    return json;
}

DirectoryMapping mappingFromJson(const QJsonObject &json)
{
    DirectoryMapping mapping;
    mapping.id = json.value(QStringLiteral("id")).toString();
    mapping.directoryId = json.value(QStringLiteral("directoryId")).toString();
    mapping.deviceName = json.value(QStringLiteral("deviceName")).toString();
    mapping.path = json.value(QStringLiteral("path")).toString();
    mapping.isAvailable = json.value(QStringLiteral("isAvailable")).toBool(false);
    mapping.lastChecked = library::parseIso(json.value(QStringLiteral("lastChecked")).toString());
    return mapping;
}

} // namespace

MediaDirectory::MediaDirectory(QObject *parent)
    : MediaDirectory(newId(), parent)
{
}

MediaDirectory::MediaDirectory(const QString &id, QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_createdAt(library::currentTime())
    , m_updatedAt(m_createdAt)
{
}

void MediaDirectory::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    m_updatedAt = library::currentTime();
    emit nameChanged();
    emit updatedAtChanged();
}

void MediaDirectory::setLastScanned(const QDateTime &time)
{
    if (m_lastScanned == time)
        return;
    m_lastScanned = time;
    m_updatedAt = library::currentTime();
    emit lastScannedChanged();
    emit updatedAtChanged();
}

QString MediaDirectory::currentDeviceName()
{
    return DeviceInfo::deviceName();
}

QString MediaDirectory::localPath() const
{
    return mappingForDevice(currentDeviceName()).path;
}

bool MediaDirectory::isAvailable() const
{
    return folderExists(localPath());
}

DirectoryMapping MediaDirectory::mappingForDevice(const QString &deviceName) const
{
    for (const DirectoryMapping &mapping : m_mappings) {
        if (mapping.deviceName == deviceName)
            return mapping;
    }
    return {};
}

void MediaDirectory::announceMappings()
{
    emit mappingsChanged();
    emit localPathChanged();
    emit isAvailableChanged();
}

void MediaDirectory::setMappings(const QList<DirectoryMapping> &mappings)
{
    m_mappings = mappings;
    announceMappings();
}

void MediaDirectory::addMapping(const DirectoryMapping &mapping)
{
    for (qsizetype i = 0; i < m_mappings.size(); ++i) {
        if (m_mappings.at(i).deviceName == mapping.deviceName) {
            m_mappings.removeAt(i);
            break;
        }
    }
    m_mappings.append(mapping);
    announceMappings();
}

void MediaDirectory::removeMapping(const QString &deviceName)
{
    for (qsizetype i = 0; i < m_mappings.size(); ++i) {
        if (m_mappings.at(i).deviceName == deviceName) {
            m_mappings.removeAt(i);
            announceMappings();
            return;
        }
    }
}

void MediaDirectory::setLocalPath(const QString &path)
{
    DirectoryMapping mapping;
    mapping.id = newId();
    mapping.directoryId = m_id;
    mapping.deviceName = currentDeviceName();
    mapping.path = path;
    mapping.isAvailable = folderExists(path);
    mapping.lastChecked = library::currentTime();
    addMapping(mapping);
}

void MediaDirectory::checkAvailability()
{
    const QString device = currentDeviceName();
    for (DirectoryMapping &mapping : m_mappings) {
        if (mapping.deviceName != device)
            continue;
        const bool available = folderExists(mapping.path);
        const bool changed = mapping.isAvailable != available;
        mapping.isAvailable = available;
        mapping.lastChecked = library::currentTime();
        if (changed)
            emit isAvailableChanged();
        return;
    }
}

QJsonObject MediaDirectory::toJson() const
{
    QJsonArray mappings;
    for (const DirectoryMapping &mapping : m_mappings)
        mappings.append(mappingToJson(mapping));
    QJsonObject json;
    json.insert(QStringLiteral("id"), m_id);
    json.insert(QStringLiteral("name"), m_name);
    json.insert(QStringLiteral("createdAt"), library::isoText(m_createdAt));
    json.insert(QStringLiteral("updatedAt"), library::isoText(m_updatedAt));
    json.insert(QStringLiteral("mappings"), mappings);
    return json;
}

MediaDirectory *MediaDirectory::fromJson(const QJsonObject &json, QObject *parent)
{
    auto *directory = new MediaDirectory(json.value(QStringLiteral("id")).toString(), parent);
    directory->m_name = json.value(QStringLiteral("name")).toString();
    directory->m_createdAt = library::parseIso(json.value(QStringLiteral("createdAt")).toString());
    directory->m_updatedAt = library::parseIso(json.value(QStringLiteral("updatedAt")).toString());
    const QJsonArray mappings = json.value(QStringLiteral("mappings")).toArray();
    for (const QJsonValue &mapping : mappings)
        directory->m_mappings.append(mappingFromJson(mapping.toObject()));
    return directory;
}
