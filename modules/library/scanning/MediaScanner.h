#pragma once

#include <QString>

// Which files the library takes in: a file name's (or path's) extension,
// the text after its last ".", lower-cased, against one list per kind. A name
// without "." passes none of them.
class MediaScanner
{
public:
    // mp3, wav, flac, ogg, m4a, aac, wma, aiff, opus
    static bool isAudioFile(const QString &name);
    // mp4, mov, avi, mkv, webm, m4v
    static bool isVideoFile(const QString &name);
    // jpg, jpeg, png, bmp, gif, webp, tiff, tif
    static bool isImageFile(const QString &name);
};
