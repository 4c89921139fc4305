#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class MediaLibraryDatabase;

// One label of a tag category (a row of tags), carried by any number of media
// entries through media_tags. Names are unique within their category only.
class Tag : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString categoryId READ categoryId WRITE setCategoryId NOTIFY categoryIdChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit Tag(QObject *parent = nullptr);
    Tag(const QString &id, QObject *parent);

    QString id() const { return m_id; }
    QString categoryId() const { return m_categoryId; }
    QString name() const { return m_name; }
    QString color() const { return m_color; }

    // A value equal to the current one changes nothing; an empty text equals
    // an unset one, and a text never set is stored as NULL.
    void setCategoryId(const QString &value);
    void setName(const QString &value);
    void setColor(const QString &value);

    QJsonObject toJson() const;
    static Tag *fromJson(const QJsonObject &json, QObject *parent = nullptr);

    bool save(MediaLibraryDatabase *database);
    bool remove(MediaLibraryDatabase *database);
    static Tag *load(MediaLibraryDatabase *database, const QString &id, QObject *parent = nullptr);
    static QList<Tag *> loadByCategory(MediaLibraryDatabase *database, const QString &categoryId,
                                       QObject *parent = nullptr);
    static QList<Tag *> loadAll(MediaLibraryDatabase *database, QObject *parent = nullptr);

    // Tagging an entry that already carries the tag succeeds and keeps one link.
    bool addToMedia(MediaLibraryDatabase *database, const QString &mediaId);
    bool removeFromMedia(MediaLibraryDatabase *database, const QString &mediaId);
    // In the store's order.
    static QStringList tagIdsForMedia(MediaLibraryDatabase *database, const QString &mediaId);
    static QStringList mediaIdsForTag(MediaLibraryDatabase *database, const QString &tagId);

signals:
    void categoryIdChanged();
    void nameChanged();
    void colorChanged();

private:
    QString m_id;
    QString m_categoryId;
    QString m_name;
    QString m_color;
};
