#pragma once

#include <memory>
#include <utility>

// Owns one object of a class hierarchy and copies it with the object's own
// clone(), so a list of them copies like a list of values.
template <typename T>
class ValuePtr
{
public:
    ValuePtr() = default;
    explicit ValuePtr(std::unique_ptr<T> object)
        : m_object(std::move(object))
    {
    }
    ValuePtr(const ValuePtr &other)
        : m_object(other.m_object ? other.m_object->clone() : nullptr)
    {
    }
    ValuePtr(ValuePtr &&) noexcept = default;
    ValuePtr &operator=(const ValuePtr &other)
    {
        if (this != &other)
            m_object = other.m_object ? other.m_object->clone() : nullptr;
        return *this;
    }
    ValuePtr &operator=(ValuePtr &&) noexcept = default;

    T *get() const { return m_object.get(); }
    T *operator->() const { return m_object.get(); }
    T &operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    std::unique_ptr<T> m_object;
};
