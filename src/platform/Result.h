#pragma once

#include <QString>
#include <QtGlobal>

#include <type_traits>
#include <utility>
#include <variant>

namespace platform {

// Why something did not work, in words for the user: Russian, or the system's own reason
// (a file that cannot be written), or the classic top-level texts that peers know.
struct Failure {
    QString message;
};

inline Failure failure(QString message) { return Failure{std::move(message)}; }

// A value, or the failure that stands in its place. This is what an interface returns when
// it can fail: no exception crosses it, no empty text means success, no reason comes back
// through a pointer. Whoever gets one decides what the failure means there (a box, a notice,
// the end of a unit); forgetting to look is a compiler warning.
template <typename T = void>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Failure failure) : m_value(std::move(failure)) {}

    bool ok() const { return std::holds_alternative<T>(m_value); }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    const T &value() const
    {
        Q_ASSERT(ok());
        return *std::get_if<T>(&m_value);
    }
    const T &operator*() const { return value(); }
    const T *operator->() const { return &value(); }
    T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }
    // As std::expected compares with a value: equal when there is a value and it is equal.
    template <typename U>
    requires(!std::is_same_v<U, Result>) friend bool operator==(const Result &result, const U &other)
    {
        return result.ok() && result.value() == other;
    }

    // Empty when ok().
    QString error() const
    {
        const Failure *f = std::get_if<Failure>(&m_value);
        return f ? f->message : QString();
    }

private:
    std::variant<T, Failure> m_value;
};

// Success with nothing to hand back, or the failure.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : m_error(std::move(failure.message)), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    // Empty when ok().
    const QString &error() const { return m_error; }

private:
    QString m_error;
    bool m_failed = false;
};

} // namespace platform
