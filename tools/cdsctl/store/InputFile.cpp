#include "cdsctl/store/InputFile.h"

#include "cdsctl/Errors.h"

#include <cerrno>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace cdsctl {

std::string readInput(const std::string& pathOrDash) {
    std::ostringstream content;
    if (pathOrDash == "-") {
        content << std::cin.rdbuf();
        if (std::cin.bad()) {
            throw InputError("cannot read standard input");
        }
        return content.str();
    }
    std::ifstream file(pathOrDash, std::ios::binary);
    if (!file) {
        throw InputError("cannot read " + showInput(pathOrDash) + ": " +
                         std::generic_category().message(errno));
    }
    content << file.rdbuf();
    if (file.bad()) {
        throw InputError("cannot read " + showInput(pathOrDash));
    }
    return content.str();
}

} // namespace cdsctl
