#pragma once

#include "engine/devices/Display.h"
#include "engine/devices/Provider.h"
#include "engine/devices/Registry.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QScreen;

namespace devices {

// The current Qt screens, each paired where possible with the platform's
// record of the display behind it, and the way back from a stored hardware
// id (and the position the display last had) to a screen. GUI thread.
class ScreenMonitor : public QObject {
    Q_OBJECT
public:
    using ScreenFunction = std::function<QString(const QScreen *)>;

    struct Entry {
        QScreen *screen = nullptr;
        QString hardwareId;
        QString matchKey;
        std::optional<Display> display;
    };

    struct Seams {
        ScreenFunction nativeKey;
        ScreenFunction serialNumber;
    };

    // Empty functions select the platform's own answers.
    ScreenMonitor(std::unique_ptr<Provider<Display>> provider, QObject *parent,
                  ScreenFunction nativeKey = {}, ScreenFunction serialNumber = {});
    ScreenMonitor(std::unique_ptr<Provider<Display>> provider, QObject *parent, Seams seams);
    ~ScreenMonitor() override;

    void refresh();
    void scheduleRefresh();
    void watchScreen(QScreen *screen);

    QList<Entry> screens() const { return m_entries; }
    int indexForId(const QString &id, QPoint lastPos) const;
    QScreen *resolve(const QString &id, QPoint lastPos) const;
    std::optional<Display> displayFor(const QScreen *screen) const;
    std::optional<Display> displayForId(const QString &id, QPoint lastPos) const;
    Registry<Display> &registry() { return m_registry; }

signals:
    void screensChanged();

private:
    void dropScreen(QScreen *screen);

    Registry<Display> m_registry;
    ScreenFunction m_nativeKey;
    ScreenFunction m_serialNumber;
    QList<Entry> m_entries;
    QTimer m_refreshTimer;
};

} // namespace devices
