// Times one stored edit of a canvas with the save it causes: the canvas
// configuration writes every canvas, its legs and its idle content on each
// change. Counts the SQL statements of one save through SQLite's trace hook.
//
// Usage: hvx_bench_canvas_save <work folder>

#include "modules/core/config/ConfigManager.h"
#include "modules/core/persistence/ArenaSettings.h"
#include "modules/core/persistence/StoreDatabase.h"
#include "modules/core/persistence/Stores.h"
#include "modules/core/persistence/WalCheckpointer.h"
#include "modules/outputs/config/PhysicalOutputRegistry.h"
#include "modules/outputs/models/SurfaceOutput.h"
#include "modules/video/config/CanvasConfigManager.h"
#include "modules/video/config/SurfaceConfigManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDriver>
#include <QSqlQuery>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kCanvases = 32;
constexpr int kLegsPerCanvas = 4;
constexpr int kSurfaces = 8;
constexpr int kSectionsPerSurface = 4;
constexpr int kEdits = 500;
constexpr double kFrameMs = 1000.0 / 60.0;

int traceStatement(unsigned, void *counter, void *, void *)
{
    ++*static_cast<long *>(counter);
    return 0;
}

// Stands in for SQLite's own automatic checkpoint (a passive checkpoint once
// the log holds the configured number of frames, run by the committing
// statement) so that its cost can be told apart from the statements'.
struct Checkpoints
{
    int threshold = 0;
    int edit = -1;
    int lastFrames = -1; // unknown until the first commit
    long framesWritten = 0;
    long commitsCounted = 0;
    std::vector<int> edits;
    std::vector<double> ms;
    // The store's checkpointer, when the connection has one (SQLite then
    // reports no automatic threshold).
    WalCheckpointer *store = nullptr;
    std::uint64_t backgroundBefore = 0;
};

int walCommitted(void *context, sqlite3 *db, const char *name, int frames)
{
    auto *checkpoints = static_cast<Checkpoints *>(context);
    // A log that restarted after a checkpoint holds only this commit's frames.
    if (checkpoints->lastFrames >= 0) {
        checkpoints->framesWritten += frames >= checkpoints->lastFrames ? frames - checkpoints->lastFrames : frames;
        ++checkpoints->commitsCounted;
    }
    checkpoints->lastFrames = frames;
    // The store hands its checkpoints to a thread of its own; pass the report on.
    if (checkpoints->store) {
        checkpoints->store->noteCommit(frames);
        return SQLITE_OK;
    }
    if (checkpoints->threshold <= 0 || frames < checkpoints->threshold)
        return SQLITE_OK;
    QElapsedTimer timer;
    timer.start();
    sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    checkpoints->edits.push_back(checkpoints->edit);
    checkpoints->ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    return SQLITE_OK;
}

sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const auto index = std::min(values.size() - 1, static_cast<size_t>(fraction * double(values.size())));
    return values[index];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <work folder>\n", argv[0]);
        return 2;
    }
    QDir().mkpath(QString::fromLocal8Bit(argv[1]));
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QString error;
    std::optional<QSqlDatabase> arena = StoreDatabase::open(folder + QStringLiteral("/arena.db"), QStringLiteral("arena"),
                                                            QStringLiteral(":/migrations/arena"), &error);
    std::optional<QSqlDatabase> director = StoreDatabase::open(
        folder + QStringLiteral("/director.db"), QStringLiteral("director"), QStringLiteral(":/migrations/director"),
        &error);
    if (!arena || !director) {
        std::fprintf(stderr, "cannot open the stores: %s\n", qPrintable(error));
        return 1;
    }
    if (!seedTopology(*arena) || !QSqlQuery(*arena).exec(QStringLiteral("UPDATE arena_settings SET legacy_imported = 1"))) {
        std::fprintf(stderr, "cannot seed the store\n");
        return 1;
    }

    {
        ConfigManager config;
        config.setStores(Stores{*arena, *director, nullptr});
        PhysicalOutputRegistry registry;
        SurfaceConfigManager surfaces;
        CanvasConfigManager canvases;
        config.registerManager(&registry);
        config.registerManager(&canvases);
        canvases.setSurfaces(&surfaces);
        surfaces.setOutputs(&registry);
        canvases.setOutputs(&registry);
        config.loadAll();

        for (int s = 0; s < kSurfaces; ++s) {
            SurfaceOutput surface;
            surface.outputId = QStringLiteral("surface-%1").arg(s);
            surface.label = QStringLiteral("Surface %1").arg(s);
            surface.parameterisation = 1;
            surface.geometry.cabinet = Cabinet{192, 96, 10.0};
            for (int i = 0; i < kSectionsPerSurface; ++i)
                surface.geometry.sections.append(SurfaceSection::make(QStringLiteral("Role %1").arg(i), 6, 1));
            registry.upsert(surface);
        }
        for (int c = 0; c < kCanvases; ++c) {
            CanvasData *canvas = canvases.addCanvas(QStringLiteral("Canvas %1").arg(c));
            QList<Leg> legs;
            for (int l = 0; l < kLegsPerCanvas; ++l)
                legs.append(Leg{QStringLiteral("surface-%1").arg((c + l) % kSurfaces), true, 0});
            canvas->setLegs(legs);
            CanvasIdleContent idle;
            idle.kind = CanvasIdleContent::Clip;
            idle.mediaEntryId = QStringLiteral("clip-%1").arg(c);
            idle.busIds = {QStringLiteral("bus-a"), QStringLiteral("bus-b")};
            canvas->setIdleContent(idle);
        }

        sqlite3 *handle = handleOf(*arena);
        long statements = 0;
        Checkpoints checkpoints;
        if (handle) {
            sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, &traceStatement, &statements);
            QSqlQuery setting(*arena);
            if (setting.exec(QStringLiteral("PRAGMA wal_autocheckpoint")) && setting.next())
                checkpoints.threshold = setting.value(0).toInt();
            setting.finish();
            void *previous = sqlite3_wal_hook(handle, &walCommitted, &checkpoints);
            if (checkpoints.threshold == 0)
                checkpoints.store = static_cast<WalCheckpointer *>(previous);
            if (checkpoints.store)
                checkpoints.backgroundBefore = checkpoints.store->completed();
        }

        CanvasData *edited = canvases.canvases().first();
        std::vector<double> times;
        times.reserve(kEdits);
        QElapsedTimer timer;
        for (int i = 0; i < kEdits; ++i) {
            checkpoints.edit = i;
            timer.start();
            edited->setTransitionDurationMs(100 + i);
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        if (handle) {
            sqlite3_trace_v2(handle, 0, nullptr, nullptr);
            if (checkpoints.store)
                checkpoints.store->attach(*arena);
            else
                sqlite3_wal_autocheckpoint(handle, checkpoints.threshold);
        }

        const double p50 = percentile(times, 0.50);
        const double p99 = percentile(times, 0.99);
        const double worst = *std::max_element(times.begin(), times.end());
        std::printf("canvases: %d of %d legs, idle content on 2 buses; %d LED surfaces of %d sections\n", kCanvases,
                    kLegsPerCanvas, kSurfaces, kSectionsPerSurface);
        std::printf("edit with save p50: %.3f ms\n", p50);
        std::printf("edit with save p99: %.3f ms\n", p99);
        std::printf("edit with save max: %.3f ms\n", worst);
        if (handle) {
            std::printf("statements per save: %.1f\n", double(statements) / kEdits);
            if (checkpoints.commitsCounted > 0)
                std::printf("WAL frames per commit: %.1f (a checkpoint every %d)\n",
                            double(checkpoints.framesWritten) / double(checkpoints.commitsCounted),
                            checkpoints.threshold);
        }
        else
            std::printf("statements per save: unknown (no SQLite handle)\n");
        if (handle && !checkpoints.ms.empty()) {
            // Which of the slowest edits (those at or above p99) ran a checkpoint.
            int slowWithCheckpoint = 0;
            int slow = 0;
            for (size_t e = 0; e < times.size(); ++e) {
                if (times[e] < p99)
                    continue;
                ++slow;
                if (std::find(checkpoints.edits.begin(), checkpoints.edits.end(), int(e)) != checkpoints.edits.end())
                    ++slowWithCheckpoint;
            }
            std::printf("WAL checkpoints during the edits: %zu, median %.3f ms, longest %.3f ms; "
                        "%d of the %d edits at or above p99 ran one\n",
                        checkpoints.ms.size(), percentile(checkpoints.ms, 0.5),
                        *std::max_element(checkpoints.ms.begin(), checkpoints.ms.end()), slowWithCheckpoint, slow);
        } else if (handle && checkpoints.store) {
            std::printf("WAL checkpoints during the edits: none on this thread, %llu on the store's checkpoint "
                        "thread\n",
                        static_cast<unsigned long long>(checkpoints.store->completed() - checkpoints.backgroundBefore));
        } else if (handle) {
            std::printf("WAL checkpoints during the edits: 0\n");
        }
        std::printf("canvas save p99 per cent of a 60 fps frame: %.1f\n", 100.0 * p99 / kFrameMs);
        config.setStores(Stores{});
    }
    arena.reset();
    director.reset();
    StoreDatabase::close(QStringLiteral("arena"));
    StoreDatabase::close(QStringLiteral("director"));
    return 0;
}
