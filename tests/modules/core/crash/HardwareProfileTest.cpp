#include "modules/core/crash/HardwareProfile.h"
#include "modules/core/crash/HostFacts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr quint64 kGiB = quint64(1) << 30;
constexpr quint64 kMiB = quint64(1) << 20;

HardwareProfile fullProfile()
{
    HardwareProfile profile;
    profile.cpuModel = QStringLiteral("Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz");
    profile.cpuArch = QStringLiteral("x86_64");
    profile.physicalCores = 6;
    profile.logicalCores = 12;
    profile.ramGb = 16;
    profile.osName = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    profile.osKernel = QStringLiteral("6.1.0-18-amd64");
    profile.gpu.name = QStringLiteral("GeForce RTX 2060");
    profile.gpu.memoryBytes = 4 * kGiB + 512 * kMiB + 1;
    profile.gpu.integrated = false;
    profile.gpu.vendorId = 0x10de;
    profile.gpu.driverVersion = QStringLiteral("535.54");
    profile.gpu.selection = QStringLiteral("environment");
    profile.otherGpus = {QStringLiteral("UHD Graphics 630")};
    profile.displayModes = {QStringLiteral("3456x2234@120 x2"), QStringLiteral("1920x1080@60 x1")};
    profile.decodePaths = {{QStringLiteral("h264"), false, 1, QStringLiteral("native")}};
    return profile;
}

TEST(HardwareProfileAttributes, AFullProfileGivesEveryAttribute)
{
    const QVariantMap attributes = hardwareProfileAttributes(fullProfile());

    const QVariantMap expected{
        {QStringLiteral("cpu.arch"), QStringLiteral("x86_64")},
        {QStringLiteral("cpu.model"), QStringLiteral("Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz")},
        {QStringLiteral("cpu.cores.logical"), 12},
        {QStringLiteral("cpu.cores.physical"), 6},
        {QStringLiteral("ram.gb"), 16},
        {QStringLiteral("os.name"), QStringLiteral("Debian GNU/Linux 12 (bookworm)")},
        {QStringLiteral("os.kernel"), QStringLiteral("6.1.0-18-amd64")},
        {QStringLiteral("display.count"), 2},
        {QStringLiteral("display.modes"), QStringList{QStringLiteral("3456x2234@120 x2"), QStringLiteral("1920x1080@60 x1")}},
        {QStringLiteral("gpu.name"), QStringLiteral("GeForce RTX 2060")},
        {QStringLiteral("gpu.vendor"), QStringLiteral("0x10DE")},
        {QStringLiteral("gpu.driver"), QStringLiteral("535.54")},
        {QStringLiteral("gpu.vram_mb"), 4608},
        {QStringLiteral("gpu.integrated"), false},
        {QStringLiteral("gpu.selection"), QStringLiteral("environment")},
        {QStringLiteral("gpu.count"), 2},
        {QStringLiteral("gpu.others"), QStringList{QStringLiteral("UHD Graphics 630")}},
        {QStringLiteral("decode.h264"), QStringLiteral("native")},
        {QStringLiteral("gpu.decode_tier"), QStringLiteral("1")},
    };
    EXPECT_EQ(attributes.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(attributes.value(it.key()), it.value());
    }
    // The kinds matter to the client: booleans, lists and numbers stay so.
    EXPECT_EQ(attributes.value(QStringLiteral("gpu.integrated")).typeId(), QMetaType::Bool);
    EXPECT_EQ(attributes.value(QStringLiteral("display.modes")).typeId(), QMetaType::QStringList);
    EXPECT_EQ(attributes.value(QStringLiteral("gpu.others")).typeId(), QMetaType::QStringList);
    for (const char *key : {"cpu.cores.logical", "ram.gb", "display.count", "gpu.vram_mb", "gpu.count"})
        EXPECT_TRUE(attributes.value(QLatin1String(key)).canConvert<qint64>()) << key;
}

struct PartialCase
{
    const char *name;
    void (*edit)(HardwareProfile &);
    QStringList absent;
    int gpuCount;
};

