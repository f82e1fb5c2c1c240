// Names parameterised tests after their case: for parameters with a member
// `name` (letters, digits and underscores), as every table of cases here has.
//   INSTANTIATE_TEST_SUITE_P(Cases, Suite, testing::ValuesIn(cases), CaseName());
// Header-only, so the Windows tests, which do not link chat_test_support, use
// it too.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace test_support {

struct CaseName {
    template <typename Param>
    std::string operator()(const testing::TestParamInfo<Param>& info) const {
        return info.param.name;
    }
};

}  // namespace test_support
