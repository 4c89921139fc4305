#include "modules/core/crash/HardwareProfile.h"
#include "modules/core/logging/LogFilterProxyModel.h"
#include "modules/core/logging/SystemLine.h"
#include "tests/modules/core/logging/LogTestSupport.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QSysInfo>

#include <gtest/gtest.h>

namespace {

struct Row
{
    const char *level;
    const char *message;
    const char *module;
    const char *category;
    const char *context;
};

// Logged oldest first; the proxy shows them the other way round.
const Row kRows[] = {
    {"DEBUG", "boot", "core", "config", ""},
    {"INFO", "config loaded", "core", "config", "store"},
    {"WARNING", "slow disk", "av", "audio", "Decoder"},
    {"WARN", "old style warn", "perimeter", "", ""},
    {"CRITICAL", "device lost", "av", "video", "NDI"},
    {"FATAL", "out of memory", "core", "error", ""},
    {"ERROR", "raw error", "", "", ""},
    {"Notice", "custom", "show", "core", ""},
};

// The log model and its filter, wired the way start-up wires them.
class LogFilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        model = bench.makeModel();
        attach();
    }

    void attach()
    {
        proxy.setSourceModel(model.get());
        QObject::connect(model.get(), &QAbstractItemModel::rowsInserted, &proxy,
                         &LogFilterProxyModel::onSourceRowsInserted);
    }

    void log(const Row &row)
    {
        model->addLogEntry(QString::fromUtf8(row.level), QString::fromUtf8(row.message),
                           QString::fromUtf8(row.module), QString::fromUtf8(row.category),
                           QString::fromUtf8(row.context));
    }

    void logAll()
    {
        for (const Row &row : kRows)
            log(row);
    }

    QStringList shown() const
    {
        QStringList messages;
        for (int row = 0; row < proxy.rowCount(); ++row)
            messages << proxy.index(row, 0).data(LoggingModel::MessageRole).toString();
        return messages;
    }

    logtest::LogBench bench;
    std::unique_ptr<LoggingModel> model;
    LogFilterProxyModel proxy;
};

TEST_F(LogFilterTest, StartsEmptyAndShowsTheNewestRowFirst)
{
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(proxy.countText(), QStringLiteral("0 entries"));
    EXPECT_FALSE(proxy.filtered());
    EXPECT_EQ(proxy.levelOptions(),
              (QStringList{QStringLiteral("Debug"), QStringLiteral("Info"), QStringLiteral("Warning"),
                           QStringLiteral("Error")}));

    QSignalSpy countText(&proxy, &LogFilterProxyModel::countTextChanged);
    log(kRows[0]);
    EXPECT_EQ(proxy.countText(), QStringLiteral("1 entry"));
    EXPECT_EQ(countText.count(), 1);

    for (const Row &row : kRows)
        if (&row != &kRows[0])
            log(row);
    EXPECT_EQ(shown(), (QStringList{"custom", "raw error", "out of memory", "device lost", "old style warn",
                                    "slow disk", "config loaded", "boot"}));
    EXPECT_EQ(proxy.countText(), QStringLiteral("8 entries"));

    model->clear();
    EXPECT_EQ(proxy.rowCount(), 0);
    EXPECT_EQ(proxy.countText(), QStringLiteral("0 entries"));
}

struct FilterCase
{
    const char *name;
    QStringList level;
    QStringList module;
    QStringList category;
    QString context;
    QString text;
    QStringList shown; // newest first
};

void PrintTo(const FilterCase &c, std::ostream *out)
{
    *out << c.name;
}

class LogFilterCases : public LogFilterTest, public ::testing::WithParamInterface<FilterCase>
{
};

TEST_P(LogFilterCases, ShowsOnlyRowsThatPassEveryFilter)
{
    const FilterCase &c = GetParam();
    logAll();
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);

    proxy.setFilterLevel(c.level);
    proxy.setFilterModule(c.module);
    proxy.setFilterCategory(c.category);
    proxy.setFilterContext(c.context);
    proxy.setFilterText(c.text);

    EXPECT_EQ(shown(), c.shown);
    EXPECT_EQ(proxy.countText(), c.shown.size() == 1 ? QStringLiteral("1 entry")
                                                     : QStringLiteral("%1 entries").arg(c.shown.size()));
    EXPECT_TRUE(proxy.filtered());

    // A row logged now passes through the same filters, on top.
    log(kRows[4]);
    if (c.shown.contains(QStringLiteral("device lost")))
        EXPECT_EQ(shown().value(0), QStringLiteral("device lost"));
    else
        EXPECT_EQ(shown(), c.shown);
}

