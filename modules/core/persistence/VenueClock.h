#pragma once

#include <QString>

class QSqlDatabase;

// The audio clock a venue follows. Switching venues switches the clock source
// with the rest of the physical set-up.
struct VenueClock
{
    QString mode = QStringLiteral("auto");
    // The device whose clock is followed in mode "device"; kept whatever the
    // mode, so switching back to "device" finds it again.
    QString deviceId;

    friend bool operator==(const VenueClock &, const VenueClock &) = default;
};

// "internal" and "device" (exact case) stay; anything else is "auto".
QString venueClockMode(const QString &mode);

// Carries the console's older clock choice (director.db settings
// "audioClock.mode" and "audioClock.deviceId") into every venue once and
// records that in arena_settings.clock_imported. Until the older console
// settings have arrived ("legacyImported"), a console without a choice is
// left unmarked so that a later call still copies it. False when the settings
// row is missing or a statement fails; nothing is changed then.
bool importVenueClockOnce(QSqlDatabase &arena, const QSqlDatabase &director);
