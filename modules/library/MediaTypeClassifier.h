#pragma once

#include <QString>

// Tells dropped URLs and paths apart by their extension, for the features that
// accept files from outside the library. The library's own import classifies
// with the scanner's lists, which differ from these on purpose.

// True when the text's extension is an audio one.
bool isAudioUrl(const QString &text);

// True when the text's extension is a video or image one.
bool isVisualUrl(const QString &text);

// The local path of a file URL ("file:///a/b%20c.mp4" gives "/a/b c.mp4");
// any other text, a plain path included, comes back unchanged.
QString localPathOf(const QString &text);
