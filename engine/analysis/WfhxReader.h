#pragma once

#include "engine/analysis/WfhxFormat.h"

#include <QList>
#include <QString>

class QDataStream;

// Reads one waveform file. Keeps only the text of its last error, so each
// thread uses its own instance.
class WfhxReader
{
public:
    // On false `data` holds a default waveform and errorString() says why.
    bool read(const QString &path, WfhxFormat::WaveformData &data);
    QString errorString() const { return m_error; }

private:
    bool parseHeader(QDataStream &stream, WfhxFormat::FileHeader &header);
    bool parseLevelTable(QDataStream &stream, int count, QList<WfhxFormat::LevelEntry> &entries);
    bool parseLevelData(QDataStream &stream, const WfhxFormat::LevelEntry &entry, WfhxFormat::WaveformLevel &level);
    bool parseMetadata(QDataStream &stream, WfhxFormat::WaveformData &data);
    bool fail(const QString &message, WfhxFormat::WaveformData &data);

    QString m_error;
    qint64 m_fileSize = 0;
};
