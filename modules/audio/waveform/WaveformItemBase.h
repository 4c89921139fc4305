#pragma once

#include "engine/analysis/WfhxFormat.h"
#include "modules/audio/waveform/WaveformRenderCore.h"

#include <QColor>
#include <QFutureWatcher>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>

#include <memory>

class QSGGeometryNode;
class QSGTransformNode;

// What the whole-track strip and the scrolling view share: the file and its
// waveform loaded through the process-wide cache, silence detection, the
// volume the body is scaled by, cue markers, the eight colours and the paint
// nodes. The subclasses decide where the body and the playhead go.
class WaveformItemBase : public QQuickItem
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString filePath READ filePath WRITE setFilePath NOTIFY filePathChanged)
    Q_PROPERTY(double volumeLevel READ volumeLevel WRITE setVolumeLevel NOTIFY volumeLevelChanged)
    Q_PROPERTY(QVariantList cueMarkers READ cueMarkers WRITE setCueMarkers NOTIFY cueMarkersChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor bodyColor READ bodyColor WRITE setBodyColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor rmsCoreColor READ rmsCoreColor WRITE setRmsCoreColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor lowTintColor READ lowTintColor WRITE setLowTintColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor midTintColor READ midTintColor WRITE setMidTintColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor highTintColor READ highTintColor WRITE setHighTintColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor playheadColor READ playheadColor WRITE setPlayheadColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor cueLineColor READ cueLineColor WRITE setCueLineColor NOTIFY colorsChanged)

public:
    explicit WaveformItemBase(QQuickItem *parent = nullptr);
    ~WaveformItemBase() override;

    QString filePath() const { return m_filePath; }
    void setFilePath(const QString &path);
    double volumeLevel() const { return m_volumeLevel; }
    void setVolumeLevel(double db);
    QVariantList cueMarkers() const { return m_cueMarkers; }
    void setCueMarkers(const QVariantList &markers);

    QColor backgroundColor() const { return m_scheme.background; }
    void setBackgroundColor(const QColor &c) { setColour(m_scheme.background, c); }
    QColor bodyColor() const { return m_scheme.body; }
    void setBodyColor(const QColor &c) { setColour(m_scheme.body, c); }
    QColor rmsCoreColor() const { return m_scheme.rmsCore; }
    void setRmsCoreColor(const QColor &c) { setColour(m_scheme.rmsCore, c); }
    QColor lowTintColor() const { return m_scheme.lowTint; }
    void setLowTintColor(const QColor &c) { setColour(m_scheme.lowTint, c); }
    QColor midTintColor() const { return m_scheme.midTint; }
    void setMidTintColor(const QColor &c) { setColour(m_scheme.midTint, c); }
    QColor highTintColor() const { return m_scheme.highTint; }
    void setHighTintColor(const QColor &c) { setColour(m_scheme.highTint, c); }
    QColor playheadColor() const { return m_scheme.playhead; }
    void setPlayheadColor(const QColor &c) { setColour(m_scheme.playhead, c); }
    QColor cueLineColor() const { return m_scheme.cueLine; }
    void setCueLineColor(const QColor &c) { setColour(m_scheme.cueLine, c); }

    const WfhxFormat::WaveformData &waveform() const { return m_waveform; }
    bool isSilent() const { return m_silent; }

    // Nothing above 0.001 in the coarsest level; no levels is not silent.
    static bool detectSilence(const WfhxFormat::WaveformData &data);

signals:
    void filePathChanged();
    void volumeLevelChanged();
    void cueMarkersChanged();
    void colorsChanged();
    void durationChanged();

protected:
    // Cancels the pending load and starts over (or resets at once).
    void startLoad();
    // False makes a load reset instead of asking the cache.
    virtual bool mayLoad() const { return true; }
    virtual void loadFinished() {}
    void markBodyDirty();

    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    // The body, in content pixels, and the playhead, in item pixels; both
    // are empty when nothing is to be drawn.
    virtual QList<WaveformRenderCore::Vertex> buildBody() = 0;
    virtual QRectF playheadRect() const = 0;
    // x of a cue at `seconds`, in content pixels; NaN draws no cue lines.
    virtual double cueX(double seconds) const = 0;
    virtual double contentOffset() const { return 0.0; }

    QList<WaveformRenderCore::Vertex> silentLine(double width) const;

    WfhxFormat::WaveformData m_waveform;
    WaveformRenderCore::ColorScheme m_scheme;
    bool m_silent = false;
    bool m_bodyDirty = true;
    // The body as last built; the cue lines are appended to a copy at every paint.
    QList<WaveformRenderCore::Vertex> m_body;

private:
    void setColour(QColor &slot, const QColor &value);
    void takeResult(QFutureWatcher<WfhxFormat::WaveformData> *watcher);

    QString m_filePath;
    double m_volumeLevel = 0.0;
    QVariantList m_cueMarkers;
    std::unique_ptr<QFutureWatcher<WfhxFormat::WaveformData>> m_watcher;
};
