// Program taps and rings of the canvas manager over real compositors:
// productions opened for them, parked while their canvas is disabled and
// attached again when it runs.

#include "tests/modules/video/manager/ManagerRig.h"

#include "engine/programimage/ProgramRing.h"
#include "modules/video/runtime/CanvasCompositor.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace {

using managertest::ManagerFixture;
using programimage::ProgramFrameSink;

std::shared_ptr<ProgramFrameSink> makeSink()
{
    return std::make_shared<programimage::ProgramRing>(2);
}

// (group, kind) of each tap, in order.
QStringList describe(const QList<CanvasManager::HeldTap> &taps)
{
    QStringList out;
    for (const auto &tap : taps)
        out << QStringLiteral("%1/%2").arg(tap.group).arg(tap.kind);
    return out;
}

class CanvasManagerTapsTest : public ManagerFixture
{
};

TEST_F(CanvasManagerTapsTest, DisablingParksTapsAndDarkensRingsUntilEnabled)
{
    CanvasData *canvas = addCanvas(QStringLiteral("Main"));
    CanvasManager &m = start();
    const QString id = canvas->canvasId();
    const auto houseTap = makeSink();
    const auto bTap = makeSink();
    m.attachProgramTap(id, QString(), 3, houseTap);
    m.attachProgramTap(id, QStringLiteral("b"), 4, bTap);
    const std::shared_ptr<programimage::ProgramRing> ring = m.acquireProgramRing(id, QStringLiteral("house"), 0);
    ASSERT_NE(ring, nullptr);
    const std::string house = productionKey(id, QString());
    const std::string b = productionKey(id, QStringLiteral("b"));
    ASSERT_NE(m.compositorFor(id, QString()), nullptr);
    ASSERT_NE(m.compositorFor(id, QStringLiteral("b")), nullptr);
    EXPECT_EQ(describe(m.heldTaps(id)), (QStringList{QStringLiteral("house/3"), QStringLiteral("b/4")}));
    EXPECT_TRUE(m.productions().hasTap(house, ring));

    QPointer<CanvasCompositor> houseCompositor(m.compositorFor(id, QString()));
    m.setCanvasEnabled(id, false);
    EXPECT_EQ(m.compositorFor(id, QString()), nullptr) << "tap and ring both gave their users back";
    EXPECT_EQ(m.compositorFor(id, QStringLiteral("b")), nullptr);
    EXPECT_TRUE(m.heldTaps(id).isEmpty());
    EXPECT_EQ(describe(m.suspendedTaps(id)), (QStringList{QStringLiteral("house/3"), QStringLiteral("b/4")}));
    EXPECT_FALSE(m.productions().hasTap(house, houseTap));
    EXPECT_FALSE(m.productions().hasTap(house, ring));
    EXPECT_EQ(m.productions().ringFor(house), ring) << "the ring stays with its holder";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(houseCompositor.isNull());

    // Asking again while parked neither duplicates nor opens anything.
    m.attachProgramTap(id, QStringLiteral("house"), 3, houseTap);
    EXPECT_EQ(m.suspendedTaps(id).size(), 2);
    EXPECT_EQ(m.compositorFor(id, QString()), nullptr);

    m.setCanvasEnabled(id, true);
    EXPECT_TRUE(m.suspendedTaps(id).isEmpty());
    EXPECT_EQ(describe(m.heldTaps(id)), (QStringList{QStringLiteral("house/3"), QStringLiteral("b/4")}));
    EXPECT_TRUE(m.productions().hasTap(house, houseTap));
    EXPECT_TRUE(m.productions().hasTap(b, bTap));
    EXPECT_TRUE(m.productions().hasTap(house, ring));
    EXPECT_NE(m.compositorFor(id, QStringLiteral("b")), nullptr);

    // Every user given back closes the productions: the tap and the ring of
    // the house group share one compositor, taken twice.
    m.detachProgramTap(id, QStringLiteral("b"), bTap);
    EXPECT_EQ(m.compositorFor(id, QStringLiteral("b")), nullptr);
    m.detachProgramTap(id, QString(), houseTap);
    EXPECT_NE(m.compositorFor(id, QString()), nullptr);
    m.releaseProgramRing(id, QString());
    EXPECT_EQ(m.compositorFor(id, QString()), nullptr);
    EXPECT_FALSE(m.productions().hasRing(house));
}

TEST_F(CanvasManagerTapsTest, TapsAndRingsAreCountedOncePerHolder)
{
    CanvasData *canvas = addCanvas(QStringLiteral("Main"));
    CanvasData *off = addCanvas(QStringLiteral("Off"), false, false);
    CanvasManager &m = start();
    const QString id = canvas->canvasId();
    const std::string key = productionKey(id, QString());

    const auto sink = makeSink();
    m.attachProgramTap(id, QString(), 0, sink);
    m.attachProgramTap(id, QString(), 0, sink);
    m.attachProgramTap(id, QString(), 0, nullptr);
    EXPECT_EQ(m.heldTaps(id).size(), 1);
    EXPECT_EQ(m.productions().tapCount(key), 1);
    m.detachProgramTap(id, QString(), sink);
    EXPECT_EQ(m.compositorFor(id, QString()), nullptr);
    m.detachProgramTap(id, QString(), sink);

    const auto first = m.acquireProgramRing(id, QString(), 0);
    const auto second = m.acquireProgramRing(id, QString(), 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(m.productions().ringHolders(key), 2);
    m.releaseProgramRing(id, QString());
    EXPECT_NE(m.compositorFor(id, QString()), nullptr) << "one holder remains";
    m.releaseProgramRing(id, QString());
    EXPECT_EQ(m.compositorFor(id, QString()), nullptr);
    EXPECT_EQ(m.acquireProgramRing(QString(), QString(), 0), nullptr);

    // A ring of a disabled canvas is handed out dark and lit on enabling; a
    // tap parked there is forgotten with the canvas.
    const QString offId = off->canvasId();
    const auto dark = m.acquireProgramRing(offId, QString(), 0);
    ASSERT_NE(dark, nullptr);
    EXPECT_FALSE(m.productions().hasTap(productionKey(offId, QString()), dark));
    EXPECT_EQ(m.compositorFor(offId, QString()), nullptr);
    m.setCanvasEnabled(offId, true);
    EXPECT_TRUE(m.productions().hasTap(productionKey(offId, QString()), dark));
    m.setCanvasEnabled(offId, false);
    m.attachProgramTap(offId, QString(), 0, makeSink());
    ASSERT_EQ(m.suspendedTaps(offId).size(), 1);
    ASSERT_TRUE(canvases.removeCanvas(offId));
    EXPECT_TRUE(m.suspendedTaps(offId).isEmpty());
}

} // namespace
