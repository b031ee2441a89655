// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <type_traits>
#include <variant>

namespace orvendel {

// The one failure value of the system's own operations: a user-facing message.
struct CaptureFailure
{
    QString message;
    bool operator==(const CaptureFailure &) const = default;
};

// A value or the failure that kept it from being made: the one way a
// fallible operation answers, instead of an error out-parameter.
template <typename T, typename E = CaptureFailure> class Result
{
    static_assert(!std::is_same_v<T, E>, "a value and its failure must differ in type");

public:
    Result(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    Result(E failure) : m_data(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T &value() const { return std::get<0>(m_data); }
    T &value() { return std::get<0>(m_data); }
    const E &failure() const { return std::get<1>(m_data); }

private:
    std::variant<T, E> m_data;
};

} // namespace orvendel
