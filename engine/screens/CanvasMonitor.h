#pragma once

#include "engine/devices/Display.h"
#include "engine/devices/EventThread.h"
#include "engine/devices/Provider.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QScreen;

namespace devices {
class ScreenMonitor;
}

namespace engine {

// The attached displays as canvas output sees them: a label per screen, the
// screens an output may be assigned to, and stored display ids resolved to
// the screen (or display record) they name now. GUI thread.
class CanvasMonitor : public QObject {
    Q_OBJECT
public:
    struct Labelled {
        QString id;
        QString label;
        QSize size;
    };

    CanvasMonitor(devices::EventThread &thread, QObject *parent = nullptr);
    // `serialNumber` is a seam for tests; empty selects the screen's own.
    CanvasMonitor(std::unique_ptr<devices::Provider<devices::Display>> provider, QObject *parent,
                  std::function<QString(const QScreen *)> nativeKey,
                  std::function<QString(const QScreen *)> serialNumber = {});
    ~CanvasMonitor() override;

    void relabel();
    QList<Labelled> labelled() const { return m_labelled; }
    QList<Labelled> availableScreens() const;
    QScreen *resolveScreen(const QString &id, QPoint lastPos) const;
    std::optional<devices::Display> displayForId(const QString &id, QPoint lastPos) const;
    bool identify(const QString &id, const QString &label, QPoint lastPos) const;
    void refresh();
    devices::ScreenMonitor *screenMonitor() const { return m_monitor; }

signals:
    void screensChanged();

private:
    devices::ScreenMonitor *m_monitor = nullptr;
    QList<Labelled> m_labelled;
};

} // namespace engine
