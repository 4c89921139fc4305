#include "modules/audio/waveform/WaveformStrip.h"
#include "modules/audio/waveform/WaveformView.h"
#include "modules/core/config/ConfigManager.h"
#include "modules/library/waveform/WaveformCache.h"
#include "tests/engine/codec/support/MediaFixtures.h"

#include <QImage>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int kWait = 60000;

// Stands in for a playing source: the properties and signals the view reads.
class FakeAudio : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double position MEMBER position NOTIFY positionChanged)
    Q_PROPERTY(double length MEMBER length NOTIFY lengthChanged)
    Q_PROPERTY(bool isPlaying MEMBER isPlaying NOTIFY stateChanged)

public:
    double position = 0;
    double length = 0;
    bool isPlaying = false;

    void report(double seconds)
    {
        position = seconds;
        emit positionChanged();
    }
    void play(bool on)
    {
        isPlaying = on;
        emit stateChanged();
    }

signals:
    void positionChanged();
    void lengthChanged();
    void stateChanged();
    void seeked();
};

class WaveformItemsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_media = new fixtures::TempFolder;
        s_loud = make("loud.wav", "0.99*sin(2*PI*440*t)", "4");
        s_quiet = make("silence.wav", "0", "3");
        s_other = make("other.wav", "0.5*sin(2*PI*440*t)", "6");
        s_third = make("third.wav", "0.5*sin(2*PI*440*t)", "2");
        s_long = make("long.wav", "0.99*sin(2*PI*440*t)", "20");
    }
    static void TearDownTestSuite() { delete s_media; }

    static QString make(const std::string &name, const std::string &expression, const std::string &seconds)
    {
        const std::string path = s_media->file(name);
        std::string error;
        EXPECT_TRUE(fixtures::runFfmpeg({"-f", "lavfi", "-i",
                                         "aevalsrc=" + expression + "|" + expression + ":s=48000:d=" + seconds,
                                         "-c:a", "pcm_s16le", path},
                                        &error))
            << error;
        return QString::fromStdString(path);
    }

    void SetUp() override
    {
        ConfigManager::setStorageLocationOverride(QString::fromStdString(m_data.path()));
        m_window.setColor(Qt::black);
        m_window.resize(400, 100);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }
    void TearDown() override
    {
        QThreadPool::globalInstance()->waitForDone();
        ConfigManager::setStorageLocationOverride(QString());
    }

    template <typename Item>
    Item *place(double width = 400, double height = 100)
    {
        auto *item = new Item(m_window.contentItem());
        item->setSize(QSizeF(width, height));
        return item;
    }

    // Sets the path and waits for the load to end.
    template <typename Item>
    void load(Item *item, const QString &path)
    {
        QSignalSpy loaded(item, &Item::durationChanged);
        item->setFilePath(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.count() > 0; }, kWait));
    }

    QImage grab() { return m_window.grabWindow(); }

    static bool black(QRgb pixel) { return qRed(pixel) < 8 && qGreen(pixel) < 8 && qBlue(pixel) < 8; }

    // Rows drawn in column x.
    static int drawnHeight(const QImage &image, int x)
    {
        int rows = 0;
        for (int y = 0; y < image.height(); ++y)
            rows += black(image.pixel(x, y)) ? 0 : 1;
        return rows;
    }

    fixtures::TempFolder m_data;
    QQuickWindow m_window;
    static fixtures::TempFolder *s_media;
    static QString s_loud, s_quiet, s_other, s_third, s_long;
};

fixtures::TempFolder *WaveformItemsTest::s_media = nullptr;
QString WaveformItemsTest::s_loud, WaveformItemsTest::s_quiet, WaveformItemsTest::s_other, WaveformItemsTest::s_third,
    WaveformItemsTest::s_long;

TEST_F(WaveformItemsTest, StripOfAToneFillsItsHeightInTheBodyColours)
{
    auto *strip = place<WaveformStrip>();
    load(strip, s_loud);
    EXPECT_NEAR(strip->duration(), 4.0, 0.01);
    const QImage image = grab();
    for (int x : {20, 200, 380}) {
        SCOPED_TRACE(x);
        EXPECT_GE(drawnHeight(image, x), 97);
        const QRgb core = image.pixel(x, 50);
        EXPECT_GT(qBlue(core), qRed(core));
        EXPECT_GT(qBlue(core), 100);
    }

    QSignalSpy clicked(strip, &WaveformStrip::clicked);
    QTest::mouseClick(&m_window, Qt::LeftButton, {}, QPoint(100, 50));
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_NEAR(clicked.first().first().toDouble(), 1.0, 0.01);
}

