#pragma once

#include <QString>

#include <variant>

namespace orvendel {

// The one failure value of the system's own operations: a user-facing message
// that is also its description.
struct CaptureFailure
{
    QString message;
    QString description() const { return message; }
    bool operator==(const CaptureFailure &) const = default;
};

// A value or a CaptureFailure.
template <typename T> class Result
{
public:
    Result(T value) : m_data(std::move(value)) {}
    Result(CaptureFailure failure) : m_data(std::move(failure)) {}

    bool ok() const { return std::holds_alternative<T>(m_data); }
    explicit operator bool() const { return ok(); }
    const T &value() const { return std::get<T>(m_data); }
    T &value() { return std::get<T>(m_data); }
    const CaptureFailure &failure() const { return std::get<CaptureFailure>(m_data); }

private:
    std::variant<T, CaptureFailure> m_data;
};

} // namespace orvendel
