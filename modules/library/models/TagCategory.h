#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

class MediaLibraryDatabase;

// A group of tags (a row of tag_categories), such as "Mood". Names are unique
// across categories; deleting a category takes its tags and their links to
// media entries with it.
class TagCategory : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(int sortOrder READ sortOrder WRITE setSortOrder NOTIFY sortOrderChanged)

public:
    explicit TagCategory(QObject *parent = nullptr);
    TagCategory(const QString &id, QObject *parent);

    QString id() const { return m_id; }
    QString name() const { return m_name; }
    QString color() const { return m_color; }
    int sortOrder() const { return m_sortOrder; }

    // A value equal to the current one changes nothing; an empty text equals
    // an unset one, and a text never set is stored as NULL.
    void setName(const QString &value);
    void setColor(const QString &value);
    void setSortOrder(int value);

    QJsonObject toJson() const;
    // The id is taken as written, so an object without "id" gives an empty
    // id rather than a new one.
    static TagCategory *fromJson(const QJsonObject &json, QObject *parent = nullptr);

    bool save(MediaLibraryDatabase *database);
    bool remove(MediaLibraryDatabase *database);
    static TagCategory *load(MediaLibraryDatabase *database, const QString &id, QObject *parent = nullptr);
    // By sort order, then by name in character-code order ("Era" before "era").
    static QList<TagCategory *> loadAll(MediaLibraryDatabase *database, QObject *parent = nullptr);

signals:
    void nameChanged();
    void colorChanged();
    void sortOrderChanged();

private:
    QString m_id;
    QString m_name;
    QString m_color;
    int m_sortOrder = 0;
};
