#include "modules/core/logging/LoggingModel.h"

#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTime>

#include <gtest/gtest.h>

#include <memory>

namespace {

QString field(const LoggingModel &model, int row, int role)
{
    return model.data(model.index(row), role).toString();
}

TEST(LoggingModel, DropsEntriesWithoutLevelOrMessage)
{
    LoggingModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy countChanged(&model, &LoggingModel::countChanged);

    const struct { const char *level; const char *message; } cases[] = {
        {"", "message"}, {"INFO", ""}, {"", ""},
    };
    for (const auto &c : cases)
        model.addLogEntry(QString::fromLatin1(c.level), QString::fromLatin1(c.message),
                          QStringLiteral("core"), QStringLiteral("config"), QString());
    QCoreApplication::processEvents();

    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(countChanged.count(), 0);
}

TEST(LoggingModel, RowOnOwnThreadIsAppendedAtOnce)
{
    LoggingModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    const QTime before = QTime::currentTime();
    model.addLogEntry(QStringLiteral("WARNING"), QStringLiteral("disk slow"), QStringLiteral("av"),
                      QStringLiteral("audio"), QStringLiteral("tag"));
    const QTime after = QTime::currentTime();

    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.count(), 1);
    EXPECT_EQ(model.property("count").toInt(), 1);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 0);

    const QString stamp = field(model, 0, Qt::UserRole + 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$")).match(stamp).hasMatch())
        << qPrintable(stamp);
    const QTime stamped = QTime::fromString(stamp, QStringLiteral("HH:mm:ss.zzz"));
    if (before <= after) { // not across midnight
        EXPECT_GE(stamped, before);
        EXPECT_LE(stamped, after);
    }
    EXPECT_EQ(field(model, 0, Qt::UserRole + 2), QStringLiteral("disk slow"));
    EXPECT_EQ(field(model, 0, Qt::UserRole + 3), QStringLiteral("WARNING"));
    EXPECT_EQ(field(model, 0, Qt::UserRole + 4), QStringLiteral("av"));
    EXPECT_EQ(field(model, 0, Qt::UserRole + 5), QStringLiteral("audio"));
    EXPECT_EQ(field(model, 0, Qt::UserRole + 6), QStringLiteral("tag"));

    // Anything else is no data at all.
    EXPECT_FALSE(model.data(model.index(0), Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.data(model.index(0), Qt::UserRole + 7).isValid());
    EXPECT_FALSE(model.data(model.index(1), Qt::UserRole + 2).isValid());
    EXPECT_FALSE(model.data(QModelIndex(), Qt::UserRole + 2).isValid());
}

TEST(LoggingModel, RoleNamesAreTheViewsFieldNames)
{
    LoggingModel model;
    const QHash<int, QByteArray> expected{
        {Qt::UserRole + 1, "timestamp"}, {Qt::UserRole + 2, "message"},
        {Qt::UserRole + 3, "level"},     {Qt::UserRole + 4, "module"},
        {Qt::UserRole + 5, "category"},  {Qt::UserRole + 6, "context"},
    };
    EXPECT_EQ(model.roleNames(), expected);
}

// Logs from a worker thread, the way the message handler does for any thread
// other than the GUI thread.
class Producer : public QThread
{
public:
    Producer(LoggingModel *model, int count) : m_model(model), m_count(count) {}

protected:
    void run() override
    {
        for (int i = 0; i < m_count; ++i)
            m_model->addLogEntry(QStringLiteral("INFO"), QStringLiteral("m%1").arg(i),
                                 QStringLiteral("av"), QString(), QString());
    }

private:
    LoggingModel *m_model;
    int m_count;
};

TEST(LoggingModel, EntriesFromOtherThreadsArriveOnModelThreadInOrder)
{
    LoggingModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QList<QThread *> insertThreads;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                     [&] { insertThreads << QThread::currentThread(); }, Qt::DirectConnection);

    constexpr int kEntries = 200;
    Producer producer(&model, kEntries);
    producer.start();
    ASSERT_TRUE(producer.wait());

    // Nothing is appended until the model's thread runs its queue.
    EXPECT_EQ(model.rowCount(), 0);

    ASSERT_TRUE(QTest::qWaitFor([&] { return model.rowCount() == kEntries; }, 30000));
    for (int i = 0; i < kEntries; ++i)
        ASSERT_EQ(field(model, i, Qt::UserRole + 2), QStringLiteral("m%1").arg(i));
    ASSERT_EQ(insertThreads.size(), kEntries);
    for (QThread *thread : insertThreads)
        ASSERT_EQ(thread, model.thread());
}

TEST(LoggingModel, KeepsTheNewestTenThousandRows)
{
    LoggingModel model;
    for (int i = 0; i < LoggingModel::kMaxRows; ++i)
        model.addLogEntry(QStringLiteral("INFO"), QString::number(i), QString(), QString(), QString());
    ASSERT_EQ(model.rowCount(), 10000);

    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy countChanged(&model, &LoggingModel::countChanged);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    model.addLogEntry(QStringLiteral("INFO"), QStringLiteral("10000"), QString(), QString(), QString());

    EXPECT_EQ(model.rowCount(), 10000);
    EXPECT_EQ(model.count(), 10000);
    EXPECT_EQ(field(model, 0, Qt::UserRole + 2), QStringLiteral("1"));
    EXPECT_EQ(field(model, 9999, Qt::UserRole + 2), QStringLiteral("10000"));
    EXPECT_EQ(countChanged.count(), 2);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 0);
    EXPECT_EQ(removed.at(0).at(2).toInt(), 0);
}

TEST(LoggingModel, ClearEmptiesWithAReset)
{
    LoggingModel model;
    model.addLogEntry(QStringLiteral("INFO"), QStringLiteral("a"), QString(), QString(), QString());
    model.addLogEntry(QStringLiteral("INFO"), QStringLiteral("b"), QString(), QString(), QString());
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy countChanged(&model, &LoggingModel::countChanged);

    ASSERT_TRUE(QMetaObject::invokeMethod(&model, "clear"));

    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(countChanged.count(), 1);
}

// A view that logs while the model announces a row (a binding warning, say)
// reaches addLogEntry again on the model's thread. That entry must not start
// a second insertion inside the first one.
TEST(LoggingModel, EntryLoggedDuringNotificationIsAppendedAfterwards)
{
    LoggingModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    bool logged = false;
    QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeInserted, &model, [&] {
        if (logged)
            return;
        logged = true;
        model.addLogEntry(QStringLiteral("WARNING"), QStringLiteral("from a view"), QString(),
                          QString(), QString());
    });

    model.addLogEntry(QStringLiteral("INFO"), QStringLiteral("first"), QString(), QString(), QString());
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(field(model, 0, Qt::UserRole + 2), QStringLiteral("first"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return model.rowCount() == 2; }, 30000));
    EXPECT_EQ(field(model, 1, Qt::UserRole + 2), QStringLiteral("from a view"));
}

} // namespace
