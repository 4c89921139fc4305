#include "platform/GpuFrameTimer.h"

#include <QOpenGLContext>

#include <array>
#include <cstdint>

namespace {

#ifndef APIENTRY
#define APIENTRY
#endif

using GlUint = unsigned int;
using GlEnum = unsigned int;
using GlInt = int;
using GlSizei = int;
using GlUint64 = std::uint64_t;

constexpr GlEnum kTimestamp = 0x8E28;
constexpr GlEnum kQueryResult = 0x8866;
constexpr GlEnum kQueryResultAvailable = 0x8867;

using GenQueries = void(APIENTRY *)(GlSizei, GlUint *);
using DeleteQueries = void(APIENTRY *)(GlSizei, const GlUint *);
using QueryCounter = void(APIENTRY *)(GlUint, GlEnum);
using GetQueryObjectiv = void(APIENTRY *)(GlUint, GlEnum, GlInt *);
using GetQueryObjectui64v = void(APIENTRY *)(GlUint, GlEnum, GlUint64 *);

// Timestamp pairs in flight: a frame whose pair is still busy goes unmeasured
// rather than waiting for the driver.
constexpr int kPairs = 4;

class GlFrameTimer final : public GpuFrameTimer
{
public:
    ~GlFrameTimer() override
    {
        if (m_context && QOpenGLContext::currentContext() == m_context)
            release();
    }

    void frameBegin() override
    {
        if (!ready())
            return;
        // A frame that began and never ended gives its pair back.
        if (m_current >= 0)
            m_pairs[m_current].state = Pair::Free;
        m_current = -1;
        poll();
        Pair &pair = m_pairs[m_write];
        if (pair.state != Pair::Free) {
            m_current = -1;
            return;
        }
        m_queryCounter(pair.begin, kTimestamp);
        pair.state = Pair::Begun;
        m_current = m_write;
        m_write = (m_write + 1) % kPairs;
    }

    void frameEnd() override
    {
        if (!m_usable || m_current < 0)
            return;
        Pair &pair = m_pairs[m_current];
        m_queryCounter(pair.end, kTimestamp);
        pair.state = Pair::Pending;
        pair.order = ++m_issued;
        m_current = -1;
    }

    double takeCompletedSeconds() override
    {
        if (!m_usable)
            return 0.0;
        poll();
        const double seconds = m_completedSeconds;
        m_completedSeconds = 0.0;
        return seconds;
    }

    void release() override
    {
        if (m_usable && QOpenGLContext::currentContext() == m_context) {
            std::array<GlUint, kPairs * 2> names{};
            for (int i = 0; i < kPairs; ++i) {
                names[2 * i] = m_pairs[i].begin;
                names[2 * i + 1] = m_pairs[i].end;
            }
            m_deleteQueries(kPairs * 2, names.data());
        }
        m_usable = false;
        m_context = nullptr;
        m_current = -1;
    }

private:
    struct Pair
    {
        enum State { Free, Begun, Pending };
        GlUint begin = 0;
        GlUint end = 0;
        State state = Free;
        std::uint64_t order = 0;
    };

    // Resolves the entry points on the first frame; a context without timer
    // queries leaves the timer answering 0 for good.
    bool ready()
    {
        if (m_usable)
            return true;
        if (m_probed)
            return false;
        m_probed = true;
        QOpenGLContext *context = QOpenGLContext::currentContext();
        if (!context)
            return false;
        const QSurfaceFormat format = context->format();
        const bool desktop33 = !context->isOpenGLES()
                               && (format.majorVersion() > 3 || (format.majorVersion() == 3 && format.minorVersion() >= 3));
        if (!desktop33 && !context->hasExtension(QByteArrayLiteral("GL_ARB_timer_query")))
            return false;
        m_genQueries = reinterpret_cast<GenQueries>(context->getProcAddress("glGenQueries"));
        m_deleteQueries = reinterpret_cast<DeleteQueries>(context->getProcAddress("glDeleteQueries"));
        m_queryCounter = reinterpret_cast<QueryCounter>(context->getProcAddress("glQueryCounter"));
        m_getQueryObjectiv = reinterpret_cast<GetQueryObjectiv>(context->getProcAddress("glGetQueryObjectiv"));
        m_getQueryObjectui64v =
            reinterpret_cast<GetQueryObjectui64v>(context->getProcAddress("glGetQueryObjectui64v"));
        if (!m_genQueries || !m_deleteQueries || !m_queryCounter || !m_getQueryObjectiv || !m_getQueryObjectui64v)
            return false;
        std::array<GlUint, kPairs * 2> names{};
        m_genQueries(kPairs * 2, names.data());
        for (int i = 0; i < kPairs; ++i) {
            m_pairs[i].begin = names[2 * i];
            m_pairs[i].end = names[2 * i + 1];
        }
        m_context = context;
        m_usable = true;
        return true;
    }

    // Collects every pending pair whose end time has arrived, oldest first,
    // without waiting; the newest one's span is kept.
    void poll()
    {
        for (;;) {
            Pair *oldest = nullptr;
            for (Pair &pair : m_pairs) {
                if (pair.state == Pair::Pending && (!oldest || pair.order < oldest->order))
                    oldest = &pair;
            }
            if (!oldest)
                return;
            GlInt available = 0;
            m_getQueryObjectiv(oldest->end, kQueryResultAvailable, &available);
            if (!available)
                return;
            GlUint64 beginNs = 0;
            GlUint64 endNs = 0;
            m_getQueryObjectui64v(oldest->begin, kQueryResult, &beginNs);
            m_getQueryObjectui64v(oldest->end, kQueryResult, &endNs);
            oldest->state = Pair::Free;
            if (endNs > beginNs)
                m_completedSeconds = double(endNs - beginNs) / 1e9;
        }
    }

    QOpenGLContext *m_context = nullptr;
    bool m_probed = false;
    bool m_usable = false;
    std::array<Pair, kPairs> m_pairs{};
    int m_write = 0;
    int m_current = -1;
    std::uint64_t m_issued = 0;
    double m_completedSeconds = 0.0;
    GenQueries m_genQueries = nullptr;
    DeleteQueries m_deleteQueries = nullptr;
    QueryCounter m_queryCounter = nullptr;
    GetQueryObjectiv m_getQueryObjectiv = nullptr;
    GetQueryObjectui64v m_getQueryObjectui64v = nullptr;
};

} // namespace

std::unique_ptr<GpuFrameTimer> GpuFrameTimer::create()
{
    return std::make_unique<GlFrameTimer>();
}
