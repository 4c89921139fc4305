#pragma once

#include "engine/analysis/WfhxFormat.h"

#include <QList>
#include <QString>

class QDataStream;

// Writes one waveform file; the file at the path is replaced only once the
// new one is complete. Keeps only the text of its last error.
class WfhxWriter
{
public:
    bool write(const QString &path, const WfhxFormat::WaveformData &data);
    QString errorString() const { return m_error; }

private:
    bool writeHeader(QDataStream &stream, const WfhxFormat::WaveformData &data);
    bool writeLevelTable(QDataStream &stream, const WfhxFormat::WaveformData &data,
                         QList<WfhxFormat::LevelEntry> &entries);
    bool writeLevelData(QDataStream &stream, const WfhxFormat::WaveformLevel &level);
    bool writeMetadata(QDataStream &stream, const WfhxFormat::WaveformData &data);

    QString m_error;
};
