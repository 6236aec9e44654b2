// The power-distribution configuration file's bytes through its reader: any content gives a
// device id (the default one when it cannot be read), never a crash or an exception.
#include "PowerDistributionsSynchronizer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/powercard-fuzz-config-" + std::to_string(getpid());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    static_cast<void>(
        orx::powerdistribution::PowerDistributionsSynchronizer::getDeviceIdFromConfigFile(path));
    return 0;
}
