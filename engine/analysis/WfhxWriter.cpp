#include "engine/analysis/WfhxWriter.h"

#include <QDataStream>
#include <QSaveFile>

using namespace WfhxFormat;

bool WfhxWriter::write(const QString &path, const WaveformData &data)
{
    m_error.clear();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("Cannot open file for writing: %1").arg(file.errorString());
        return false;
    }
    QDataStream stream(&file);
    stream.setByteOrder(QDataStream::LittleEndian);
    stream.setFloatingPointPrecision(QDataStream::SinglePrecision);

    QList<LevelEntry> entries;
    bool ok = writeHeader(stream, data) && writeLevelTable(stream, data, entries);
    for (qsizetype i = 0; ok && i < data.levels.size(); ++i)
        ok = writeLevelData(stream, data.levels[i]);
    ok = ok && writeMetadata(stream, data);
    if (!ok) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        m_error = QStringLiteral("Failed to commit file: %1").arg(file.errorString());
        return false;
    }
    return true;
}

bool WfhxWriter::writeHeader(QDataStream &stream, const WaveformData &data)
{
    const auto levelCount = data.levels.size();
    stream.writeRawData(MAGIC.data(), static_cast<int>(MAGIC.size()));
    stream << VERSION << static_cast<qint8>(data.channels) << static_cast<quint8>(levelCount & 0xff)
           << static_cast<qint32>(data.sampleRate) << static_cast<qint64>(data.totalSamples)
           << static_cast<qint32>(data.levels.isEmpty() ? DEFAULT_BLOCK_SIZE : data.levels.first().blockSize)
           << static_cast<qint32>(HEADER_SIZE) << static_cast<qint32>(HEADER_SIZE + LEVEL_ENTRY_SIZE * levelCount)
           << static_cast<qint32>(0) << qint32(0) << qint32(0) << qint32(0);
    return stream.status() == QDataStream::Ok;
}

bool WfhxWriter::writeLevelTable(QDataStream &stream, const WaveformData &data, QList<LevelEntry> &entries)
{
    entries.clear();
    qint64 offset = HEADER_SIZE + static_cast<qint64>(LEVEL_ENTRY_SIZE) * data.levels.size();
    for (const WaveformLevel &level : data.levels) {
        LevelEntry entry;
        entry.blockSize = level.blockSize;
        entry.blockCount = static_cast<std::int32_t>(level.blocks.size());
        entry.dataOffset = offset;
        entry.dataSize = static_cast<qint64>(BLOCK_BYTES) * entry.blockCount;
        stream << qint32(entry.blockSize) << qint32(entry.blockCount) << qint64(entry.dataOffset)
               << qint64(entry.dataSize);
        offset += entry.dataSize;
        entries.append(entry);
    }
    return stream.status() == QDataStream::Ok;
}

bool WfhxWriter::writeLevelData(QDataStream &stream, const WaveformLevel &level)
{
    QByteArray bytes(level.blocks.size() * BLOCK_BYTES, Qt::Uninitialized);
    auto *out = reinterpret_cast<std::uint8_t *>(bytes.data());
    for (const WaveformBlock &block : level.blocks) {
        *out++ = encodeSigned(block.min);
        *out++ = encodeSigned(block.max);
        *out++ = encodeUnsigned(block.rms);
        *out++ = encodeUnsigned(block.low);
        *out++ = encodeUnsigned(block.mid);
        *out++ = encodeUnsigned(block.high);
    }
    if (stream.writeRawData(bytes.constData(), static_cast<int>(bytes.size())) != bytes.size())
        return false;
    return stream.status() == QDataStream::Ok;
}

bool WfhxWriter::writeMetadata(QDataStream &stream, const WaveformData &data)
{
    const auto record = [&stream](qint32 tag, const QList<double> &values) {
        if (values.isEmpty())
            return;
        stream << tag << static_cast<qint32>(values.size());
        for (double value : values)
            stream << static_cast<float>(value);
    };
    record(1, data.metadataValues1);
    record(2, data.metadataValues2);
    stream << qint32(0);
    return stream.status() == QDataStream::Ok;
}
