#pragma once

#include "engine/programimage/PixelRelease.h"

#include <QByteArray>

#include <array>
#include <atomic>
#include <memory>

namespace video::detail {

// The byte arrays a readback lane reads into, used again and again: a
// readback into an array that already has the room writes into pages that
// are mapped and warm, instead of a fresh multi-megabyte allocation every
// frame. Finished readbacks become frame pixels that borrow their array; the
// array comes back only when the last holder drops that frame, so a sink
// never sees its bytes overwritten by a later readback.
//
// A small bag of spare arrays without a lock: taking and giving back are
// safe from any thread, including a sink's. Lent bytes find their way back
// only to buffers held by a std::shared_ptr; otherwise they are freed.
class ReadbackBuffers : public std::enable_shared_from_this<ReadbackBuffers>
{
public:
    static constexpr int kSpares = 4;

    // A spare array (its size and contents are whatever they were), or an
    // empty one when none is spare.
    QByteArray take();

    // Keeps the array for a later take(); frees it when every spare place is
    // taken or it has no room worth keeping.
    void giveBack(QByteArray bytes);

    // Frame pixels that borrow the bytes of `bytes`; dropping the frame gives
    // the array back here. Empty when `bytes` is empty.
    programimage::Pixels lend(QByteArray bytes);

    int spareCount() const;

private:
    enum State : int { Empty, Busy, Full };

    struct Spare
    {
        std::atomic<int> state{Empty};
        QByteArray bytes;
    };

    std::array<Spare, kSpares> m_spares;
};

} // namespace video::detail
