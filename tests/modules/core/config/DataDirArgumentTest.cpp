#include "modules/core/config/DataDirArgument.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// "{tmp}" in a case stands for a fresh scratch folder, which is also the
// current working folder while the case runs.
struct DataDirCase
{
    const char *name;
    QStringList arguments; // after the program path
    bool present;
    QString folder;
    QString error;
    QStringList mustExist;    // relative to {tmp}
    QStringList mustNotExist; // relative to {tmp}
};

const QString kNeedsPath = QStringLiteral("--data-dir needs a folder path");

QString expand(QString text, const QString &tmp)
{
    return text.replace(QStringLiteral("{tmp}"), tmp);
}

QStringList entriesUnder(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

QStringList probesUnder(const QString &root)
{
    QStringList probes;
    for (const QString &entry : entriesUnder(root)) {
        if (entry.section(QLatin1Char('/'), -1).startsWith(QLatin1String(".write-probe-")))
            probes << entry;
    }
    return probes;
}

class DataDirArgumentTest : public ::testing::TestWithParam<DataDirCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.isValid());
        m_tmp = QDir::cleanPath(m_scratch.path());
        // A regular file to put paths under.
        QFile file(m_tmp + QStringLiteral("/file"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        m_previousCwd = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_tmp));
    }

    void TearDown() override { QDir::setCurrent(m_previousCwd); }

    QTemporaryDir m_scratch{qEnvironmentVariable("HVX_TEST_TMP", QDir::tempPath())
                            + QStringLiteral("/datadir-XXXXXX")};
    QString m_tmp;
    QString m_previousCwd;
};

TEST_P(DataDirArgumentTest, ResolvesAndChecksTheFolder)
{
    const DataDirCase &c = GetParam();
    QStringList arguments{QStringLiteral("/usr/bin/halvorix")};
    for (const QString &argument : c.arguments)
        arguments << expand(argument, m_tmp);

    const DataDirResult result = core::resolveDataDirArgument(arguments);

    EXPECT_EQ(result.present, c.present);
    EXPECT_EQ(result.folder, expand(c.folder, m_tmp));
    EXPECT_EQ(result.error, expand(c.error, m_tmp));
    for (const QString &path : c.mustExist)
        EXPECT_TRUE(QFileInfo(m_tmp + QLatin1Char('/') + path).isDir()) << qPrintable(path);
    for (const QString &path : c.mustNotExist)
        EXPECT_FALSE(QFileInfo::exists(m_tmp + QLatin1Char('/') + path)) << qPrintable(path);
    EXPECT_TRUE(probesUnder(m_tmp).isEmpty()) << qPrintable(probesUnder(m_tmp).join(u' '));
    // A refused value must not leave anything behind: the folder is untouched.
    if (c.error == kNeedsPath || !c.present) {
        EXPECT_EQ(entriesUnder(m_tmp), QStringList{QStringLiteral("file")});
    }
}