TEST_F(WaveformItemsTest, VolumeScalesTheDrawnBody)
{
    auto *strip = place<WaveformStrip>();
    load(strip, s_loud);
    const int full = drawnHeight(grab(), 200);
    strip->setVolumeLevel(-6.0);
    const int half = drawnHeight(grab(), 200);
    EXPECT_NEAR(half, full / 2.0, 2.0);
}

TEST_F(WaveformItemsTest, SilentFileDrawsATwoPixelLineInTheBodyColour)
{
    auto *strip = place<WaveformStrip>();
    load(strip, s_quiet);
    ASSERT_TRUE(strip->isSilent());
    const QImage image = grab();
    for (int x : {0, 200, 399}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(drawnHeight(image, x), 2);
        EXPECT_EQ(QColor(image.pixel(x, 49)), QColor("#5b9bd5"));
        EXPECT_EQ(QColor(image.pixel(x, 50)), QColor("#5b9bd5"));
    }
}

TEST_F(WaveformItemsTest, PlayheadOnlyWhilePlayingAndMarkersInTheirColours)
{
    auto *strip = place<WaveformStrip>();
    strip->setBodyColor(Qt::black);
    strip->setLowTintColor(Qt::black);
    strip->setMidTintColor(Qt::black);
    strip->setHighTintColor(Qt::black);
    load(strip, s_loud);
    strip->setPosition(2.0);
    const auto reddish = [](QRgb p) { return qRed(p) > 200 && qGreen(p) < 120; };
    EXPECT_FALSE(reddish(grab().pixel(200, 10)));
    strip->setPlaying(true);
    EXPECT_TRUE(reddish(grab().pixel(200, 10)));

    strip->setCueMarkers({QVariantMap{{"position", 1.0}, {"color", "#00ff00"}}, QVariantMap{{"color", "nonsense"}},
                          QVariantMap{{"position", 3.0}, {"color", "magenta"}}});
    const QImage image = grab();
    EXPECT_EQ(QColor(image.pixel(100, 50)), QColor("#00ff00"));
    EXPECT_EQ(QColor(image.pixel(0, 50)), QColor("#ffd24a"));
    EXPECT_EQ(QColor(image.pixel(300, 50)), QColor(Qt::magenta));
}

TEST_F(WaveformItemsTest, ALaterPathWinsOverAnEarlierPendingOne)
{
    auto *strip = place<WaveformStrip>();
    load(strip, s_loud);
    QSignalSpy loaded(strip, &WaveformStrip::durationChanged);
    strip->setFilePath(s_other);
    strip->setFilePath(s_third);
    EXPECT_NEAR(strip->duration(), 4.0, 0.01); // the old waveform stays until the new one arrives
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.count() > 0; }, kWait));
    // Let the abandoned request finish and its notice be delivered.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_NEAR(strip->duration(), 2.0, 0.01);
}

TEST_F(WaveformItemsTest, CacheOnlyStripWaitsForTheLibrary)
{
    auto *strip = place<WaveformStrip>();
    strip->setCacheOnly(true);
    strip->setFilePath(s_loud);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(strip->duration(), 0.0);
    EXPECT_EQ(drawnHeight(grab(), 200), 0);
    EXPECT_FALSE(WaveformCache::instance()->hasCachedWaveform(s_loud));

    ASSERT_EQ(WaveformCache::instance()->getWaveform(s_loud).levels.size(), 5);
    QSignalSpy loaded(strip, &WaveformStrip::durationChanged);
    strip->reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.count() > 0; }, kWait));
    EXPECT_GE(drawnHeight(grab(), 200), 97);
}

TEST_F(WaveformItemsTest, EmptyPathDrawsNothingAndClicksReportZero)
{
    auto *strip = place<WaveformStrip>();
    load(strip, s_loud);
    QSignalSpy reset(strip, &WaveformStrip::durationChanged);
    strip->setFilePath(QString());
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(strip->duration(), 0.0);
    EXPECT_EQ(drawnHeight(grab(), 200), 0);
    QSignalSpy clicked(strip, &WaveformStrip::clicked);
    QTest::mouseClick(&m_window, Qt::LeftButton, {}, QPoint(100, 50));
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.first().first().toDouble(), 0.0);
}