TEST(HardwareProfileAttributes, UnreportedFactsAreLeftOut)
{
    const QStringList gpuKeys{QStringLiteral("gpu.name"), QStringLiteral("gpu.vendor"), QStringLiteral("gpu.driver"),
                              QStringLiteral("gpu.vram_mb"), QStringLiteral("gpu.integrated"),
                              QStringLiteral("gpu.selection")};
    const PartialCase cases[] = {
        {"noCpuModel", [](HardwareProfile &p) { p.cpuModel.clear(); }, {QStringLiteral("cpu.model")}, 2},
        {"noPhysicalCores", [](HardwareProfile &p) { p.physicalCores = 0; }, {QStringLiteral("cpu.cores.physical")}, 2},
        {"noDisplays", [](HardwareProfile &p) { p.displayModes.clear(); }, {QStringLiteral("display.modes")}, 2},
        {"noAdapter", [](HardwareProfile &p) { p.gpu = {}; }, gpuKeys, 1},
        {"noOthers", [](HardwareProfile &p) { p.otherGpus.clear(); }, {QStringLiteral("gpu.others")}, 1},
        {"noDecodePaths", [](HardwareProfile &p) { p.decodePaths.clear(); },
         {QStringLiteral("decode.h264"), QStringLiteral("gpu.decode_tier")}, 2},
    };
    for (const PartialCase &c : cases) {
        SCOPED_TRACE(c.name);
        HardwareProfile profile = fullProfile();
        c.edit(profile);
        const QVariantMap attributes = hardwareProfileAttributes(profile);
        for (const QString &key : c.absent)
            EXPECT_FALSE(attributes.contains(key)) << key.toStdString();
        EXPECT_EQ(attributes.size(), hardwareProfileAttributes(fullProfile()).size() - c.absent.size());
        EXPECT_EQ(attributes.value(QStringLiteral("gpu.count")).toInt(), c.gpuCount);
    }

    // A profile that knows only what every system reports.
    HardwareProfile bare;
    bare.cpuArch = QStringLiteral("arm64");
    bare.logicalCores = 4;
    const QVariantMap attributes = hardwareProfileAttributes(bare);
    EXPECT_EQ(attributes.keys(), (QStringList{QStringLiteral("cpu.arch"), QStringLiteral("cpu.cores.logical"),
                                              QStringLiteral("display.count"), QStringLiteral("gpu.count"),
                                              QStringLiteral("os.kernel"), QStringLiteral("os.name"),
                                              QStringLiteral("ram.gb")}));
    EXPECT_EQ(attributes.value(QStringLiteral("gpu.count")), QVariant(0));
    EXPECT_EQ(attributes.value(QStringLiteral("display.count")), QVariant(0));
    EXPECT_EQ(attributes.value(QStringLiteral("ram.gb")), QVariant(0));
}

