// Tags and tag categories as records: their rows, their uniqueness rules,
// the cascades, the list orders and the JSON forms.

#include "modules/library/models/Tag.h"
#include "modules/library/models/TagCategory.h"

#include "LibraryTestSupport.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

using namespace library_test;

namespace {

class TagTest : public LibraryStoreTest
{
protected:
    std::unique_ptr<TagCategory> savedCategory(const QString &name, int sortOrder = 0)
    {
        auto category = std::make_unique<TagCategory>();
        category->setName(name);
        category->setSortOrder(sortOrder);
        EXPECT_TRUE(category->save(db())) << name.toStdString();
        return category;
    }

    std::unique_ptr<Tag> tagIn(const TagCategory &category, const QString &name)
    {
        auto tag = std::make_unique<Tag>();
        tag->setCategoryId(category.id());
        tag->setName(name);
        return tag;
    }

    void addEntry(const QString &id)
    {
        exec(QStringLiteral("INSERT INTO media_entries (id, relative_path, filename, media_type) "
                            "VALUES ('%1', '/m/%1.wav', '%1.wav', 'Audio')").arg(id));
    }
};

TEST_F(TagTest, NamesAreUniqueAcrossCategoriesButOnlyWithinACategoryForTags)
{
    MessageCapture messages;
    auto crowd = savedCategory(QStringLiteral("Crowd"));
    auto mood = savedCategory(QStringLiteral("Mood"));

    TagCategory twin;
    twin.setName(QStringLiteral("Crowd"));
    EXPECT_FALSE(twin.save(db()));
    const QStringList warnings = messages.texts(QtWarningMsg, kModelCategory);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().startsWith(QStringLiteral("Failed to save tag category: ")));
    EXPECT_TRUE(warnings.first().contains(QStringLiteral("UNIQUE"))) << warnings.first().toStdString();

    // The same category saved again with a new name updates its row.
    crowd->setName(QStringLiteral("Audience"));
    EXPECT_TRUE(crowd->save(db()));
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM tag_categories WHERE id = '%1'").arg(crowd->id())).toString(),
              QStringLiteral("Audience"));

    EXPECT_TRUE(tagIn(*crowd, QStringLiteral("Loud"))->save(db()));
    EXPECT_TRUE(tagIn(*mood, QStringLiteral("Loud"))->save(db()));
    EXPECT_FALSE(tagIn(*mood, QStringLiteral("Loud"))->save(db()));
    EXPECT_FALSE(tagIn(TagCategory(QStringLiteral("no-such-category"), nullptr), QStringLiteral("Soft"))->save(db()));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM tags")).toInt(), 2);
    EXPECT_TRUE(messages.texts(QtWarningMsg, kModelCategory).last().startsWith(QStringLiteral("Failed to save tag: ")));
}

TEST_F(TagTest, RecordsWithoutANameAreRefused)
{
    auto mood = savedCategory(QStringLiteral("Mood"));
    TagCategory unnamedCategory;
    unnamedCategory.setName(QString());
    unnamedCategory.setColor(QStringLiteral("#000000"));
    Tag unnamedTag;
    unnamedTag.setCategoryId(mood->id());
    unnamedTag.setName(QStringLiteral(""));

    EXPECT_FALSE(unnamedCategory.save(db()));
    EXPECT_FALSE(unnamedTag.save(db()));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM tag_categories")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM tags")).toInt(), 0);
}

