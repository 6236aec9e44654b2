#pragma once

#include <gtest/gtest.h>

#include <string>

namespace time32 {

// Names each case of a parameterised test by its `name` member.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& caseInfo) const {
        return caseInfo.param.name;
    }
};

} // namespace time32
