#pragma once

#include <QLoggingCategory>

// "svl.slots.manager": the hot-button manager and the grid view model.
Q_DECLARE_LOGGING_CATEGORY(svlSlotsManager)
// "svl.slots.config": the hot-button settings view model.
Q_DECLARE_LOGGING_CATEGORY(svlSlotsConfig)
// "svl.slots.layer": pages, the page manager and the page list.
Q_DECLARE_LOGGING_CATEGORY(svlSlotsLayer)
// "svl.slots.data": loading and saving hot buttons and editing their sources.
Q_DECLARE_LOGGING_CATEGORY(svlSlotsData)
