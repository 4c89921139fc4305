#pragma once

#include <QList>
#include <QMetaType>

#include <array>
#include <cstdint>

// The precomputed waveform of one media file, as kept in a ".wfhx" file and
// drawn by the waveform items: a pyramid of levels, the finest with one block
// per 256 frames, each coarser one merging four blocks of the level below.
namespace WfhxFormat {

// The four bytes every waveform file starts with (no terminator).
inline constexpr std::array<char, 4> MAGIC{'W', 'F', 'H', 'X'};
inline constexpr std::int16_t VERSION = 3;
inline constexpr std::int32_t HEADER_SIZE = 48;
inline constexpr std::int32_t LEVEL_ENTRY_SIZE = 24;
inline constexpr std::int32_t BLOCK_BYTES = 6;
inline constexpr std::int32_t DEFAULT_BLOCK_SIZE = 256;

// Peak range and energies of the mono mix over one block.
struct WaveformBlock
{
    float min = 0.0f;
    float max = 0.0f;
    float rms = 0.0f;
    float low = 0.0f;
    float mid = 0.0f;
    float high = 0.0f;
};

struct WaveformLevel
{
    std::int32_t blockSize = 0; // frames per block at the data's sample rate
    std::int32_t blockCount = 0;
    QList<WaveformBlock> blocks;
};

// A plain value: copied and moved freely.
struct WaveformData
{
    std::uint8_t channels = 2;
    std::uint32_t sampleRate = 44100;
    std::uint64_t totalSamples = 0;
    double duration = 0.0;
    QList<WaveformLevel> levels; // finest first
    QList<double> metadataValues1;
    QList<double> metadataValues2;
};

struct FileHeader
{
    std::array<char, 4> magic = MAGIC;
    std::int16_t version = VERSION;
    std::int8_t channels = 2;
    std::uint8_t levelCount = 0;
    std::int32_t sampleRate = 44100;
    std::int64_t totalSamples = 0;
    std::int32_t baseBlockSize = DEFAULT_BLOCK_SIZE;
    std::int32_t levelTableOffset = HEADER_SIZE;
    std::int32_t dataOffset = 0;
    std::int32_t metadataOffset = 0;
    std::array<std::int32_t, 3> reserved{0, 0, 0};

    bool isValid() const { return magic == MAGIC && version < 4; }
};

struct LevelEntry
{
    std::int32_t blockSize = 0;
    std::int32_t blockCount = 0;
    std::int64_t dataOffset = 0;
    std::int64_t dataSize = 0;
};

// Byte forms of the block fields.
std::uint8_t encodeSigned(float value);
float decodeSigned(std::uint8_t byte);
std::uint8_t encodeUnsigned(float value);
float decodeUnsigned(std::uint8_t byte);

// Registers WaveformData with the meta-type system under its full name, so it
// travels through queued signals and futures. Safe to call more than once.
void registerMetaTypes();

} // namespace WfhxFormat

Q_DECLARE_METATYPE(WfhxFormat::WaveformData)
