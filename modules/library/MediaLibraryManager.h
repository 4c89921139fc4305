#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class CuePoint;
class CueSet;
class LibraryWorkService;
class MediaDirectory;
class MediaEntry;
class MediaLibraryDatabase;
class Tag;
class TagCategory;

// The meta-object needs the full types of the lists the user interface gets.
Q_MOC_INCLUDE("modules/library/models/CuePoint.h")
Q_MOC_INCLUDE("modules/library/models/CueSet.h")
Q_MOC_INCLUDE("modules/library/models/MediaDirectory.h")
Q_MOC_INCLUDE("modules/library/models/MediaEntry.h")
Q_MOC_INCLUDE("modules/library/models/Tag.h")
Q_MOC_INCLUDE("modules/library/models/TagCategory.h")

// The one gateway through which every feature reaches the media library, on
// the GUI thread: it opens the library's own connection on arena.db, hands
// out and saves folders, entries, tags and cue sets, answers searches, tag
// filters and counts, tells which file plays for an entry, takes single files
// in, and passes requests for background work on.
//
// Nothing is cached: every call reads the store. Objects returned by the get,
// find, search and create operations are new for each call and parented to
// the manager; the caller deletes them when done. Objects passed in stay the
// caller's. Signals follow a successful store change only, synchronously,
// inside the call that made it. Before initialize() succeeds every operation
// gives its empty result and touches no store.
class MediaLibraryManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isInitialized READ isInitialized NOTIFY initializedChanged)
    Q_PROPERTY(int mediaCount READ mediaCount NOTIFY mediaCountChanged)
    Q_PROPERTY(int directoryCount READ directoryCount NOTIFY directoryCountChanged)
    Q_PROPERTY(int tagCount READ tagCount NOTIFY tagCountChanged)

