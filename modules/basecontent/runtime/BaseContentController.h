#pragma once

#include "modules/basecontent/runtime/BaseContentTypes.h"
#include "modules/core/usage/UsageProvider.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <utility>

class BaseContentShowCore;
class CanvasConfigManager;
class CanvasData;
namespace show {
class Show;
class ShowScheduler;
}

// The GUI half of base content: turns each canvas's idle settings into a
// snapshot for the show core, keeps the settings clean when a bus or media
// entry changes, answers where buses are used by canvases, and mirrors what
// the core reports on air. Live stream inputs join with the stream
// configuration; until then every stream reads as not running.
class BaseContentController : public QObject, public UsageProvider
{
    Q_OBJECT
    Q_INTERFACES(UsageProvider)
public:
    struct Deps
    {
        CanvasConfigManager *canvasConfig = nullptr;
        show::Show *show = nullptr;
        // Media entry id → local-file URL text; empty when unresolvable.
        std::function<QString(const QString &)> mediaUrl;
        std::function<qint64()> nowMs;
        show::ShowScheduler *scheduler = nullptr;
    };

    explicit BaseContentController(Deps deps, QObject *parent = nullptr);
    ~BaseContentController() override;

    // Null once the core is gone; it lives on the show thread once adopted.
    BaseContentShowCore *core() const { return m_core; }

    void post(const QString &canvasId);
    BaseStreamView viewOf(const QString &streamId) const;
    QHash<QString, int> holds() const;
    void releaseStream(const QString &streamId);
    void tick();
    void mediaChanged(const QString &mediaId);
    void dropBus(const QString &busId);
    void dropStream(const QString &streamId);

    QList<UsageRef> usesOf(const QString &kind, const QString &id) const override;

    QString activeContent(const QString &canvasId) const;
    bool isVisible(const QString &canvasId) const;

private:
    void watch(CanvasData *canvas);
    BaseCanvasSnapshot snapshotOf(const CanvasData &canvas) const;
    void usageChanged() const;

    Deps m_deps;
    QPointer<BaseContentShowCore> m_core;
    QHash<QString, std::pair<QString, bool>> m_mirror;
};
