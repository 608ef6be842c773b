#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace qvm::test {

// An environment variable set, or removed (nullopt), for this process and
// the programs it starts, until this goes; then as it was before.
class ScopedVariable {
public:
    ScopedVariable(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* before = ::getenv(name_.c_str()))
            before_ = before;
        Put(value);
    }
    ~ScopedVariable() { Put(before_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void Put(const std::optional<std::string>& value) const {
        if (value)
            ::setenv(name_.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

    std::string name_;
    std::optional<std::string> before_;
};

} // namespace qvm::test
