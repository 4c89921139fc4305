#include "engine/analysis/WfhxReader.h"

#include <QDataStream>
#include <QFile>

using namespace WfhxFormat;

namespace {
const QString kPastEnd = QStringLiteral("Corrupt WFHX: level data extends past end of file");
}

bool WfhxReader::fail(const QString &message, WaveformData &data)
{
    m_error = message;
    data = WaveformData{};
    return false;
}

bool WfhxReader::read(const QString &path, WaveformData &data)
{
    m_error.clear();
    data = WaveformData{};

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot open file for reading: %1").arg(file.errorString()), data);
    m_fileSize = file.size();

    QDataStream stream(&file);
    stream.setByteOrder(QDataStream::LittleEndian);
    stream.setFloatingPointPrecision(QDataStream::SinglePrecision);

    FileHeader header;
    if (!parseHeader(stream, header)) {
        data = WaveformData{};
        return false;
    }
    data.channels = static_cast<std::uint8_t>(header.channels);
    data.sampleRate = static_cast<std::uint32_t>(header.sampleRate);
    data.totalSamples = static_cast<std::uint64_t>(header.totalSamples);
    data.duration = header.sampleRate == 0 ? 0.0
                                           : static_cast<double>(data.totalSamples) / static_cast<double>(data.sampleRate);

    QList<LevelEntry> entries;
    if (!parseLevelTable(stream, header.levelCount, entries)) {
        data = WaveformData{};
        return false;
    }
    // Every entry is checked before any block is read, so a corrupt table
    // costs no decoding. A negative offset would make the seek below fail and
    // the blocks come from wherever the stream stands.
    for (const LevelEntry &entry : entries) {
        if (entry.dataSize != static_cast<qint64>(BLOCK_BYTES) * static_cast<quint32>(entry.blockCount))
            return fail(QStringLiteral("Corrupt WFHX: level dataSize mismatch"), data);
        if (entry.dataOffset < 0 || entry.dataOffset > m_fileSize || entry.dataOffset + entry.dataSize > m_fileSize)
            return fail(kPastEnd, data);
    }

    data.levels.resize(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!file.seek(entries[i].dataOffset))
            return fail(kPastEnd, data);
        stream.resetStatus();
        if (!parseLevelData(stream, entries[i], data.levels[i])) {
            data = WaveformData{};
            return false;
        }
    }

    if (header.metadataOffset > 0 && header.metadataOffset < m_fileSize
        && file.seek(header.metadataOffset)) {
        stream.resetStatus();
        parseMetadata(stream, data); // a malformed section does not fail the read
    }
    return true;
}

bool WfhxReader::parseHeader(QDataStream &stream, FileHeader &header)
{
    char magic[4];
    if (stream.readRawData(magic, 4) != 4 || !std::equal(magic, magic + 4, MAGIC.begin())) {
        m_error = QStringLiteral("Invalid file format: bad magic number");
        return false;
    }
    qint16 version = 0;
    stream >> version;
    if (stream.status() != QDataStream::Ok) {
        m_error = QStringLiteral("Truncated WFHX header");
        return false;
    }
    if (version != VERSION) {
        m_error = QStringLiteral("Unsupported file version: %1").arg(version);
        return false;
    }
    header.version = version;
    qint8 channels = 0;
    quint8 levelCount = 0;
    qint32 sampleRate = 0;
    qint64 totalSamples = 0;
    qint32 baseBlockSize = 0, tableOffset = 0, dataOffset = 0, metadataOffset = 0;
    qint32 reserved[3] = {0, 0, 0};
    stream >> channels >> levelCount >> sampleRate >> totalSamples >> baseBlockSize >> tableOffset >> dataOffset
        >> metadataOffset >> reserved[0] >> reserved[1] >> reserved[2];
    if (stream.status() != QDataStream::Ok) {
        m_error = QStringLiteral("Truncated WFHX header");
        return false;
    }
    header.channels = channels;
    header.levelCount = levelCount;
    header.sampleRate = sampleRate;
    header.totalSamples = totalSamples;
    header.baseBlockSize = baseBlockSize;
    header.levelTableOffset = tableOffset;
    header.dataOffset = dataOffset;
    header.metadataOffset = metadataOffset;
    header.reserved = {reserved[0], reserved[1], reserved[2]};
    return true;
}

bool WfhxReader::parseLevelTable(QDataStream &stream, int count, QList<LevelEntry> &entries)
{
    entries.clear();
    for (int i = 0; i < count; ++i) {
        LevelEntry entry;
        qint32 blockSize = 0, blockCount = 0;
        qint64 dataOffset = 0, dataSize = 0;
        stream >> blockSize >> blockCount >> dataOffset >> dataSize;
        if (stream.status() != QDataStream::Ok) {
            m_error = QStringLiteral("Truncated WFHX level table");
            return false;
        }
        entry.blockSize = blockSize;
        entry.blockCount = blockCount;
        entry.dataOffset = dataOffset;
        entry.dataSize = dataSize;
        entries.append(entry);
    }
    return true;
}

bool WfhxReader::parseLevelData(QDataStream &stream, const LevelEntry &entry, WaveformLevel &level)
{
    level.blockSize = entry.blockSize;
    level.blockCount = entry.blockCount;
    const quint32 count = static_cast<quint32>(entry.blockCount);
    QByteArray bytes(static_cast<qsizetype>(count) * BLOCK_BYTES, Qt::Uninitialized);
    if (stream.readRawData(bytes.data(), static_cast<int>(bytes.size())) != bytes.size()) {
        m_error = QStringLiteral("Truncated WFHX level data");
        return false;
    }
    level.blocks.resize(count);
    const auto *raw = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    for (quint32 i = 0; i < count; ++i) {
        const std::uint8_t *b = raw + static_cast<std::size_t>(i) * BLOCK_BYTES;
        level.blocks[i] = WaveformBlock{decodeSigned(b[0]),   decodeSigned(b[1]),   decodeUnsigned(b[2]),
                                        decodeUnsigned(b[3]), decodeUnsigned(b[4]), decodeUnsigned(b[5])};
    }
    return stream.status() == QDataStream::Ok;
}

bool WfhxReader::parseMetadata(QDataStream &stream, WaveformData &data)
{
    while (!stream.atEnd()) {
        qint32 tag = 0;
        stream >> tag;
        if (stream.status() != QDataStream::Ok)
            return false;
        if (tag == 0)
            return true;
        qint32 count = 0;
        stream >> count;
        if (stream.status() != QDataStream::Ok)
            return false;
        const qint64 left = m_fileSize - stream.device()->pos();
        if (count < 0 || count > left / 4)
            return false;
        QList<double> values;
        values.reserve(count);
        for (qint32 i = 0; i < count; ++i) {
            float value = 0.0f;
            stream >> value;
            values.append(value);
        }
        if (stream.status() != QDataStream::Ok)
            return false;
        if (tag == 1)
            data.metadataValues1 = values;
        else if (tag == 2)
            data.metadataValues2 = values;
    }
    return true;
}
