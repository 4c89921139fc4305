#include "modules/library/models/MediaDirectory.h"
#include "modules/library/models/CuePoint.h"
#include "modules/library/models/CueSet.h"
#include "modules/library/models/MediaEntry.h"

#include "LibraryTestSupport.h"

#include <QDir>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>

using namespace library_test;

namespace {

DirectoryMapping mapping(const QString &id, const QString &device, const QString &path)
{
    DirectoryMapping m;
    m.id = id;
    m.deviceName = device;
    m.path = path;
    return m;
}

class MediaDirectoryTest : public LibraryStoreTest
{
protected:
    QStringList storedMappings() const
    {
        QStringList rows;
        QSqlQuery query(db()->database());
        query.exec(QStringLiteral("SELECT id, directory_id, device_name, path, is_available "
                                  "FROM directory_mappings ORDER BY rowid"));
        while (query.next()) {
            rows << QStringLiteral("%1 %2 %3 %4 %5")
                        .arg(query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                             query.value(3).toString(), query.value(4).toString());
        }
        return rows;
    }

    QString makeFolder(const QString &name) const
    {
        const QString folder = path(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        return folder;
    }
};

TEST_F(MediaDirectoryTest, OnlyThisComputersMappingGivesALocalPath)
{
    const QString here = makeFolder(QStringLiteral("media"));
    MediaDirectory directory;
    directory.setMappings({mapping(QStringLiteral("m1"), QStringLiteral("console-b"), here)});
    EXPECT_TRUE(directory.localPath().isEmpty());
    EXPECT_FALSE(directory.isAvailable());

    SignalLog log(&directory);
    directory.setLocalPath(here);
    EXPECT_EQ(directory.localPath(), here);
    EXPECT_TRUE(directory.isAvailable());
    EXPECT_EQ(log.names(), QStringList({QStringLiteral("mappingsChanged"), QStringLiteral("localPathChanged"),
                                        QStringLiteral("isAvailableChanged")}));

    ASSERT_TRUE(directory.save(db()));
    std::unique_ptr<MediaDirectory> loaded(MediaDirectory::load(db(), directory.id()));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->mappings().size(), 2);
    EXPECT_EQ(loaded->localPath(), here);
    EXPECT_EQ(loaded->mappingForDevice(QStringLiteral("console-b")).id, QStringLiteral("m1"));
    EXPECT_EQ(loaded->mappingForDevice(QStringLiteral("console-b")).directoryId, directory.id());
}

TEST_F(MediaDirectoryTest, SettingThisComputersPathAgainReplacesItsMapping)
{
    const QString first = makeFolder(QStringLiteral("first"));
    MediaDirectory directory;
    directory.setMappings({mapping(QStringLiteral("b"), QStringLiteral("console-b"), QStringLiteral("/b")),
                           mapping(QStringLiteral("c"), QStringLiteral("console-c"), QStringLiteral("/c"))});
    directory.setLocalPath(first);
    const QString firstId = directory.mappingForDevice(kThisComputer).id;

    SignalLog log(&directory);
    // The same path again still makes a new mapping and announces it.
    directory.setLocalPath(first);
    const QList<DirectoryMapping> mappings = directory.mappings();
    ASSERT_EQ(mappings.size(), 3);
    EXPECT_EQ(mappings.at(0).deviceName, QStringLiteral("console-b"));
    EXPECT_EQ(mappings.at(1).deviceName, QStringLiteral("console-c"));
    EXPECT_EQ(mappings.at(2).deviceName, kThisComputer);
    EXPECT_NE(mappings.at(2).id, firstId);
    EXPECT_EQ(mappings.at(2).directoryId, directory.id());
    EXPECT_TRUE(mappings.at(2).isAvailable);
    EXPECT_TRUE(mappings.at(2).lastChecked.isValid());
    EXPECT_EQ(log.names(), QStringList({QStringLiteral("mappingsChanged"), QStringLiteral("localPathChanged"),
                                        QStringLiteral("isAvailableChanged")}));

    // A path that does not exist is kept but not available.
    directory.setLocalPath(path(QStringLiteral("missing")));
    EXPECT_EQ(directory.localPath(), path(QStringLiteral("missing")));
    EXPECT_FALSE(directory.isAvailable());
    EXPECT_FALSE(directory.mappingForDevice(kThisComputer).isAvailable);
}

TEST_F(MediaDirectoryTest, MappingChangesThatChangeNothingStaySilent)
{
    MediaDirectory directory;
    SignalLog log(&directory);
    directory.removeMapping(QStringLiteral("console-b"));
    directory.checkAvailability();
    EXPECT_TRUE(log.names().isEmpty());

    // A mapping whose folder appears later becomes available on a re-test.
    const QString later = path(QStringLiteral("later"));
    directory.setLocalPath(later);
    log.clear();
    directory.checkAvailability();
    EXPECT_TRUE(log.names().isEmpty());
    makeFolder(QStringLiteral("later"));
    directory.checkAvailability();
    EXPECT_EQ(log.names(), QStringList({QStringLiteral("isAvailableChanged")}));
    EXPECT_TRUE(directory.mappingForDevice(kThisComputer).isAvailable);
}

TEST_F(MediaDirectoryTest, TwoMappingsForOneComputerFailAndLeaveTheStoreAsItWas)
{
    MediaDirectory directory(QStringLiteral("d1"), nullptr);
    directory.setName(QStringLiteral("Jingles"));
    directory.setMappings({mapping(QStringLiteral("m1"), QStringLiteral("console-b"), QStringLiteral("/b"))});
    ASSERT_TRUE(directory.save(db()));
    const QStringList before = storedMappings();

    directory.setName(QStringLiteral("Renamed"));
    directory.setMappings({mapping(QStringLiteral("m2"), QStringLiteral("console-c"), QStringLiteral("/c1")),
                           mapping(QStringLiteral("m3"), QStringLiteral("console-c"), QStringLiteral("/c2"))});
    MessageCapture messages;
    EXPECT_FALSE(directory.save(db()));
    const QStringList warnings = messages.texts(QtWarningMsg, kModelCategory);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.at(0).startsWith(QStringLiteral("Failed to save mapping:")));
    EXPECT_EQ(storedMappings(), before);
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM directories")).toString(), QStringLiteral("Jingles"));
}

