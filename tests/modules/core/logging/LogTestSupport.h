#pragma once

#include "modules/core/logging/LoggingModel.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace logtest {

// A scratch folder of its own for each test, under the runner's temp tree.
inline std::unique_ptr<QTemporaryDir> scratchDir()
{
    auto dir = std::make_unique<QTemporaryDir>(qEnvironmentVariable("HVX_TEST_TMP", QDir::tempPath())
                                               + QStringLiteral("/log-XXXXXX"));
    EXPECT_TRUE(dir->isValid());
    return dir;
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The clock the tests hand to the model: stands still until moved.
struct ManualClock
{
    QDateTime now{QDate(2025, 3, 14), QTime(18, 2, 11, 42)};
    std::function<QDateTime()> function()
    {
        return [this] { return now; };
    }
};

// Collects what the model reports on its error stream, in memory.
class CapturedStream
{
public:
    CapturedStream() : m_file(open_memstream(&m_buffer, &m_size)) {}
    ~CapturedStream()
    {
        if (m_file)
            std::fclose(m_file);
        std::free(m_buffer);
    }
    CapturedStream(const CapturedStream &) = delete;
    CapturedStream &operator=(const CapturedStream &) = delete;

    std::FILE *file() const { return m_file; }
    QString text()
    {
        std::fflush(m_file);
        return QString::fromLocal8Bit(m_buffer, qsizetype(m_size));
    }
    int lineCount() { return int(text().count(QLatin1Char('\n'))); }

private:
    char *m_buffer = nullptr;
    size_t m_size = 0;
    std::FILE *m_file = nullptr;
};

// One log model writing into its own folder with a standing clock and a
// captured error stream. Tests may point logsPath elsewhere before makeModel().
struct LogBench
{
    LogBench()
        : dir(scratchDir())
        , logsPath(dir->filePath(QStringLiteral("logs")))
    {
    }

    std::unique_ptr<LoggingModel> makeModel()
    {
        return std::make_unique<LoggingModel>(
            LoggingModel::FileSetup{logsPath, clock.function(), reports.file()});
    }

    QString logPath(const QString &name = QStringLiteral("app.log")) const
    {
        return logsPath + QLatin1Char('/') + name;
    }

    std::unique_ptr<QTemporaryDir> dir;
    QString logsPath;
    ManualClock clock;
    CapturedStream reports;
};

} // namespace logtest
