#pragma once

#include "engine/gpu/GpuTypes.h"
#include "modules/video/runtime/GpuHeadroom.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include <functional>
#include <optional>

// How close the graphics adapter is to its limit, for the settings GPU card,
// the status bar, the video-start warning and the graphics failure report;
// also which adapter was chosen and why.
//
// The grading itself is the headroom grader's (load from the GPU load meter,
// memory from the platform); the monitor publishes its level, reason, busy
// percentage and load rows once a second and after every level change.
class GpuHealth : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int level READ level NOTIFY changed)
    Q_PROPERTY(QString reason READ reason NOTIFY changed)
    Q_PROPERTY(int busyPercent READ busyPercent NOTIFY changed)
    Q_PROPERTY(bool memoryKnown READ memoryKnown NOTIFY changed)
    Q_PROPERTY(int memoryUsedMb READ memoryUsedMb NOTIFY changed)
    Q_PROPERTY(int memoryBudgetMb READ memoryBudgetMb NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool adapterKnown READ adapterKnown CONSTANT)
    Q_PROPERTY(QString adapterName READ adapterName CONSTANT)
    Q_PROPERTY(bool integrated READ integrated CONSTANT)
    Q_PROPERTY(QString driverVersion READ driverVersion CONSTANT)
    Q_PROPERTY(QString selectionSource READ selectionSource CONSTANT)

public:
    enum Level { Ok = 0, Tight = 1, Critical = 2 };
    Q_ENUM(Level)

    // What the graphics failure report records about the adapter's strain.
    struct Snapshot
    {
        QString level;                     // "ok", "tight" or "critical"
        QString reason;
        int busyPercent = 0;
        std::optional<int> memoryUsedMb;   // both present only when the budget is known
        std::optional<int> memoryBudgetMb;
        QStringList topSources;            // "name: 1.5 ms @ 60", at most five
    };

    explicit GpuHealth(std::optional<gpu::GpuSelection> selection, QObject *parent = nullptr);
    ~GpuHealth() override;

    // The first monitor constructed that is still alive, or null.
    static GpuHealth *instance();

    int level() const { return m_level; }
    QString reason() const { return m_reason; }
    int busyPercent() const { return m_busyPercent; }
    bool memoryKnown() const { return m_memoryBudgetMb > 0; }
    int memoryUsedMb() const { return m_memoryUsedMb; }
    int memoryBudgetMb() const { return m_memoryBudgetMb; }
    QVariantList rows() const { return m_rows; }

    bool adapterKnown() const { return m_selection.has_value(); }
    QString adapterName() const;
    bool integrated() const;
    QString driverVersion() const;
    QString selectionSource() const;

    Snapshot snapshot() const;

    // The source's display name from the resolver, else the id itself.
    QString displayName(const QString &sourceId) const;

    // The reason with the first load row's source id replaced by its
    // display name.
    QString displayReason(const QString &reason) const;

    // Turns a source key of the load rows into a display name (a canvas's
    // name for its id).
    void setNameResolver(std::function<QString(const QString &)> resolver);

    video::GpuHeadroom &headroom() { return m_headroom; }

    // Where level changes and strained video starts are recorded (the crash
    // reporter's breadcrumbs by default), and the monotonic milliseconds of
    // the warning throttle.
    void setBreadcrumbSink(std::function<void(const QString &level, const QString &message)> sink);
    void setClock(std::function<qint64()> clock);

public slots:
    void refresh();
    // Warns when video starts while the adapter is strained.
    void noteVideoStarting();

signals:
    void changed();
    void rowsChanged();
    void videoStartWarning(const QString &message);

private:
    void onLevelChanged(video::HeadroomLevel level, const QString &reason);

    std::optional<gpu::GpuSelection> m_selection;
    video::GpuHeadroom m_headroom;
    QTimer m_timer;
    std::function<void(const QString &, const QString &)> m_breadcrumbSink;
    std::function<qint64()> m_clock;
    std::function<QString(const QString &)> m_nameResolver;
    int m_level = Ok;
    QString m_reason;
    int m_busyPercent = 0;
    int m_memoryUsedMb = 0;
    int m_memoryBudgetMb = 0;
    QVariantList m_rows;
    qint64 m_lastWarningMs = 0;
    bool m_warned = false;
};