const QStringList kNone;

INSTANTIATE_TEST_SUITE_P(
    Filters, LogFilterCases,
    ::testing::Values(
        FilterCase{"ErrorLabelTakesEveryErrorWord", {"Error"}, {}, {}, {}, {},
                   {"raw error", "out of memory", "device lost"}},
        FilterCase{"LevelIgnoresCase", {"warning"}, {}, {}, {}, {}, {"old style warn", "slow disk"}},
        FilterCase{"RawLevelWordsToo", {"info", "DEBUG"}, {}, {}, {}, {}, {"config loaded", "boot"}},
        FilterCase{"UnknownLevelMatchesItself", {"NOTICE"}, {}, {}, {}, {}, {"custom"}},
        FilterCase{"Module", {}, {"av"}, {}, {}, {}, {"device lost", "slow disk"}},
        FilterCase{"ModuleIsCaseSensitive", {}, {"AV"}, {}, {}, {}, kNone},
        FilterCase{"SeveralModules", {}, {"av", "perimeter"}, {}, {}, {},
                   {"device lost", "old style warn", "slow disk"}},
        FilterCase{"Category", {}, {}, {"config"}, {}, {}, {"config loaded", "boot"}},
        FilterCase{"CategoryIsCaseSensitive", {}, {}, {"Config"}, {}, {}, kNone},
        FilterCase{"ContextSubstringIgnoresCase", {}, {}, {}, "dec", {}, {"slow disk"}},
        FilterCase{"TextFindsModuleNotCategory", {}, {}, {}, {}, "CORE",
                   {"out of memory", "config loaded", "boot"}},
        FilterCase{"TextFindsContext", {}, {}, {}, {}, "ndi", {"device lost"}},
        FilterCase{"TextFindsMessage", {}, {}, {}, {}, "Disk", {"slow disk"}},
        FilterCase{"TextSkipsCategoryLevelAndTime", {}, {}, {}, {}, "audio", kNone},
        FilterCase{"TextSkipsLevel", {}, {}, {}, {}, "fatal", kNone},
        FilterCase{"TextSkipsTimestamp", {}, {}, {}, {}, "18:02", kNone},
        FilterCase{"AllMustPass", {"Error"}, {"core"}, {}, {}, {}, {"out of memory"}},
        FilterCase{"AllMustPassToNone", {"Error"}, {"av"}, {"audio"}, {}, {}, kNone}),
    [](const ::testing::TestParamInfo<FilterCase> &info) { return std::string(info.param.name); });

