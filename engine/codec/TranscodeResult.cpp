#include "engine/codec/TranscodeResult.h"

namespace codec {

const char *transcodeStatusName(TranscodeStatus status)
{
    switch (status) {
    case TranscodeStatus::Ok: return "Ok";
    case TranscodeStatus::Cancelled: return "Cancelled";
    case TranscodeStatus::Unsupported: return "Unsupported";
    case TranscodeStatus::OpenFailed: return "OpenFailed";
    case TranscodeStatus::DecodeFailed: return "DecodeFailed";
    case TranscodeStatus::EncodeFailed: return "EncodeFailed";
    case TranscodeStatus::WriteFailed: return "WriteFailed";
    case TranscodeStatus::QualityGate: return "QualityGate";
    case TranscodeStatus::PathGate: return "PathGate";
    }
    return "?";
}

} // namespace codec
