#pragma once

namespace audioengine {

double dbToLinear(double db);

// Floors at -96 dB so silence and near-silence show as one meter reading
// instead of minus infinity.
double linearToDb(double x);

} // namespace audioengine