TEST_F(MediaDirectoryTest, SavingAgainKeepsCreationAndReplacesMappings)
{
    MediaDirectory directory(QStringLiteral("d1"), nullptr);
    directory.setName(QStringLiteral("Jingles"));
    directory.setMappings({mapping(QStringLiteral("m1"), QStringLiteral("console-b"), QStringLiteral("/b"))});
    ASSERT_TRUE(directory.save(db()));
    exec(QStringLiteral("UPDATE directories SET created_at = '2019-01-01T00:00:00'"));

    directory.setName(QStringLiteral("Walk-ons"));
    const QDateTime scanned(QDate(2024, 3, 1), QTime(12, 0, 0));
    directory.setLastScanned(scanned);
    directory.setMappings({mapping(QStringLiteral("m2"), QStringLiteral("console-c"), QStringLiteral("/c"))});
    ASSERT_TRUE(directory.save(db()));

    EXPECT_EQ(storedMappings(), QStringList({QStringLiteral("m2 d1 console-c /c 0")}));
    std::unique_ptr<MediaDirectory> loaded(MediaDirectory::load(db(), QStringLiteral("d1")));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->name(), QStringLiteral("Walk-ons"));
    EXPECT_EQ(loaded->createdAt(), QDateTime(QDate(2019, 1, 1), QTime(0, 0, 0)));
    EXPECT_EQ(loaded->lastScanned(), scanned);
    EXPECT_EQ(loaded->updatedAt(), directory.updatedAt());
}

TEST_F(MediaDirectoryTest, RemovingAFolderRemovesItsEntriesCueSetsAndFingerprints)
{
    MediaDirectory directory(QStringLiteral("d1"), nullptr);
    directory.setName(QStringLiteral("Jingles"));
    directory.setLocalPath(QStringLiteral("/media/jingles"));
    ASSERT_TRUE(directory.save(db()));
    MediaDirectory other(QStringLiteral("d2"), nullptr);
    other.setName(QStringLiteral("Videos"));
    ASSERT_TRUE(other.save(db()));

    MediaEntry entry(QStringLiteral("e1"), nullptr);
    entry.setDirectoryId(QStringLiteral("d1"));
    entry.setRelativePath(QStringLiteral("a.wav"));
    entry.setFilename(QStringLiteral("a.wav"));
    ASSERT_TRUE(entry.save(db()));
    CueSet set;
    set.setMediaId(QStringLiteral("e1"));
    set.setName(QStringLiteral("Main"));
    set.addPoint(new CuePoint);
    ASSERT_TRUE(set.save(db()));
    exec(QStringLiteral("INSERT INTO library_hashes (directory_id, relative_path, hash, last_scanned) "
                        "VALUES ('d1', '', 'h1', 1), ('d1', 'sub', 'h2', 1), ('d2', '', 'h3', 1)"));

    ASSERT_TRUE(directory.remove(db()));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM directories")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM directory_mappings")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM media_entries")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM cue_sets")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM cue_points")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(hash) FROM library_hashes")).toString(), QStringLiteral("h3"));
}