TEST_F(WaveformItemsTest, ViewZoomIsClampedToItsRange)
{
    auto *view = place<WaveformView>();
    struct Row
    {
        double asked;
        double kept;
    };
    for (const Row &row : {Row{1, 2}, Row{10000, 4000}, Row{250, 250}, Row{-3, 2}}) {
        SCOPED_TRACE(row.asked);
        view->setPixelsPerSecond(row.asked);
        EXPECT_EQ(view->pixelsPerSecond(), row.kept);
    }
    view->setPixelsPerSecond(1000);
    view->zoomBy(10, 1.0);
    EXPECT_EQ(view->pixelsPerSecond(), 4000);
}

TEST_F(WaveformItemsTest, ViewSmoothsReportsAndTrailsByTheLatency)
{
    auto *view = place<WaveformView>();
    qint64 now = 1000;
    view->setClock([&now] { return now; });
    FakeAudio audio;
    audio.length = 30;
    audio.position = 10;
    audio.isPlaying = true;
    view->setAudio(&audio);
    EXPECT_DOUBLE_EQ(view->position(), 10.0);

    now = 2000; // predicted 11.0
    // A small stray is ignored and the prediction runs on; a large one re-anchors.
    audio.report(11.3);
    QMetaObject::invokeMethod(view, "onAudioLengthChanged"); // recompute at the same instant
    EXPECT_NEAR(view->position(), 11.0, 1e-9);
    audio.report(11.6);
    EXPECT_NEAR(view->position(), 11.6, 1e-9);

    view->setLatencyCompensationMs(50);
    EXPECT_NEAR(view->position(), 11.55, 1e-9);
    view->setLatencyCompensationMs(-20);
    EXPECT_EQ(view->latencyCompensationMs(), 0.0);
    EXPECT_NEAR(view->position(), 11.6, 1e-9);
}

TEST_F(WaveformItemsTest, PlayingViewKeepsThePlayheadInTheMiddle)
{
    auto *view = place<WaveformView>();
    load(view, s_long);
    qint64 now = 0;
    view->setClock([&now] { return now; });
    view->setScrollSeconds(3.0);
    FakeAudio audio;
    audio.length = 20;
    audio.position = 10;
    audio.isPlaying = true;
    view->setAudio(&audio);
    for (double pps : {50.0, 100.0, 1000.0, 4000.0}) {
        SCOPED_TRACE(pps);
        view->zoomBy(pps / view->pixelsPerSecond(), 2.0);
        EXPECT_DOUBLE_EQ(view->scrollSeconds(), 3.0);
        EXPECT_NEAR(view->scrollOffset(), 10 * pps - 200, 1e-6);
        const QImage image = grab();
        EXPECT_GT(qRed(image.pixel(200, 5)), 200);
        EXPECT_LT(qGreen(image.pixel(200, 5)), 120);
    }
    audio.play(false);
    EXPECT_NEAR(view->scrollOffset(), 3.0 * view->pixelsPerSecond(), 1e-6);
}

TEST_F(WaveformItemsTest, ViewPressSeeksOrPlacesACue)
{
    auto *view = place<WaveformView>();
    load(view, s_long);
    view->setPixelsPerSecond(100);
    view->setScrollSeconds(5);
    QSignalSpy seeks(view, &WaveformView::seekRequested);
    QSignalSpy cues(view, &WaveformView::cuePlaceRequested);
    QTest::mousePress(&m_window, Qt::LeftButton, {}, QPoint(100, 50));
    QTest::mouseMove(&m_window, QPoint(150, 50));
    QTest::mouseRelease(&m_window, Qt::LeftButton, {}, QPoint(150, 50));
    ASSERT_GE(seeks.count(), 2);
    EXPECT_NEAR(seeks.first().first().toDouble(), 6.0, 1e-9);
    EXPECT_NEAR(seeks.last().first().toDouble(), 6.5, 1e-9);
    EXPECT_EQ(cues.count(), 0);

    seeks.clear();
    view->setCueSetMode(true);
    QTest::mousePress(&m_window, Qt::LeftButton, {}, QPoint(200, 50));
    QTest::mouseMove(&m_window, QPoint(250, 50));
    QTest::mouseRelease(&m_window, Qt::LeftButton, {}, QPoint(250, 50));
    ASSERT_EQ(cues.count(), 1);
    EXPECT_NEAR(cues.first().first().toDouble(), 7.0, 1e-9);
    EXPECT_EQ(seeks.count(), 0);
}

} // namespace

#include "WaveformItemsTest.moc"
