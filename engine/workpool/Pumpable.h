#pragma once

namespace workpool {

// A decode job the pool pumps. The pool never owns a job; it only keeps
// alive what an owner hands over for a call it could not wait out.
class Pumpable
{
public:
    virtual ~Pumpable() = default;

    // Decodes as much as the job's ring can take and returns; false when the
    // job failed. Called on a pool worker, never on two at once.
    virtual bool pump() = 0;
};

} // namespace workpool
