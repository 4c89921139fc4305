#pragma once

#include <memory>

class PhysicalOutput;
class QJsonObject;

// Turns an output's JSON form back into an object of its kind's class.
namespace OutputFactory {

// Null when "kind" is missing or is not a whole number naming a kind. Every
// other key reads leniently; an empty "outputId" is accepted here.
std::unique_ptr<PhysicalOutput> fromJson(const QJsonObject &json);

} // namespace OutputFactory
