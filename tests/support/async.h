#pragma once
// Runs a coroutine to completion on the event loop. QCoro::waitFor never returns when the
// awaited task throws, so the task is wrapped: the exception is caught inside a coroutine
// and rethrown here. ctest's TIMEOUT still guards a task that never finishes.

#include <QCoro/QCoroTask>
#include <exception>
#include <functional>
#include <optional>

namespace vorela::test {

namespace detail {
template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T> *out, std::exception_ptr *err) {
    try {
        out->emplace(co_await std::move(task));
    } catch (...) {
        *err = std::current_exception();
    }
}

inline QCoro::Task<> captureVoid(QCoro::Task<> task, std::exception_ptr *err) {
    try {
        co_await std::move(task);
    } catch (...) {
        *err = std::current_exception();
    }
}
} // namespace detail

template <typename T> T run(QCoro::Task<T> task) {
    std::optional<T> out;
    std::exception_ptr err;
    QCoro::waitFor(detail::capture(std::move(task), &out, &err));
    if (err)
        std::rethrow_exception(err);
    return std::move(*out);
}

inline void run(QCoro::Task<> task) {
    std::exception_ptr err;
    QCoro::waitFor(detail::captureVoid(std::move(task), &err));
    if (err)
        std::rethrow_exception(err);
}

// Spins the event loop until pred() holds or the loop has run `maxMs` of fake-free real
// time (a guard against hangs, not a timing assertion).
bool spinUntil(const std::function<bool()> &pred, int maxMs = 10000);

} // namespace vorela::test
