#pragma once
// Runs a coroutine that must fail with an exception of type E and returns that exception;
// records a test failure (and throws) when it succeeds or fails with another type.
#include "core/base/errors.h"
#include "support/async.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace vorela::test {

template <typename E, typename T> E failureOf(QCoro::Task<T> task) {
    try {
        run(std::move(task));
    } catch (const E &e) {
        return e;
    } catch (const std::exception &e) {
        ADD_FAILURE() << "failed with another error: " << e.what();
        throw;
    }
    ADD_FAILURE() << "succeeded, expected a failure";
    throw std::logic_error("no failure");
}

} // namespace vorela::test
