#include "engine/analysis/WaveformPyramid.h"
#include "engine/analysis/WfhxReader.h"
#include "engine/analysis/WfhxWriter.h"
#include "tests/engine/codec/support/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace WfhxFormat;

namespace {

constexpr std::array<std::int32_t, 5> kLevels{256, 1024, 4096, 16384, 65536};

QString qpath(const std::string &path)
{
    return QString::fromStdString(path);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

template <typename T>
T at(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<T>(bytes.constData() + offset);
}

template <typename T>
void put(QByteArray &bytes, int offset, T value)
{
    qToLittleEndian<T>(value, bytes.data() + offset);
}

WaveformBlock block(float min, float max, float rms, float low = 0, float mid = 0, float high = 0)
{
    return WaveformBlock{min, max, rms, low, mid, high};
}

WaveformData twoLevelWaveform()
{
    WaveformData data;
    data.channels = 2;
    data.sampleRate = 48000;
    data.totalSamples = 48000 * 3;
    WaveformLevel finest;
    finest.blockSize = 256;
    finest.blocks = {block(-0.5f, 0.5f, 0.25f, 0.1f, 0.2f, 0.3f), block(-1.0f, 1.0f, 1.0f, 0.4f, 0.5f, 0.6f)};
    finest.blockCount = 2;
    WaveformLevel coarse;
    coarse.blockSize = 1024;
    coarse.blocks = {block(-1.0f, 1.0f, 0.75f)};
    coarse.blockCount = 1;
    data.levels = {finest, coarse};
    return data;
}

class WfhxFileTest : public ::testing::Test
{
protected:
    QString file(const char *name) const { return qpath(m_folder.file(name)); }

    fixtures::TempFolder m_folder;
};

TEST_F(WfhxFileTest, EmptyWaveformIsTheBareHeaderAndClosingTag)
{
    const QString path = file("empty.wfhx");
    WfhxWriter writer;
    ASSERT_TRUE(writer.write(path, WaveformData{})) << writer.errorString().toStdString();
    const QByteArray bytes = readAll(path);
    ASSERT_EQ(bytes.size(), 52);
    EXPECT_EQ(bytes.left(4), QByteArray("WFHX"));
    EXPECT_EQ(at<qint16>(bytes, 4), 3);
    EXPECT_EQ(static_cast<quint8>(bytes[7]), 0);
    EXPECT_EQ(at<qint32>(bytes, 20), 256);
    EXPECT_EQ(at<qint32>(bytes, 24), 48);
    EXPECT_EQ(at<qint32>(bytes, 28), 48);
    EXPECT_EQ(at<qint32>(bytes, 32), 0);
    EXPECT_EQ(at<qint32>(bytes, 48), 0);

    WaveformData data;
    WfhxReader reader;
    ASSERT_TRUE(reader.read(path, data)) << reader.errorString().toStdString();
    EXPECT_TRUE(data.levels.isEmpty());
    EXPECT_EQ(data.sampleRate, 44100u);
}

TEST_F(WfhxFileTest, RoundTripKeepsHeaderTableAndQuantisedBlocks)
{
    const QString path = file("two.wfhx");
    const WaveformData written = twoLevelWaveform();
    WfhxWriter writer;
    ASSERT_TRUE(writer.write(path, written));
    const QByteArray bytes = readAll(path);
    ASSERT_EQ(bytes.size(), 48 + 2 * 24 + 3 * 6 + 4);
    // Table: the second level starts where the first one's blocks end.
    EXPECT_EQ(at<qint64>(bytes, 48 + 8), 96);
    EXPECT_EQ(at<qint64>(bytes, 48 + 16), 12);
    EXPECT_EQ(at<qint64>(bytes, 72 + 8), 108);

    WaveformData read;
    WfhxReader reader;
    ASSERT_TRUE(reader.read(path, read)) << reader.errorString().toStdString();
    EXPECT_EQ(read.sampleRate, 48000u);
    EXPECT_EQ(read.totalSamples, 144000u);
    EXPECT_DOUBLE_EQ(read.duration, 3.0);
    ASSERT_EQ(read.levels.size(), 2);
    for (qsizetype l = 0; l < read.levels.size(); ++l) {
        const WaveformLevel &got = read.levels[l];
        const WaveformLevel &want = written.levels[l];
        EXPECT_EQ(got.blockSize, want.blockSize);
        ASSERT_EQ(got.blocks.size(), want.blocks.size());
        for (qsizetype b = 0; b < got.blocks.size(); ++b) {
            EXPECT_NEAR(got.blocks[b].min, want.blocks[b].min, 0.5 / 127 + 1e-6);
            EXPECT_NEAR(got.blocks[b].max, want.blocks[b].max, 0.5 / 127 + 1e-6);
            EXPECT_NEAR(got.blocks[b].rms, want.blocks[b].rms, 0.5 / 255 + 1e-6);
            EXPECT_NEAR(got.blocks[b].low, want.blocks[b].low, 0.5 / 255 + 1e-6);
            EXPECT_NEAR(got.blocks[b].mid, want.blocks[b].mid, 0.5 / 255 + 1e-6);
            EXPECT_NEAR(got.blocks[b].high, want.blocks[b].high, 0.5 / 255 + 1e-6);
        }
    }
}

TEST_F(WfhxFileTest, OutOfRangeValuesAreClampedIntoTheirBytes)
{
    const QString path = file("clamp.wfhx");
    WaveformData data;
    WaveformLevel level;
    level.blockSize = 256;
    level.blocks = {block(-1.5f, 0.0f, 1.2f, -0.3f, 0.5f, 2.0f)};
    level.blockCount = 1;
    data.levels = {level};
    ASSERT_TRUE(WfhxWriter().write(path, data));
    const QByteArray bytes = readAll(path);
    const int blockAt = 48 + 24;
    EXPECT_EQ(static_cast<quint8>(bytes[blockAt + 0]), 1);
    EXPECT_EQ(static_cast<quint8>(bytes[blockAt + 1]), 128);
    EXPECT_EQ(static_cast<quint8>(bytes[blockAt + 2]), 255);
    EXPECT_EQ(static_cast<quint8>(bytes[blockAt + 3]), 0);
    EXPECT_EQ(static_cast<quint8>(bytes[blockAt + 4]), 128);
    EXPECT_EQ(static_cast<quint8>(bytes[blockAt + 5]), 255);

    WaveformData read;
    ASSERT_TRUE(WfhxReader().read(path, read));
    EXPECT_FLOAT_EQ(read.levels[0].blocks[0].min, -1.0f);
    EXPECT_FLOAT_EQ(read.levels[0].blocks[0].max, 0.0f);
    EXPECT_FLOAT_EQ(read.levels[0].blocks[0].rms, 1.0f);
}

// One damaged copy of a good two-level file per row; each must be refused
// with its own message and leave the default waveform behind.
struct Damage
{
    const char *name;
    std::function<void(QByteArray &)> apply;
    const char *message;
};

TEST_F(WfhxFileTest, DamagedFilesAreRefusedWithTheirReason)
{
    const std::vector<Damage> damages = {
        {"wrong magic", [](QByteArray &b) { b[0] = 'X'; }, "Invalid file format: bad magic number"},
        {"three bytes", [](QByteArray &b) { b.truncate(3); }, "Invalid file format: bad magic number"},
        {"version 2", [](QByteArray &b) { put<qint16>(b, 4, 2); }, "Unsupported file version: 2"},
        {"cut after 30 bytes", [](QByteArray &b) { b.truncate(30); }, "Truncated WFHX header"},
        {"cut inside the table", [](QByteArray &b) { b.truncate(60); }, "Truncated WFHX level table"},
        {"size not six per block", [](QByteArray &b) { put<qint64>(b, 48 + 16, 13); },
         "Corrupt WFHX: level dataSize mismatch"},
        {"last level one byte past the end", [](QByteArray &b) { put<qint64>(b, 72 + 8, b.size() - 6 + 1); },
         "Corrupt WFHX: level data extends past end of file"},
        {"offset beyond the file", [](QByteArray &b) { put<qint64>(b, 48 + 8, b.size() + 100); },
         "Corrupt WFHX: level data extends past end of file"},
        // A negative offset passes a check of the end alone; the seek then
        // fails and the blocks would come from wherever the stream stands.
        {"negative offset", [](QByteArray &b) { put<qint64>(b, 48 + 8, -6); },
         "Corrupt WFHX: level data extends past end of file"},
    };
    const QString good = file("good.wfhx");
    ASSERT_TRUE(WfhxWriter().write(good, twoLevelWaveform()));
    const QByteArray original = readAll(good);
    for (const Damage &damage : damages) {
        SCOPED_TRACE(damage.name);
        QByteArray bytes = original;
        damage.apply(bytes);
        const QString path = file("damaged.wfhx");
        writeAll(path, bytes);
        WaveformData data = twoLevelWaveform();
        WfhxReader reader;
        EXPECT_FALSE(reader.read(path, data));
        EXPECT_EQ(reader.errorString().toStdString(), damage.message);
        EXPECT_TRUE(data.levels.isEmpty());
        EXPECT_EQ(data.sampleRate, 44100u);
        EXPECT_EQ(data.channels, 2);
    }
}

TEST_F(WfhxFileTest, MissingFileNamesTheDeviceError)
{
    WfhxReader reader;
    WaveformData data;
    EXPECT_FALSE(reader.read(file("absent.wfhx"), data));
    EXPECT_TRUE(reader.errorString().startsWith(QStringLiteral("Cannot open file for reading: ")));
}

TEST_F(WfhxFileTest, MetadataIsReadOnlyWhenTheHeaderPointsAtIt)
{
    const QString path = file("meta.wfhx");
    WaveformData data = twoLevelWaveform();
    data.metadataValues1 = {1.5, -2.0};
    data.metadataValues2 = {0.25};
    ASSERT_TRUE(WfhxWriter().write(path, data));

    WaveformData read;
    ASSERT_TRUE(WfhxReader().read(path, read));
    EXPECT_TRUE(read.metadataValues1.isEmpty());
    EXPECT_TRUE(read.metadataValues2.isEmpty());

    QByteArray bytes = readAll(path);
    put<qint32>(bytes, 32, 48 + 2 * 24 + 3 * 6);
    writeAll(path, bytes);
    ASSERT_TRUE(WfhxReader().read(path, read));
    EXPECT_EQ(read.metadataValues1, (QList<double>{1.5, -2.0}));
    EXPECT_EQ(read.metadataValues2, (QList<double>{0.25}));

    // A count larger than the rest of the file ends the section, not the read.
    put<qint32>(bytes, 48 + 2 * 24 + 3 * 6 + 4, 1000);
    writeAll(path, bytes);
    ASSERT_TRUE(WfhxReader().read(path, read));
    EXPECT_TRUE(read.metadataValues1.isEmpty());
    EXPECT_EQ(read.levels.size(), 2);
}

TEST_F(WfhxFileTest, FailedWriteLeavesTheOldFile)
{
    const std::string folder = m_folder.file("locked");
    ASSERT_TRUE(QDir().mkpath(qpath(folder)));
    const QString path = qpath(folder + "/kept.wfhx");
    ASSERT_TRUE(WfhxWriter().write(path, twoLevelWaveform()));
    const QByteArray before = readAll(path);

    QFile::setPermissions(qpath(folder), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QFile probe(qpath(folder + "/probe"));
    if (probe.open(QIODevice::WriteOnly)) {
        probe.close();
        probe.remove();
        QFile::setPermissions(qpath(folder), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        GTEST_SKIP() << "folder permissions are not enforced for this user";
    }
    WfhxWriter writer;
    EXPECT_FALSE(writer.write(path, WaveformData{}));
    EXPECT_TRUE(writer.errorString().startsWith(QStringLiteral("Cannot open file for writing: ")));
    QFile::setPermissions(qpath(folder), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(readAll(path), before);
}

TEST_F(WfhxFileTest, WriteIntoAMissingFolderFailsWithItsReason)
{
    WfhxWriter writer;
    EXPECT_FALSE(writer.write(file("no/such/folder/x.wfhx"), twoLevelWaveform()));
    EXPECT_TRUE(writer.errorString().startsWith(QStringLiteral("Cannot open file for writing: ")));
}

TEST(WaveformPyramid, LevelCountsFollowGroupsOfFour)
{
    struct Row
    {
        int finest;
        std::vector<int> counts;
    };
    for (const Row &row : {Row{10, {3, 1, 1, 1}}, Row{0, {0, 0, 0, 0}}, Row{1, {1, 1, 1, 1}}, Row{64, {16, 4, 1, 1}},
                           Row{257, {65, 17, 5, 2}}}) {
        SCOPED_TRACE(row.finest);
        WaveformData data;
        WaveformLevel finest;
        finest.blockSize = 256;
        finest.blocks.resize(row.finest);
        finest.blockCount = row.finest;
        data.levels = {finest};
        buildPyramidLevels(data, kLevels);
        ASSERT_EQ(data.levels.size(), 5);
        for (int i = 1; i < 5; ++i) {
            EXPECT_EQ(data.levels[i].blockSize, kLevels[i]);
            EXPECT_EQ(data.levels[i].blocks.size(), row.counts[i - 1]);
            EXPECT_EQ(data.levels[i].blockCount, row.counts[i - 1]);
        }
    }
}

TEST(WaveformPyramid, MergesExtremesAndEnergies)
{
    WaveformData data;
    WaveformLevel finest;
    finest.blockSize = 256;
    finest.blocks = {block(-0.2f, 0.1f, 0.6f, 0.6f, 0.8f, 0.0f), block(-0.7f, 0.3f, 0.8f, 0.8f, 0.6f, 0.0f),
                     block(0.0f, 0.9f, 0.0f), block(-0.1f, 0.2f, 0.0f),
                     // the leftover group of one keeps its own values
                     block(-0.4f, 0.4f, 0.3f, 0.2f, 0.1f, 0.05f)};
    finest.blockCount = 5;
    data.levels = {finest};
    buildPyramidLevels(data, kLevels);
    const WaveformBlock &merged = data.levels[1].blocks[0];
    EXPECT_FLOAT_EQ(merged.min, -0.7f);
    EXPECT_FLOAT_EQ(merged.max, 0.9f);
    EXPECT_NEAR(merged.rms, 0.5, 1e-6);
    EXPECT_NEAR(merged.low, 0.5, 1e-6);
    EXPECT_NEAR(merged.mid, 0.5, 1e-6);
    EXPECT_FLOAT_EQ(merged.high, 0.0f);
    const WaveformBlock &tail = data.levels[1].blocks[1];
    EXPECT_FLOAT_EQ(tail.min, -0.4f);
    EXPECT_NEAR(tail.rms, 0.3, 1e-6);
    EXPECT_NEAR(tail.high, 0.05, 1e-6);
}

TEST(WaveformPyramid, NothingHappensWithoutAFinestLevel)
{
    WaveformData data;
    buildPyramidLevels(data, kLevels);
    EXPECT_TRUE(data.levels.isEmpty());
}

} // namespace
