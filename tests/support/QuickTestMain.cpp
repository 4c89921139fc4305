#include "tests/support/QuickTestSetup.h"

#include <QtQuickTest/quicktest.h>

// Compiled into each Qt Quick test executable; QUICK_TEST_SOURCE_DIR names
// the folder of the suite's tst_*.qml documents.
QUICK_TEST_MAIN_WITH_SETUP(ui, QuickTestSetup)