TEST(LogFilterLevelLabel, MapsLevelWords)
{
    const struct { const char *raw; const char *label; } cases[] = {
        {"DEBUG", "Debug"},     {"debug", "Debug"},     {"Info", "Info"},       {"WARN", "Warning"},
        {"warn", "Warning"},    {"WARNING", "Warning"}, {"ERROR", "Error"},     {"critical", "Error"},
        {"FATAL", "Error"},     {"Notice", "Notice"},   {"", ""},               {"Trace", "Trace"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LogFilterProxyModel::levelLabel(QString::fromLatin1(c.raw)), QString::fromLatin1(c.label))
            << c.raw;
}

TEST_F(LogFilterTest, SettersSignalOnlyRealChanges)
{
    logAll();
    QSignalSpy moduleChanged(&proxy, &LogFilterProxyModel::filterModuleChanged);
    QSignalSpy filteredChanged(&proxy, &LogFilterProxyModel::filteredChanged);
    QSignalSpy countChanged(&proxy, &LogFilterProxyModel::countTextChanged);

    proxy.setFilterModule({QStringLiteral("av")});
    EXPECT_EQ(moduleChanged.count(), 1);
    EXPECT_EQ(filteredChanged.count(), 1);
    EXPECT_GE(countChanged.count(), 1);
    EXPECT_EQ(proxy.countText(), QStringLiteral("2 entries"));
    EXPECT_EQ(proxy.property("filtered").toBool(), true);

    moduleChanged.clear();
    filteredChanged.clear();
    countChanged.clear();
    proxy.setFilterModule({QStringLiteral("av")});
    EXPECT_EQ(moduleChanged.count(), 0);
    // Lists compare case-sensitively: this is a change, and another filter.
    proxy.setFilterModule({QStringLiteral("AV")});
    EXPECT_EQ(moduleChanged.count(), 1);
    EXPECT_EQ(filteredChanged.count(), 0);
    EXPECT_EQ(proxy.countText(), QStringLiteral("0 entries"));

    // Through the property system, as the page sets them.
    QSignalSpy textChanged(&proxy, &LogFilterProxyModel::filterTextChanged);
    ASSERT_TRUE(proxy.setProperty("filterText", QStringLiteral("x")));
    ASSERT_TRUE(proxy.setProperty("filterText", QStringLiteral("x")));
    EXPECT_EQ(textChanged.count(), 1);
}

TEST_F(LogFilterTest, ClearFiltersEmptiesOnlyWhatWasSet)
{
    logAll();
    proxy.setFilterLevel({QStringLiteral("Error")});
    proxy.setFilterContext(QStringLiteral("ndi"));
    ASSERT_EQ(shown(), QStringList{QStringLiteral("device lost")});

    QSignalSpy level(&proxy, &LogFilterProxyModel::filterLevelChanged);
    QSignalSpy module(&proxy, &LogFilterProxyModel::filterModuleChanged);
    QSignalSpy category(&proxy, &LogFilterProxyModel::filterCategoryChanged);
    QSignalSpy context(&proxy, &LogFilterProxyModel::filterContextChanged);
    QSignalSpy text(&proxy, &LogFilterProxyModel::filterTextChanged);
    QSignalSpy filtered(&proxy, &LogFilterProxyModel::filteredChanged);

    ASSERT_TRUE(QMetaObject::invokeMethod(&proxy, "clearFilters"));
    EXPECT_EQ(level.count(), 1);
    EXPECT_EQ(module.count(), 0);
    EXPECT_EQ(category.count(), 0);
    EXPECT_EQ(context.count(), 1);
    EXPECT_EQ(text.count(), 0);
    EXPECT_EQ(filtered.count(), 1);
    EXPECT_FALSE(proxy.filtered());
    EXPECT_EQ(proxy.rowCount(), 8);
    EXPECT_EQ(proxy.countText(), QStringLiteral("8 entries"));

    // With nothing set, nothing happens at all.
    QSignalSpy countText(&proxy, &LogFilterProxyModel::countTextChanged);
    QSignalSpy layout(&proxy, &QAbstractItemModel::layoutChanged);
    QSignalSpy removed(&proxy, &QAbstractItemModel::rowsRemoved);
    proxy.clearFilters();
    EXPECT_EQ(level.count(), 1);
    EXPECT_EQ(context.count(), 1);
    EXPECT_EQ(filtered.count(), 1);
    EXPECT_EQ(countText.count(), 0);
    EXPECT_EQ(layout.count(), 0);
    EXPECT_EQ(removed.count(), 0);
}

TEST_F(LogFilterTest, ChoicesCollectSeenModulesAndCategories)
{
    QSignalSpy modulesChanged(&proxy, &LogFilterProxyModel::availableModulesChanged);
    QSignalSpy categoriesChanged(&proxy, &LogFilterProxyModel::availableCategoriesChanged);

    const Row rows[] = {
        {"INFO", "a", "core", "config", ""},
        {"INFO", "b", "av", "", ""},
        {"INFO", "c", "Core", "Audio", ""},
        {"INFO", "d", "", "", "tag"},
    };
    for (const Row &row : rows)
        log(row);

    // Sorted case-sensitively, empties left out.
    EXPECT_EQ(proxy.availableModules(), (QStringList{"Core", "av", "core"}));
    EXPECT_EQ(proxy.availableCategories(), (QStringList{"Audio", "config"}));
    EXPECT_EQ(modulesChanged.count(), 3);
    EXPECT_EQ(categoriesChanged.count(), 2);

    // Nothing new, no signal.
    log(rows[0]);
    EXPECT_EQ(modulesChanged.count(), 3);
    EXPECT_EQ(categoriesChanged.count(), 2);

    // Clearing the log forgets them.
    model->clear();
    EXPECT_TRUE(proxy.availableModules().isEmpty());
    EXPECT_TRUE(proxy.availableCategories().isEmpty());
    EXPECT_EQ(modulesChanged.count(), 4);
    EXPECT_EQ(categoriesChanged.count(), 3);

    log(rows[1]);
    EXPECT_EQ(proxy.availableModules(), QStringList{"av"});
}

TEST_F(LogFilterTest, RowsFromBeforeTheSourceWasSetAreNotScanned)
{
    logAll();
    LogFilterProxyModel late;
    late.setSourceModel(model.get());
    QObject::connect(model.get(), &QAbstractItemModel::rowsInserted, &late,
                     &LogFilterProxyModel::onSourceRowsInserted);
    EXPECT_EQ(late.rowCount(), 8);
    EXPECT_TRUE(late.availableModules().isEmpty());

    log({"INFO", "later", "show", "stage", ""});
    EXPECT_EQ(late.availableModules(), QStringList{"show"});
    EXPECT_EQ(late.availableCategories(), QStringList{"stage"});

    // A new source starts the choices over; the old one no longer resets them.
    logtest::LogBench otherBench;
    auto other = otherBench.makeModel();
    QSignalSpy modulesChanged(&late, &LogFilterProxyModel::availableModulesChanged);
    late.setSourceModel(other.get());
    EXPECT_TRUE(late.availableModules().isEmpty());
    EXPECT_EQ(modulesChanged.count(), 1);
    QObject::connect(other.get(), &QAbstractItemModel::rowsInserted, &late,
                     &LogFilterProxyModel::onSourceRowsInserted);
    other->addLogEntry(QStringLiteral("INFO"), QStringLiteral("x"), QStringLiteral("av"), QString(), QString());
    model->clear();
    EXPECT_EQ(late.availableModules(), QStringList{"av"});

    late.setSourceModel(nullptr);
    EXPECT_EQ(late.rowCount(), 0);
    late.onSourceRowsInserted(QModelIndex(), 0, 0);
}

TEST_F(LogFilterTest, SupportTextHasTheShownRowsOldestFirst)
{
    logAll();
    proxy.setFilterModule({QStringLiteral("av"), QStringLiteral("perimeter")});
    log({"INFO", "no tag", "av", "audio", ""});

    EXPECT_EQ(proxy.supportText(QStringLiteral("HEADER")),
              QStringLiteral("HEADER\n"
                             "[18:02:11.042] [WARNING] [av.audio] [Decoder] slow disk\n"
                             "[18:02:11.042] [WARN] [perimeter.] old style warn\n"
                             "[18:02:11.042] [CRITICAL] [av.video] [NDI] device lost\n"
                             "[18:02:11.042] [INFO] [av.audio] no tag\n"));

    proxy.clearFilters();
    proxy.setFilterLevel({QStringLiteral("Error")});
    EXPECT_EQ(proxy.supportText(QStringLiteral("H")),
              QStringLiteral("H\n"
                             "[18:02:11.042] [CRITICAL] [av.video] [NDI] device lost\n"
                             "[18:02:11.042] [FATAL] [core.error] out of memory\n"
                             "[18:02:11.042] [ERROR] raw error\n"));
}

TEST_F(LogFilterTest, CopyForSupportPutsTheSystemLineAndRowsOnTheClipboard)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    ASSERT_NE(clipboard, nullptr);
    clipboard->clear();
    logAll();
    proxy.setFilterModule({QStringLiteral("av")});

    ASSERT_TRUE(QMetaObject::invokeMethod(&proxy, "copyForSupport"));

    const QString header = formatSystemLine(QCoreApplication::applicationVersion(), QSysInfo::prettyProductName(),
                                            collectHostProfile().cpuModel);
    ASSERT_TRUE(header.startsWith(QStringLiteral("Halvorix 1.0.0 \u00B7 ")));
    EXPECT_EQ(clipboard->text(QClipboard::Clipboard),
              header
                  + QStringLiteral("\n[18:02:11.042] [WARNING] [av.audio] [Decoder] slow disk\n"
                                   "[18:02:11.042] [CRITICAL] [av.video] [NDI] device lost\n"));
}

} // namespace
