#include "modules/video/render/OverlayPictures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace {

using render::OverlayPictures;

const QString kKey = QStringLiteral("score");
const QString kClock = QStringLiteral("game");

QImage image(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGBA8888_Premultiplied);
    picture.fill(Qt::transparent);
    return picture;
}

OverlayPictures::Tile tile(const QString &id, qint64 ns, const QString &clock = {})
{
    return OverlayPictures::Tile{id, QRect(4, 4, 8, 8), image(8, 8), 0, ns, clock};
}

QList<qint64> tileTimes(const QList<OverlayPictures::Tile> &tiles)
{
    QList<qint64> times;
    for (const OverlayPictures::Tile &shown : tiles)
        times << shown.ns;
    return times;
}

// Records what the request handler was asked, in order.
struct Requests
{
    QList<OverlayPictures::Request> asked;
    void install(OverlayPictures &store)
    {
        store.setRequestHandler([this](const QString &key, const QSize &size) { asked.append({key, size}); });
    }
};

struct Case
{
    const char *name;
    std::function<void(OverlayPictures &, Requests &)> run;
};

TEST(OverlayPictures, StoresServesAndWithdrawsPictures)
{
    const Case cases[] = {
        {"sequence numbers start at 1 and pictures and tiles share them",
         [](OverlayPictures &store, Requests &) {
             EXPECT_EQ(store.publish(kKey, image(100, 50), 0, {}, {tile("a", 0)}), 1u);
             EXPECT_EQ(store.tilesAt(kKey, 1, 0).value(0).seq, 2u);
             EXPECT_EQ(store.publish(kKey, image(100, 50), 10, {}), 3u);
         }},
        {"a repaint at the same time replaces the picture and its tiles",
         [](OverlayPictures &store, Requests &) {
             const quint64 first = store.publish(kKey, image(100, 50), 0, {}, {tile("a", 0)});
             const quint64 second = store.publish(kKey, image(100, 50), 0, {});
             EXPECT_EQ(store.keptForTest(kKey, QSize(100, 50)), 1);
             EXPECT_EQ(store.tilesKeptForTest(kKey, first, "a"), 0);
             store.publishTile(kKey, first, "a", QRect(0, 0, 8, 8), image(8, 8), 5, {});
             EXPECT_EQ(store.tilesKeptForTest(kKey, first, "a"), 0);
             EXPECT_EQ(store.latest(kKey, QSize(100, 50), 100)->seq, second);
         }},
        {"four pictures per size; a picture in the middle drops every later one",
         [](OverlayPictures &store, Requests &) {
             for (qint64 ns : {10, 20, 30, 40, 50})
                 store.publish(kKey, image(64, 64), ns, {});
             EXPECT_EQ(store.keptForTest(kKey, QSize(64, 64)), 4);
             EXPECT_FALSE(store.latest(kKey, QSize(64, 64), 15).has_value());
             store.publish(kKey, image(64, 64), 25, {});
             EXPECT_EQ(store.keptForTest(kKey, QSize(64, 64)), 2);
             EXPECT_EQ(store.latest(kKey, QSize(64, 64), 24)->ns, 20);
             EXPECT_EQ(store.latest(kKey, QSize(64, 64), 1000)->ns, 25);
         }},
        {"a missing size is answered by the nearest and requested once",
         [](OverlayPictures &store, Requests &handled) {
             store.publish(kKey, image(1920, 1080), 0, {});
             QList<OverlayPictures::Request> requests;
             const auto picture = store.latest(kKey, QSize(1280, 720), 5, &requests, nullptr);
             ASSERT_TRUE(picture.has_value());
             EXPECT_EQ(picture->image.size(), QSize(1920, 1080));
             ASSERT_EQ(requests.size(), 1);
             EXPECT_EQ(requests[0].key, kKey);
             EXPECT_EQ(requests[0].size, QSize(1280, 720));
             store.latest(kKey, QSize(1280, 720), 5, &requests, nullptr);
             EXPECT_EQ(requests.size(), 1);
             store.request(requests);
             ASSERT_EQ(handled.asked.size(), 1);
             EXPECT_EQ(handled.asked[0].size, QSize(1280, 720));
         }},
        {"an unknown key gives nothing and asks for nothing",
         [](OverlayPictures &store, Requests &handled) {
             QList<OverlayPictures::Request> requests;
             EXPECT_FALSE(store.latest(kKey, QSize(10, 10), 0, &requests, nullptr).has_value());
             EXPECT_TRUE(requests.isEmpty());
             EXPECT_FALSE(store.latest(kKey, QSize(10, 10), 0).has_value());
             EXPECT_TRUE(handled.asked.isEmpty());
         }},
        {"at equal distance the larger area wins",
         [](OverlayPictures &store, Requests &) {
             store.publish(kKey, image(90, 100), 0, {});
             store.publish(kKey, image(100, 110), 0, {});
             EXPECT_EQ(store.latest(kKey, QSize(100, 100), 0)->image.size(), QSize(100, 110));
         }},
        {"a size with nothing shown yet falls back without asking",
         [](OverlayPictures &store, Requests &handled) {
             store.publish(kKey, image(200, 100), 0, {});
             store.publish(kKey, image(100, 50), 500, {});
             EXPECT_EQ(store.latest(kKey, QSize(100, 50), 100)->image.size(), QSize(200, 100));
             EXPECT_TRUE(handled.asked.isEmpty());
         }},
        {"tiles per id at a time, sorted by id",
         [](OverlayPictures &store, Requests &) {
             const quint64 seq = store.publish(kKey, image(100, 50), 0, {}, {tile("b", 150), tile("a", 0)});
             store.publishTile(kKey, seq, "a", QRect(), image(8, 8), 100, {});
             store.publishTile(kKey, seq, "a", QRect(), image(8, 8), 200, {});
             const QList<OverlayPictures::Tile> at160 = store.tilesAt(kKey, seq, 160);
             ASSERT_EQ(at160.size(), 2);
             EXPECT_EQ(at160[0].id, QStringLiteral("a"));
             EXPECT_EQ(at160[0].ns, 100);
             EXPECT_EQ(at160[1].id, QStringLiteral("b"));
             EXPECT_EQ(tileTimes(store.tilesAt(kKey, seq, 50)), QList<qint64>{0});
             QList<OverlayPictures::Request> requests;
             QList<OverlayPictures::Tile> tiles;
             store.latest(kKey, QSize(100, 50), 160, &requests, &tiles);
             EXPECT_EQ(tileTimes(tiles), (QList<qint64>{100, 150}));
         }},
        {"a tile at a kept tile's time replaces it and every later one; eight per id",
         [](OverlayPictures &store, Requests &) {
             const quint64 seq = store.publish(kKey, image(100, 50), 0, {});
             for (qint64 ns : {10, 20, 30})
                 store.publishTile(kKey, seq, "a", QRect(), image(8, 8), ns, {});
             store.publishTile(kKey, seq, "a", QRect(), image(8, 8), 20, {});
             EXPECT_EQ(store.tilesKeptForTest(kKey, seq, "a"), 2);
             for (qint64 ns = 100; ns < 108; ++ns)
                 store.publishTile(kKey, seq, "a", QRect(), image(8, 8), ns, {});
             EXPECT_EQ(store.tilesKeptForTest(kKey, seq, "a"), 8);
             EXPECT_TRUE(store.tilesAt(kKey, seq, 99).isEmpty());
         }},
        {"clock tiles are withdrawn after the served time, one per id stays",
         [](OverlayPictures &store, Requests &) {
             const quint64 seq = store.publish(kKey, image(100, 50), 0, {});
             for (qint64 ns : {900, 1000, 1001, 1500})
                 store.publishTile(kKey, seq, "clock", QRect(), image(8, 8), ns, kClock);
             for (qint64 ns : {1100, 1200})
                 store.publishTile(kKey, seq, "late", QRect(), image(8, 8), ns, kClock);
             store.publishTile(kKey, seq, "other", QRect(), image(8, 8), 1200, QStringLiteral("shot"));
             store.tilesAt(kKey, seq, 1000);
             const QHash<QString, qint64> cutOffs = store.dropClockTilesFrom(kClock, 500, 5000);
             EXPECT_EQ(cutOffs.value(kKey), 1001);
             EXPECT_EQ(store.tilesKeptForTest(kKey, seq, "clock"), 2);
             EXPECT_EQ(store.tilesKeptForTest(kKey, seq, "late"), 1);
             EXPECT_EQ(store.tilesKeptForTest(kKey, seq, "other"), 1);
             EXPECT_EQ(tileTimes(store.tilesAt(kKey, seq, 5000)), (QList<qint64>{1000, 1100, 1200}));
         }},
        {"a key never served cuts from now, and from fromNs when that is later",
         [](OverlayPictures &store, Requests &) {
             store.publish(kKey, image(10, 10), 0, {});
             EXPECT_EQ(store.dropClockTilesFrom(kClock, 0, 700).value(kKey), 701);
             EXPECT_EQ(store.dropClockTilesFrom(kClock, 9000, 700).value(kKey), 9000);
         }},
        {"served time: only with tiles, only growing",
         [](OverlayPictures &store, Requests &) {
             constexpr qint64 kNever = std::numeric_limits<qint64>::min();
             store.publish(kKey, image(10, 10), 0, {});
             EXPECT_EQ(store.servedNs(kKey), kNever);
             store.latest(kKey, QSize(10, 10), 400);
             EXPECT_EQ(store.servedNs(kKey), kNever);
             QList<OverlayPictures::Request> requests;
             QList<OverlayPictures::Tile> tiles;
             store.latest(kKey, QSize(10, 10), 400, &requests, &tiles);
             store.latest(kKey, QSize(10, 10), 300, &requests, &tiles);
             EXPECT_EQ(store.servedNs(kKey), 400);
             store.tilesAt(QStringLiteral("unknown"), 1, 900);
             EXPECT_EQ(store.servedNs(QStringLiteral("unknown")), kNever);
         }},
        {"remove forgets the key and its requests",
         [](OverlayPictures &store, Requests &handled) {
             store.publish(kKey, image(20, 20), 0, {});
             store.latest(kKey, QSize(40, 40), 0);
             store.remove(kKey);
             EXPECT_FALSE(store.latest(kKey, QSize(20, 20), 0).has_value());
             store.publish(kKey, image(20, 20), 0, {});
             store.latest(kKey, QSize(40, 40), 0);
             EXPECT_EQ(handled.asked.size(), 2);
         }},
        {"a null image is a picture of size 0",
         [](OverlayPictures &store, Requests &) {
             store.publish(kKey, QImage(), 0, {});
             EXPECT_EQ(store.keptForTest(kKey, QSize(0, 0)), 1);
             EXPECT_TRUE(store.latest(kKey, QSize(0, 0), 0).has_value());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OverlayPictures store;
        Requests requests;
        requests.install(store);
        c.run(store, requests);
    }
}

TEST(OverlayPictures, SizeKeysRoundTrip)
{
    for (const QSize size : {QSize(1920, 1080), QSize(0, 0), QSize(1, 65537), QSize(70000, 3)}) {
        EXPECT_EQ(OverlayPictures::sizeOf(OverlayPictures::keyOf(size)), size);
    }
    EXPECT_EQ(OverlayPictures::keyOf(QSize(2, 3)), (quint64(2) << 32) | 3u);
}

// The overlay renderer's handler paints at once on the calling thread in
// this test, publishing into the store while the request is still running.
TEST(OverlayPictures, RequestHandlerMayCallBackIntoTheStore)
{
    OverlayPictures store;
    store.setRequestHandler([&store](const QString &key, const QSize &size) {
        store.publish(key, image(size.width(), size.height()), 0, {});
        store.latest(key, size, 0);
    });
    store.publish(kKey, image(1920, 1080), 0, {});

    EXPECT_EQ(store.latest(kKey, QSize(1280, 720), 0)->image.size(), QSize(1920, 1080));
    EXPECT_EQ(store.latest(kKey, QSize(1280, 720), 0)->image.size(), QSize(1280, 720));
}

// Publishers, readers with tiles, clock withdrawals and removals at once; the
// thread sanitizer pass checks the locking.
TEST(OverlayPictures, FourThreadsAtOnce)
{
    OverlayPictures store;
    std::atomic<int> handled{0};
    store.setRequestHandler([&handled](const QString &, const QSize &) { handled.fetch_add(1); });
    constexpr int kRounds = 400;
    std::atomic<bool> go{false};
    const auto waitForGo = [&go] {
        while (!go.load())
            std::this_thread::yield();
    };

    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        waitForGo();
        for (int i = 0; i < kRounds; ++i) {
            const quint64 seq = store.publish(kKey, image(64, 32), i, {}, {tile("a", i)});
            store.publishTile(kKey, seq, "clock", QRect(), image(4, 4), i, kClock);
        }
    });
    threads.emplace_back([&] {
        waitForGo();
        for (int i = 0; i < kRounds; ++i) {
            QList<OverlayPictures::Request> requests;
            QList<OverlayPictures::Tile> tiles;
            if (const auto picture = store.latest(kKey, QSize(32 + i % 3, 16), i, &requests, &tiles)) {
                EXPECT_LE(picture->ns, i);
            }
            store.request(requests);
        }
    });
    threads.emplace_back([&] {
        waitForGo();
        for (int i = 0; i < kRounds; ++i) {
            store.dropClockTilesFrom(kClock, i, i);
            store.servedNs(kKey);
        }
    });
    threads.emplace_back([&] {
        waitForGo();
        for (int i = 0; i < kRounds; ++i) {
            if (i % 50 == 49)
                store.remove(kKey);
            store.latest(kKey, QSize(64, 32), i);
        }
    });
    go.store(true);
    for (std::thread &thread : threads)
        thread.join();

    // Whatever interleaving happened, the store still holds at most four
    // pictures per size and answers consistently.
    EXPECT_LE(store.keptForTest(kKey, QSize(64, 32)), 4);
    const quint64 last = store.publish(kKey, image(64, 32), kRounds, {});
    EXPECT_EQ(store.latest(kKey, QSize(64, 32), kRounds)->seq, last);
}

} // namespace