TEST_F(MediaDirectoryTest, ChangedDeviceNameReadsAsUnmappedAndKeepsTheOldMapping)
{
    const QString here = makeFolder(QStringLiteral("media"));
    MediaDirectory directory(QStringLiteral("d1"), nullptr);
    directory.setName(QStringLiteral("Jingles"));
    directory.setLocalPath(here);
    ASSERT_TRUE(directory.save(db()));

    DeviceInfo::setDeviceNameOverride(QStringLiteral("console-renamed"));
    std::unique_ptr<MediaDirectory> loaded(MediaDirectory::load(db(), QStringLiteral("d1")));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->localPath().isEmpty());
    EXPECT_FALSE(loaded->isAvailable());
    EXPECT_EQ(loaded->mappingForDevice(kThisComputer).path, here);
    ASSERT_TRUE(loaded->save(db()));
    EXPECT_EQ(scalar(QStringLiteral("SELECT device_name FROM directory_mappings")).toString(), kThisComputer);
}

TEST_F(MediaDirectoryTest, LoadAllListsByNameAndJsonLeavesLastScannedOut)
{
    for (const auto &[id, name] : {std::pair{"d1", "Videos"}, std::pair{"d2", "Anthems"}}) {
        MediaDirectory directory(QLatin1String(id), nullptr);
        directory.setName(QLatin1String(name));
        ASSERT_TRUE(directory.save(db()));
    }
    QObject owner;
    const QList<MediaDirectory *> all = MediaDirectory::loadAll(db(), &owner);
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all.at(0)->name(), QStringLiteral("Anthems"));
    EXPECT_EQ(all.at(1)->name(), QStringLiteral("Videos"));
    EXPECT_EQ(all.at(0)->parent(), &owner);
    EXPECT_FALSE(all.at(0)->lastScanned().isValid());

    MediaDirectory directory(QStringLiteral("d3"), nullptr);
    directory.setName(QStringLiteral("Stills"));
    directory.setLastScanned(QDateTime(QDate(2024, 1, 1), QTime(1, 2, 3)));
    directory.setMappings({mapping(QStringLiteral("m1"), QStringLiteral("console-b"), QStringLiteral("/b"))});
    const QJsonObject json = directory.toJson();
    EXPECT_EQ(json.keys(), QStringList({QStringLiteral("createdAt"), QStringLiteral("id"), QStringLiteral("mappings"),
                                        QStringLiteral("name"), QStringLiteral("updatedAt")}));
    const QJsonObject mappingJson = json.value(QStringLiteral("mappings")).toArray().at(0).toObject();
    EXPECT_FALSE(mappingJson.contains(QStringLiteral("lastChecked")));

    std::unique_ptr<MediaDirectory> copy(MediaDirectory::fromJson(json));
    EXPECT_EQ(copy->id(), QStringLiteral("d3"));
    EXPECT_EQ(copy->name(), QStringLiteral("Stills"));
    EXPECT_EQ(copy->createdAt(), directory.createdAt());
    EXPECT_FALSE(copy->lastScanned().isValid());
    ASSERT_EQ(copy->mappings().size(), 1);
    EXPECT_EQ(copy->mappings().at(0).path, QStringLiteral("/b"));
    EXPECT_FALSE(copy->mappings().at(0).lastChecked.isValid());
}

TEST(MediaDirectoryRefusalTest, UnopenedDatabaseIsRefusedWithAWarning)
{
    MediaDirectory directory;
    MessageCapture messages;
    EXPECT_FALSE(directory.save(nullptr));
    EXPECT_FALSE(directory.remove(nullptr));
    EXPECT_EQ(MediaDirectory::load(nullptr, directory.id()), nullptr);
    EXPECT_TRUE(MediaDirectory::loadAll(nullptr).isEmpty());
    EXPECT_EQ(messages.texts(QtWarningMsg, kModelCategory),
              QStringList({QStringLiteral("Cannot save directory: database not initialized"),
                           QStringLiteral("Cannot remove directory: database not initialized"),
                           QStringLiteral("Cannot load directory: database not initialized"),
                           QStringLiteral("Cannot load directories: database not initialized")}));
}

} // namespace
