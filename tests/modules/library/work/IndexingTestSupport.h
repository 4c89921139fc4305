#pragma once

#include "../LibraryTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace library_test {

inline const QString kScannerCategory = QStringLiteral("svl.library.scanner");

// A store with one library folder "d1" whose files lie in a real scratch
// folder. Files get exact sizes and modification seconds.
class LibraryFolderTest : public LibraryStoreTest
{
protected:
    void SetUp() override
    {
        LibraryStoreTest::SetUp();
        exec(QStringLiteral("INSERT INTO directories (id, name) VALUES ('d1', 'Show media')"));
        ASSERT_TRUE(QDir().mkpath(root()));
    }

    QString root() const { return path(QStringLiteral("library")); }
    QString absolute(const QString &relative) const
    {
        return relative.isEmpty() ? root() : root() + QLatin1Char('/') + relative;
    }

    // Writes `size` bytes at a path below the library folder and sets its
    // modification second; folders on the way are made.
    void writeFile(const QString &relative, qint64 size, qint64 modified) const
    {
        const QString target = absolute(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(size, 'x'));
        file.flush();
        ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(modified), QFileDevice::FileModificationTime));
    }

    void makeFolder(const QString &relative) const { ASSERT_TRUE(QDir().mkpath(absolute(relative))); }
    void removeFile(const QString &relative) const { ASSERT_TRUE(QFile::remove(absolute(relative))); }
    void removeFolder(const QString &relative) const { ASSERT_TRUE(QDir(absolute(relative)).removeRecursively()); }

    QStringList column(const QString &sql) const
    {
        QStringList values;
        QSqlQuery query(db()->database());
        if (!query.exec(sql))
            return {QStringLiteral("query failed: ") + query.lastError().text()};
        while (query.next())
            values << query.value(0).toString();
        return values;
    }
};

} // namespace library_test