TEST_F(TagTest, LinksAreKeptOncePerEntryAndGoWithTheirTagCategoryOrEntry)
{
    auto mood = savedCategory(QStringLiteral("Mood"));
    auto era = savedCategory(QStringLiteral("Era"));
    auto loud = tagIn(*mood, QStringLiteral("Loud"));
    auto eighties = tagIn(*era, QStringLiteral("80s"));
    ASSERT_TRUE(loud->save(db()) && eighties->save(db()));
    addEntry(QStringLiteral("e1"));
    addEntry(QStringLiteral("e2"));

    EXPECT_TRUE(loud->addToMedia(db(), QStringLiteral("e1")));
    EXPECT_TRUE(loud->addToMedia(db(), QStringLiteral("e1")));
    EXPECT_TRUE(loud->addToMedia(db(), QStringLiteral("e2")));
    EXPECT_TRUE(eighties->addToMedia(db(), QStringLiteral("e1")));
    EXPECT_FALSE(loud->addToMedia(db(), QStringLiteral("no-such-entry")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM media_tags")).toInt(), 3);
    QStringList media = Tag::mediaIdsForTag(db(), loud->id());
    media.sort();
    EXPECT_EQ(media, QStringList({QStringLiteral("e1"), QStringLiteral("e2")}));

    EXPECT_TRUE(loud->removeFromMedia(db(), QStringLiteral("e2")));
    EXPECT_EQ(Tag::mediaIdsForTag(db(), loud->id()), QStringList({QStringLiteral("e1")}));

    // An entry's removal takes its links and leaves the tags.
    exec(QStringLiteral("DELETE FROM media_entries WHERE id = 'e1'"));
    EXPECT_TRUE(Tag::tagIdsForMedia(db(), QStringLiteral("e1")).isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM tags")).toInt(), 2);

    // A category's removal takes its tags and their links.
    ASSERT_TRUE(eighties->addToMedia(db(), QStringLiteral("e2")));
    ASSERT_TRUE(era->remove(db()));
    EXPECT_EQ(Tag::load(db(), eighties->id()), nullptr);
    EXPECT_TRUE(Tag::tagIdsForMedia(db(), QStringLiteral("e2")).isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM tags")).toInt(), 1);
    // Removing what is already gone still succeeds.
    EXPECT_TRUE(era->remove(db()));
    EXPECT_TRUE(eighties->remove(db()));
}

TEST_F(TagTest, ListsFollowSortOrderThenNameByCharacterCode)
{
    savedCategory(QStringLiteral("era"), 1);
    savedCategory(QStringLiteral("Mood"), 0);
    savedCategory(QStringLiteral("Era"), 1);
    auto tempo = savedCategory(QStringLiteral("Tempo"), 0);
    for (const char *name : {"slow", "Fast", "Medium"})
        ASSERT_TRUE(tagIn(*tempo, QString::fromLatin1(name))->save(db()));

    const auto names = [](const auto &records) {
        QStringList result;
        for (auto *record : records)
            result << record->name();
        qDeleteAll(records);
        return result;
    };
    EXPECT_EQ(names(TagCategory::loadAll(db())), QStringList({QStringLiteral("Mood"), QStringLiteral("Tempo"),
                                                             QStringLiteral("Era"), QStringLiteral("era")}));
    EXPECT_EQ(names(Tag::loadByCategory(db(), tempo->id())),
              QStringList({QStringLiteral("Fast"), QStringLiteral("Medium"), QStringLiteral("slow")}));
    EXPECT_EQ(names(Tag::loadAll(db())),
              QStringList({QStringLiteral("Fast"), QStringLiteral("Medium"), QStringLiteral("slow")}));
}

TEST_F(TagTest, LoadedRecordsReadNullAsEmptyAndAnnounceNothing)
{
    exec(QStringLiteral("INSERT INTO tag_categories (id, name) VALUES ('c1', 'Mood')"));
    exec(QStringLiteral("INSERT INTO tags (id, category_id, name) VALUES ('t1', 'c1', 'Loud')"));
    std::unique_ptr<TagCategory> category(TagCategory::load(db(), QStringLiteral("c1")));
    std::unique_ptr<Tag> tag(Tag::load(db(), QStringLiteral("t1")));
    ASSERT_TRUE(category && tag);
    EXPECT_EQ(category->color(), QString());
    EXPECT_EQ(category->sortOrder(), 0);
    EXPECT_EQ(tag->categoryId(), QStringLiteral("c1"));
    EXPECT_TRUE(tag->color().isEmpty());
    EXPECT_EQ(TagCategory::load(db(), QStringLiteral("none")), nullptr);

    // Saved again untouched, a colour never set stays NULL.
    ASSERT_TRUE(category->save(db()));
    EXPECT_TRUE(scalar(QStringLiteral("SELECT color FROM tag_categories WHERE id = 'c1'")).isNull());

    SignalLog log(tag.get());
    tag->setName(QStringLiteral("Loud"));
    tag->setColor(QString());
    EXPECT_EQ(log.names(), QStringList());
    tag->setColor(QStringLiteral("#ff0000"));
    EXPECT_EQ(log.names(), QStringList({QStringLiteral("colorChanged")}));
}

TEST_F(TagTest, JsonFormsRoundTripAndKeepTheIdAsWritten)
{
    TagCategory category;
    category.setName(QStringLiteral("Mood"));
    category.setColor(QStringLiteral("#48b95e"));
    category.setSortOrder(4);
    const QJsonObject categoryJson = category.toJson();
    EXPECT_EQ(categoryJson, QJsonObject({{QStringLiteral("id"), category.id()},
                                         {QStringLiteral("name"), QStringLiteral("Mood")},
                                         {QStringLiteral("color"), QStringLiteral("#48b95e")},
                                         {QStringLiteral("sortOrder"), 4}}));
    std::unique_ptr<TagCategory> categoryBack(TagCategory::fromJson(categoryJson));
    EXPECT_EQ(categoryBack->toJson(), categoryJson);

    Tag tag;
    tag.setCategoryId(category.id());
    tag.setName(QStringLiteral("Loud"));
    std::unique_ptr<Tag> tagBack(Tag::fromJson(tag.toJson()));
    EXPECT_EQ(tagBack->toJson(), tag.toJson());
    EXPECT_EQ(tag.toJson().value(QStringLiteral("color")), QJsonValue(QString()));

    std::unique_ptr<Tag> anonymous(Tag::fromJson({{QStringLiteral("name"), QStringLiteral("Loud")}}));
    EXPECT_TRUE(anonymous->id().isEmpty());
    std::unique_ptr<TagCategory> wrongTypes(
        TagCategory::fromJson({{QStringLiteral("name"), 3}, {QStringLiteral("sortOrder"), QStringLiteral("2")}}));
    EXPECT_TRUE(wrongTypes->id().isEmpty());
    EXPECT_TRUE(wrongTypes->name().isEmpty());
    EXPECT_EQ(wrongTypes->sortOrder(), 0);
}

TEST(TagWithoutStoreTest, EveryStoreOperationSaysTheLibraryIsNotOpen)
{
    MessageCapture messages;
    TagCategory category;
    Tag tag;
    MediaLibraryDatabase closed(QStringLiteral("/nowhere/arena.db"));
    for (MediaLibraryDatabase *database : {static_cast<MediaLibraryDatabase *>(nullptr), &closed}) {
        EXPECT_FALSE(category.save(database));
        EXPECT_FALSE(category.remove(database));
        EXPECT_EQ(TagCategory::load(database, QStringLiteral("c")), nullptr);
        EXPECT_TRUE(TagCategory::loadAll(database).isEmpty());
        EXPECT_FALSE(tag.save(database));
        EXPECT_FALSE(tag.remove(database));
        EXPECT_EQ(Tag::load(database, QStringLiteral("t")), nullptr);
        EXPECT_TRUE(Tag::loadByCategory(database, QStringLiteral("c")).isEmpty());
        EXPECT_TRUE(Tag::loadAll(database).isEmpty());
        EXPECT_FALSE(tag.addToMedia(database, QStringLiteral("m")));
        EXPECT_FALSE(tag.removeFromMedia(database, QStringLiteral("m")));
        EXPECT_TRUE(Tag::tagIdsForMedia(database, QStringLiteral("m")).isEmpty());
        EXPECT_TRUE(Tag::mediaIdsForTag(database, QStringLiteral("t")).isEmpty());
    }
    const QStringList once = {
        QStringLiteral("Cannot save tag category: database not initialized"),
        QStringLiteral("Cannot remove tag category: database not initialized"),
        QStringLiteral("Cannot load tag category: database not initialized"),
        QStringLiteral("Cannot load tag categories: database not initialized"),
        QStringLiteral("Cannot save tag: database not initialized"),
        QStringLiteral("Cannot remove tag: database not initialized"),
        QStringLiteral("Cannot load tag: database not initialized"),
        QStringLiteral("Cannot load tags: database not initialized"),
        QStringLiteral("Cannot load tags: database not initialized"),
        QStringLiteral("Cannot add tag to media: database not initialized"),
        QStringLiteral("Cannot remove tag from media: database not initialized"),
        QStringLiteral("Cannot get tags for media: database not initialized"),
        QStringLiteral("Cannot get media for tag: database not initialized"),
    };
    EXPECT_EQ(messages.texts(QtWarningMsg, kModelCategory), once + once);
}

} // namespace