public:
    explicit MediaLibraryManager(QObject *parent = nullptr);
    // Closes the connection (the write-ahead log is folded into the file).
    ~MediaLibraryManager() override;

    // Opens arena.db in the data folder (created when missing), or the given
    // store file. Seeds the default tag categories into a store that has none
    // (unless the one-time import of older data is still to come) and sets
    // analyses cut off by the last stop back to pending. A failure leaves the
    // manager closed; a later call tries again.
    bool initialize();
    bool initialize(const QString &path);

    bool isInitialized() const;
    int mediaCount() const;
    int directoryCount() const;
    int tagCount() const;

    // The manager's own connection; null while closed.
    MediaLibraryDatabase *libraryDatabase() const;
    // Not owned; forgotten when the service is destroyed.
    void setWorkService(LibraryWorkService *service);

    // Folders and entries written straight into the store by someone else.
    void announceImported(const QStringList &directoryIds, const QStringList &mediaIds);
    // Per category, how many distinct entries carry at least one of its tags.
    QHash<QString, int> categoryUsageCounts();
    // Per tag, how many of the given entries carry it; empty when any
    // statement fails.
    QHash<QString, int> tagCountsForMedia(const QStringList &mediaIds);

    Q_INVOKABLE MediaDirectory *createDirectory(const QString &name, const QString &localPath);
    Q_INVOKABLE MediaDirectory *getDirectory(const QString &id);
    Q_INVOKABLE QList<MediaDirectory *> getAllDirectories();
    Q_INVOKABLE bool saveDirectory(MediaDirectory *directory);
    // The folder's mappings, fingerprints and entries go with it.
    Q_INVOKABLE bool deleteDirectory(const QString &id);

    Q_INVOKABLE MediaEntry *getMediaEntry(const QString &id);
    Q_INVOKABLE QList<MediaEntry *> getMediaEntriesByDirectory(const QString &directoryId);
    Q_INVOKABLE MediaEntry *findMediaByPath(const QString &directoryId, const QString &relativePath);
    Q_INVOKABLE bool saveMediaEntry(MediaEntry *entry);
    Q_INVOKABLE bool deleteMediaEntry(const QString &id);
    // Entries whose file name, title, artist or album contains the query
    // anywhere, ASCII case ignored, by file name; "%" and "_" act as SQL
    // wildcards. An empty query finds nothing.
    Q_INVOKABLE QList<MediaEntry *> searchMedia(const QString &query, int limit = 100);
    // Entries carrying every one of the tags, in the store's order.
    Q_INVOKABLE QList<MediaEntry *> getMediaByTags(const QStringList &tagIds, int limit = 100);

    Q_INVOKABLE TagCategory *createTagCategory(const QString &name, const QString &color = QString());
    Q_INVOKABLE TagCategory *getTagCategory(const QString &id);
    Q_INVOKABLE QList<TagCategory *> getAllTagCategories();
    // Its tags and their links go with it.
    Q_INVOKABLE bool deleteTagCategory(const QString &id);
    Q_INVOKABLE Tag *createTag(const QString &categoryId, const QString &name, const QString &color = QString());
    Q_INVOKABLE Tag *getTag(const QString &id);
    Q_INVOKABLE QList<Tag *> getTagsByCategory(const QString &categoryId);
    Q_INVOKABLE QList<Tag *> getAllTags();
    Q_INVOKABLE bool deleteTag(const QString &id);
    Q_INVOKABLE bool addTagToMedia(const QString &tagId, const QString &mediaId);
    Q_INVOKABLE bool removeTagFromMedia(const QString &tagId, const QString &mediaId);
    Q_INVOKABLE QStringList getTagsForMedia(const QString &mediaId);
    // Tag id to the number of entries carrying it; unused tags are absent.
    Q_INVOKABLE QVariantMap tagUsageCounts();

    // The first set of an entry becomes its default.
    Q_INVOKABLE CueSet *createCueSet(const QString &mediaId, const QString &name);
    Q_INVOKABLE CueSet *getCueSet(const QString &id);
    Q_INVOKABLE QList<CueSet *> getCueSetsForMedia(const QString &mediaId);
    Q_INVOKABLE CueSet *getDefaultCueSet(const QString &mediaId);
    Q_INVOKABLE bool saveCueSet(CueSet *cueSet);
    Q_INVOKABLE bool addCueSet(CueSet *cueSet);
    // Not saved: the caller adds it to its set and saves the set.
    Q_INVOKABLE CuePoint *createCuePoint(const QString &cueSetId);
    // No other set becomes the default.
    Q_INVOKABLE bool deleteCueSet(const QString &id);
    Q_INVOKABLE bool setDefaultCueSet(const QString &id);
    Q_INVOKABLE bool saveTagCategory(TagCategory *category);
    Q_INVOKABLE bool saveTag(Tag *tag);

    // The file playback opens: the optimized copy while it was made for the
    // original as it is now, else the original. Empty for an unknown id or an
    // entry whose folder has no path on this computer; the file need not
    // exist, callers check.
    Q_INVOKABLE QString resolveMediaPath(const QString &mediaId);
    Q_INVOKABLE QString resolveOriginalPath(const QString &mediaId);
    // The work requests need an attached service and an entry whose folder is
    // reachable here; otherwise they do nothing.
    Q_INVOKABLE void requestOptimize(const QString &entryId);
    Q_INVOKABLE void cancelOptimize(const QString &entryId);
    Q_INVOKABLE void requestPlaybackCheck(const QString &entryId);
    // The id of the entry for a media file, made or found again; empty for a
    // folder, a missing file, a file of no media kind or a failed save.
    Q_INVOKABLE QString importFile(const QString &absolutePath);
    Q_INVOKABLE void requestReanalyze(const QString &entryId);
    // Failed analyses back to pending and queued again; how many.
    Q_INVOKABLE int retryFailedAnalyses();
    Q_INVOKABLE int failedAnalysisCount() const;
    Q_INVOKABLE void openInLibrary(const QString &mediaId, const QString &tab);

signals:
    void initializedChanged();
    void mediaCountChanged();
    void directoryCountChanged();
    void tagCountChanged();
    void directoryAdded(const QString &id);
    void directoryUpdated(const QString &id);
    void directoryRemoved(const QString &id);
    void mediaAdded(const QString &id);
    void mediaUpdated(const QString &id);
    void mediaRemoved(const QString &id);
    void tagCategoryAdded(const QString &id);
    void tagCategoryRemoved(const QString &id);
    void tagAdded(const QString &id);
    void tagRemoved(const QString &id);
    void tagUpdated(const QString &id);
    void tagCategoryUpdated(const QString &id);
    void mediaTagsChanged(const QString &mediaId);
    void cueSetAdded(const QString &id);
    void cueSetUpdated(const QString &id);
    void cueSetRemoved(const QString &id);
    void openInLibraryRequested(const QString &mediaId, const QString &tab);

private:
    void seedDefaultTagCategories();
    void resetStuckAnalyses();
    int countOf(const char *sql) const;
    // Empty when the entry's folder is gone or has no path here, or (when
    // asked) is not reachable now.
    QString originalPathOf(const MediaEntry *entry, bool requireAvailable) const;
    // The library folder, mapped on this computer, that holds the path most
    // closely (a nested folder wins); null when none does. The caller owns it.
    MediaDirectory *findContainingDirectory(const QString &absolutePath) const;
    // An entry whose original is reachable here, for a work request; empty
    // when there is none.
    QString reachablePathFor(const QString &entryId, bool *visual = nullptr);

    MediaLibraryDatabase *m_database = nullptr;
    QPointer<LibraryWorkService> m_workService;
};