const DataDirCase kCases[] = {
    {"NoOption", {QStringLiteral("--gpu-diagnostics")}, false, {}, {}, {}, {}},
    {"SeparateValue", {QStringLiteral("--data-dir"), QStringLiteral("{tmp}/show")},
     true, QStringLiteral("{tmp}/show"), {}, {QStringLiteral("show")}, {}},
    {"EqualsValue", {QStringLiteral("--data-dir={tmp}/show/data")},
     true, QStringLiteral("{tmp}/show/data"), {}, {QStringLiteral("show/data")}, {}},
    {"LastArgument", {QStringLiteral("--fullscreen"), QStringLiteral("--data-dir")},
     true, {}, kNeedsPath, {}, {}},
    {"EmptyAfterEquals", {QStringLiteral("--data-dir=")}, true, {}, kNeedsPath, {}, {}},
    {"FollowedByOption", {QStringLiteral("--data-dir"), QStringLiteral("--gpu-diagnostics")},
     true, {}, kNeedsPath, {}, {}},
    {"EqualsValueIsOption", {QStringLiteral("--data-dir=--gpu-diagnostics")},
     true, {}, kNeedsPath, {}, {}},
    {"FirstOccurrenceWins",
     {QStringLiteral("--data-dir={tmp}/x"), QStringLiteral("--data-dir"), QStringLiteral("{tmp}/y")},
     true, QStringLiteral("{tmp}/x"), {}, {QStringLiteral("x")}, {QStringLiteral("y")}},
    {"FirstOccurrenceWinsEvenWhenBad",
     {QStringLiteral("--data-dir="), QStringLiteral("--data-dir={tmp}/y")},
     true, {}, kNeedsPath, {}, {QStringLiteral("y")}},
    {"RelativeToWorkingFolder", {QStringLiteral("--data-dir"), QStringLiteral("relative/dir")},
     true, QStringLiteral("{tmp}/relative/dir"), {}, {QStringLiteral("relative/dir")}, {}},
    {"Cleaned", {QStringLiteral("--data-dir={tmp}/a/b/../c/")},
     true, QStringLiteral("{tmp}/a/c"), {}, {QStringLiteral("a/c")}, {QStringLiteral("a/b")}},
    {"DoubledSeparatorsAndDots", {QStringLiteral("--data-dir"), QStringLiteral("./one//two/./")},
     true, QStringLiteral("{tmp}/one/two"), {}, {QStringLiteral("one/two")}, {}},
    {"WrongCaseNotRecognised", {QStringLiteral("--DATA-DIR"), QStringLiteral("{tmp}/q")},
     false, {}, {}, {}, {QStringLiteral("q")}},
    {"NoHyphenNotRecognised", {QStringLiteral("--datadir={tmp}/q")}, false, {}, {}, {}, {QStringLiteral("q")}},
    {"LongerNameNotRecognised", {QStringLiteral("--data-directory={tmp}/q")},
     false, {}, {}, {}, {QStringLiteral("q")}},
    {"UnderRegularFile", {QStringLiteral("--data-dir={tmp}/file/sub")},
     true, {}, QStringLiteral("cannot create the data folder {tmp}/file/sub"), {}, {}},
    {"IsRegularFile", {QStringLiteral("--data-dir"), QStringLiteral("{tmp}/file/")},
     true, {}, QStringLiteral("cannot create the data folder {tmp}/file"), {}, {}},
    // The pseudo file system refuses new entries even to root, so these hold
    // whoever runs the tests.
    {"CannotCreate", {QStringLiteral("--data-dir=/proc/hvx-test-xyz/data")},
     true, {}, QStringLiteral("cannot create the data folder /proc/hvx-test-xyz/data"), {}, {}},
    {"NotWritable", {QStringLiteral("--data-dir=/proc/sys/../sys")},
     true, {}, QStringLiteral("the data folder /proc/sys is not writable"), {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, DataDirArgumentTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DataDirArgument, ProgramPathIsNeverTheOption)
{
    EXPECT_FALSE(core::resolveDataDirArgument({}).present);
    const DataDirResult result = core::resolveDataDirArgument(
        {QStringLiteral("--data-dir"), QStringLiteral("/proc/hvx-test-xyz")});
    EXPECT_FALSE(result.present);
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_TRUE(result.folder.isEmpty());
}

TEST(DataDirArgument, ExistingFolderIsUsedAndKeepsItsContent)
{
    QTemporaryDir scratch(qEnvironmentVariable("HVX_TEST_TMP", QDir::tempPath())
                          + QStringLiteral("/datadir-XXXXXX"));
    ASSERT_TRUE(scratch.isValid());
    QFile existing(scratch.filePath(QStringLiteral("arena.db")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();

    const DataDirResult result = core::resolveDataDirArgument(
        {QStringLiteral("halvorix"), QStringLiteral("--data-dir"), scratch.path()});

    EXPECT_TRUE(result.error.isEmpty()) << qPrintable(result.error);
    EXPECT_EQ(result.folder, QDir::cleanPath(scratch.path()));
    EXPECT_EQ(entriesUnder(scratch.path()), QStringList{QStringLiteral("arena.db")});
}

} // namespace
