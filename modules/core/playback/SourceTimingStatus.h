#pragma once

#include "modules/core/playback/SourceTiming.h"

#include <QObject>
#include <QString>

namespace engine {

// The current timing of one source, kept up to date by a timing feed and
// read by a playback clock. Owner's thread only.
class SourceTimingStatus : public QObject
{
    Q_OBJECT

public:
    explicit SourceTimingStatus(QString sourceId, QObject *parent = nullptr);

    const QString &sourceId() const { return m_sourceId; }
    const SourceTiming &timing() const { return m_timing; }
    // Signals only when something changed; `ended` once the state turns 3.
    void update(const SourceTiming &timing);

signals:
    void timingChanged();
    void ended();

private:
    const QString m_sourceId;
    SourceTiming m_timing;
};

} // namespace engine