TEST(CollectHostProfile, MemoryIsRoundedToTheNearestGibibyteHalvesUp)
{
    const struct
    {
        quint64 bytes;
        int gb;
    } cases[] = {
        {16 * kGiB, 16},
        {16 * kGiB + kGiB / 2, 17},
        {16 * kGiB + kGiB * 4 / 10, 16},
        {16 * kGiB + kGiB / 2 - 1, 16},
        {kGiB / 2, 1},
        {kGiB / 2 - 1, 0},
        {0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        HostFacts facts;
        facts.memoryBytes = c.bytes;
        EXPECT_EQ(collectHostProfile(facts).ramGb, c.gb);
    }
}

TEST(CollectHostProfile, TakesTheFactsAndLeavesTheAdapterToStartUp)
{
    HostFacts facts;
    facts.cpuModel = QStringLiteral("  AMD Ryzen 9 7950X 16-Core Processor \t\n");
    facts.cpuArch = QStringLiteral("x86_64");
    facts.physicalCores = 16;
    facts.logicalCores = 32;
    facts.osName = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    facts.osKernel = QStringLiteral("6.1.0-18-amd64");

    const HardwareProfile profile = collectHostProfile(facts);

    EXPECT_EQ(profile.cpuModel, QStringLiteral("AMD Ryzen 9 7950X 16-Core Processor"));
    EXPECT_EQ(profile.cpuArch, facts.cpuArch);
    EXPECT_EQ(profile.physicalCores, 16);
    EXPECT_EQ(profile.logicalCores, 32);
    EXPECT_EQ(profile.osName, facts.osName);
    EXPECT_EQ(profile.osKernel, facts.osKernel);
    EXPECT_TRUE(profile.gpu.name.isEmpty());
    EXPECT_TRUE(profile.otherGpus.isEmpty());
    EXPECT_TRUE(profile.decodePaths.isEmpty());
    EXPECT_TRUE(profile.displayModes.isEmpty());
}

struct DisplayCase
{
    QSize logical;
    qreal ratio;
    qreal hz;
    const char *text;
};

TEST(DisplayModeText, PhysicalPixelsRoundedRateAndShortRatio)
{
    const DisplayCase cases[] = {
        {{1728, 1117}, 2.0, 120.0, "3456x2234@120 x2"},
        {{1728, 1117}, 1.5, 120.0, "2592x1676@120 x1.5"}, // 1675.5 rounds away from zero
        {{1920, 1080}, 1.0, 59.94, "1920x1080@60 x1"},
        {{1920, 1080}, 1.0, 59.5, "1920x1080@60 x1"},
        {{1920, 1080}, 1.0, 0.0, "1920x1080@0 x1"},
        {{1280, 720}, 1.25, 60.0, "1600x900@60 x1.25"},
        {{1000, 600}, 4.0 / 3.0, 29.97, "1333x800@30 x1.33"},
    };
    for (const DisplayCase &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(displayModeText({c.logical, c.ratio, c.hz}), QString::fromLatin1(c.text));
    }
}

TEST(CollectHostProfile, ThePrimaryScreenComesFirstThenTheOthersInOrder)
{
    const HostScreen a{{800, 600}, 1.0, 60.0};
    const HostScreen b{{1024, 768}, 1.0, 60.0};
    const HostScreen c{{1280, 1024}, 1.0, 75.0};
    const struct
    {
        int primary;
        QStringList modes;
    } cases[] = {
        {1, {QStringLiteral("1024x768@60 x1"), QStringLiteral("800x600@60 x1"), QStringLiteral("1280x1024@75 x1")}},
        {2, {QStringLiteral("1280x1024@75 x1"), QStringLiteral("800x600@60 x1"), QStringLiteral("1024x768@60 x1")}},
        {0, {QStringLiteral("800x600@60 x1"), QStringLiteral("1024x768@60 x1"), QStringLiteral("1280x1024@75 x1")}},
        {-1, {QStringLiteral("800x600@60 x1"), QStringLiteral("1024x768@60 x1"), QStringLiteral("1280x1024@75 x1")}},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.primary);
        HostFacts facts;
        facts.screens = {a, b, c};
        facts.primaryScreen = testCase.primary;
        EXPECT_EQ(collectHostProfile(facts).displayModes, testCase.modes);
    }
}

