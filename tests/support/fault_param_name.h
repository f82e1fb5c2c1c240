// Names parameterised tests after the test server's fault they run with.
#pragma once

#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "tests/server/fault.h"

namespace test_support {

// The fault's name without its dashes ("bad-reply" gives "badreply"), as test
// names take letters, digits and underscores only. For parameters that are a
// Fault, or that carry one in a member named fault:
//   INSTANTIATE_TEST_SUITE_P(Faults, Suite, testing::Values(...), FaultParamName());
struct FaultParamName {
    template <typename Param>
    std::string operator()(const testing::TestParamInfo<Param>& info) const {
        if constexpr (std::is_same_v<Param, chat_test::Fault>)
            return withoutDashes(info.param);
        else
            return withoutDashes(info.param.fault);
    }

private:
    static std::string withoutDashes(chat_test::Fault fault) {
        std::string name(chat_test::faultName(fault));
        std::erase(name, '-');
        return name;
    }
};

}  // namespace test_support
