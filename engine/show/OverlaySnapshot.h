#pragma once

#include <QHash>
#include <QString>
#include <QVariantMap>

namespace show {

// The state of every overlay as the overlay runtime last published it. The
// show passes it through to the overlay picture source untouched. Both parts
// are implicitly shared, so a copy costs two reference counts and a snapshot
// can be posted across threads by value.
struct OverlaySnapshot
{
    // Overlay id to {"elements": list of element maps}.
    QHash<QString, QVariantMap> overlays;
    // Data every overlay may read: "values", "mediaUrls", "roster".
    QVariantMap shared;

    bool operator==(const OverlaySnapshot &) const = default;
};

} // namespace show