TEST(HardwareProfileFingerprint, HashesTheVersionThenEachAttributeInKeyOrder)
{
    QVariantMap attributes;
    attributes.insert(QStringLiteral("ram.gb"), 16);
    attributes.insert(QStringLiteral("display.modes"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
    attributes.insert(QStringLiteral("gpu.integrated"), true);

    const QString fingerprint = hardwareProfileFingerprint(attributes, QStringLiteral("1.0.0"));

    const QByteArray fed = "1.0.0\ndisplay.modes=a|b\ngpu.integrated=true\nram.gb=16";
    EXPECT_EQ(fingerprint,
              QString::fromLatin1(QCryptographicHash::hash(fed, QCryptographicHash::Sha256).toHex().left(16)));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(fingerprint).hasMatch());
    EXPECT_EQ(hardwareProfileFingerprint(attributes, QStringLiteral("1.0.0")), fingerprint);

    QVariantMap changedValue = attributes;
    changedValue.insert(QStringLiteral("ram.gb"), 32);
    QVariantMap addedKey = attributes;
    addedKey.insert(QStringLiteral("cpu.model"), QStringLiteral("x"));
    QVariantMap removedKey = attributes;
    removedKey.remove(QStringLiteral("gpu.integrated"));
    QVariantMap reordered = attributes;
    reordered.insert(QStringLiteral("display.modes"), QStringList{QStringLiteral("b"), QStringLiteral("a")});
    for (const QVariantMap &other : {changedValue, addedKey, removedKey, reordered})
        EXPECT_NE(hardwareProfileFingerprint(other, QStringLiteral("1.0.0")), fingerprint);
    EXPECT_NE(hardwareProfileFingerprint(attributes, QStringLiteral("1.0.1")), fingerprint);
}

TEST(HostFacts, CpuModelIsTheFirstModelNameInCpuInfo)
{
    const struct
    {
        const char *name;
        QByteArray cpuInfo;
        QString model;
    } cases[] = {
        {"x86",
         "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel\t\t: 158\n"
         "model name\t: Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz\nflags\t\t: fpu\n\n"
         "processor\t: 1\nmodel name\t: Other\n",
         QStringLiteral("Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz")},
        {"arm64WithoutModel", "processor\t: 0\nBogoMIPS\t: 48.00\nCPU implementer\t: 0x41\n", QString()},
        {"emptyModel", "model name\t:\n", QString()},
        {"utf8", "model name\t: Proc\xc3\xa9ssor 9000  \n", QStringLiteral("Proc\u00e9ssor 9000")},
        {"empty", "", QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cpuModelFromCpuInfo(c.cpuInfo), c.model);
    }
}

void writeText(const QString &path, const QByteArray &text)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST(HostFacts, PhysicalCoresAreDistinctPackageAndCorePairs)
{
    const QTemporaryDir root(QDir(qEnvironmentVariable("HVX_TEST_TMP")).filePath(QStringLiteral("cpu-XXXXXX")));
    ASSERT_TRUE(root.isValid());
    const QDir cpu(root.filePath(QStringLiteral("cpu")));

    // Two packages of two cores with two threads each.
    for (int n = 0; n < 8; ++n) {
        const QString topology = cpu.filePath(QStringLiteral("cpu%1/topology/").arg(n));
        writeText(topology + QStringLiteral("physical_package_id"), QByteArray::number(n / 4) + '\n');
        writeText(topology + QStringLiteral("core_id"), QByteArray::number(n % 2) + '\n');
    }
    // An offline processor and the folders that are not processors.
    ASSERT_TRUE(QDir().mkpath(cpu.filePath(QStringLiteral("cpu8"))));
    writeText(cpu.filePath(QStringLiteral("cpufreq/topology/core_id")), "7\n");
    writeText(cpu.filePath(QStringLiteral("cpuidle/topology/core_id")), "8\n");

    EXPECT_EQ(physicalCoresFromSysfs(cpu.path()), 4);

    // Without package ids, the core ids alone count.
    const QDir single(root.filePath(QStringLiteral("single")));
    for (int n = 0; n < 4; ++n)
        writeText(single.filePath(QStringLiteral("cpu%1/topology/core_id").arg(n)), QByteArray::number(n / 2));
    EXPECT_EQ(physicalCoresFromSysfs(single.path()), 2);

    EXPECT_EQ(physicalCoresFromSysfs(root.filePath(QStringLiteral("missing"))), 0);
}

TEST(HostFacts, MemoryFromPagesAndPageSize)
{
    EXPECT_EQ(memoryBytesFromPages(4194304, 4096), 16 * kGiB);
    EXPECT_EQ(memoryBytesFromPages(-1, 4096), 0u);
    EXPECT_EQ(memoryBytesFromPages(4194304, -1), 0u);
    EXPECT_EQ(memoryBytesFromPages(0, 4096), 0u);
}

} // namespace
