/*
 * Sets or removes an environment variable for one scope, keeping any earlier value so that the
 * destructor puts it back, or removes the variable if there was none.
 */
#include "tests/support/scoped_env.h"

#include <stdlib.h>

namespace test_support {

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = ::getenv(name)) saved_ = old;
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (saved_)
        ::setenv(name_.c_str(), saved_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

}  // namespace test_support
