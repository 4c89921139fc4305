#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace sink {

// The newest few values, each with a stamp, stamps strictly increasing, and
// the choice of the value due at a given time. No lock: its owner locks
// around every call. Storage is reserved once, so pushes never allocate.
template <typename Value>
class StampedRing
{
public:
    static constexpr std::int64_t kNoStamp = std::numeric_limits<std::int64_t>::min();

    struct Selection
    {
        Value frame{};                // empty when nothing was selected
        std::int64_t stampNs = kNoStamp;
        std::int32_t skipped = 0;     // entries that came and went since the last selection
        bool repeated = false;        // the same entry as the last selection
    };

    StampedRing(std::int32_t depth, std::size_t reserve) : m_depth(std::max(depth, 1))
    {
        m_entries.reserve(std::max<std::size_t>(reserve, static_cast<std::size_t>(m_depth) + 1));
    }

    // Refuses (false) a stamp not newer than the newest; otherwise appends
    // and drops the oldest entries beyond the depth.
    bool push(Value value, std::int64_t stampNs)
    {
        if (!m_entries.empty() && m_entries.back().second >= stampNs)
            return false;
        m_entries.emplace_back(std::move(value), stampNs);
        trim();
        return true;
    }

    void setDepth(std::int32_t depth)
    {
        m_depth = std::max(depth, 1);
        trim();
    }

    void clear() { m_entries.clear(); }

    // Drops every entry whose value matches, keeping the order of the rest.
    template <typename Predicate>
    void removeIf(Predicate predicate)
    {
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                       [&](const auto &entry) { return predicate(entry.first); }),
                        m_entries.end());
    }

    // Entries oldest first, each with its stamp.
    template <typename Visitor>
    void forEach(Visitor visitor) const
    {
        for (const auto &entry : m_entries)
            visitor(entry.first, entry.second);
    }

    std::int32_t depth() const { return m_depth; }
    std::size_t size() const { return m_entries.size(); }
    std::int64_t newestStampNs() const { return m_entries.empty() ? kNoStamp : m_entries.back().second; }

    // The newest entry stamped at or before `displayNs`; `lastStampNs` is the
    // stamp the caller showed last (kNoStamp when none).
    Selection selectFor(std::int64_t displayNs, std::int64_t lastStampNs) const
    {
        Selection selection;
        if (m_entries.empty() || displayNs < m_entries.front().second)
            return selection;
        std::size_t chosen = 0;
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].second > displayNs)
                break;
            chosen = i;
        }
        selection.frame = m_entries[chosen].first;
        selection.stampNs = m_entries[chosen].second;
        if (lastStampNs != kNoStamp) {
            for (std::size_t i = 0; i < chosen; ++i) {
                const std::int64_t stamp = m_entries[i].second;
                if (stamp > lastStampNs && stamp < selection.stampNs)
                    ++selection.skipped;
            }
        }
        selection.repeated = selection.stampNs == lastStampNs;
        return selection;
    }

private:
    void trim()
    {
        const auto excess = static_cast<std::ptrdiff_t>(m_entries.size()) - m_depth;
        if (excess > 0)
            m_entries.erase(m_entries.begin(), m_entries.begin() + excess);
    }

    std::vector<std::pair<Value, std::int64_t>> m_entries; // oldest first
    std::int32_t m_depth;
};

} // namespace sink
