// The test name of a case of a parameterised table: the case's `name` with every character
// that is not a letter or a digit turned into '_', as test names must be.
#pragma once

#include <cctype>
#include <string>

namespace zyl::test {

struct CaseName {
    template <class Info>
    std::string operator()(const Info& info) const
    {
        std::string name = info.param.name;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        }
        return name;
    }
};

}  // namespace zyl::test
