#pragma once

#include <QString>

// Outcome of reading --data-dir from the command line. `folder` is only set
// when the folder exists and accepts writes; `error` is the text the start-up
// code prints before it gives up.
struct DataDirResult
{
    bool present = false;
    QString folder;
    QString error;
};
