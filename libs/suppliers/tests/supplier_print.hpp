#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "suppliers/supplier_http.hpp"

namespace zl::suppliers {

// Readable failures in the test output.
template <class T>
void PrintTo(const SupplierResult<T>& result, std::ostream* out) {
    if (result) {
        *out << ::testing::PrintToString(*result);
    } else {
        *out << "failure \"" << result.error().message << '"';
    }
}

}  // namespace zl::suppliers
