#include "cdsapi/Types.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The test changes the environment while no other thread runs.
// NOLINTBEGIN(concurrency-mt-unsafe)

// Restores CDS_STORE as it was when the test started.
class StoreEnvironment {
public:
    StoreEnvironment() {
        if (const char* value = std::getenv("CDS_STORE")) {
            mSaved = value;
        }
    }
    ~StoreEnvironment() {
        cdsapi::setDefaultStorePath("");
        if (mSaved) {
            setenv("CDS_STORE", mSaved->c_str(), 1);
        } else {
            unsetenv("CDS_STORE");
        }
    }

private:
    std::optional<std::string> mSaved;
};

TEST(DefaultStorePath, OverrideBeatsEnvironmentWhichBeatsTheCardDefault) {
    StoreEnvironment restore;
    unsetenv("CDS_STORE");
    EXPECT_EQ(cdsapi::defaultStorePath(), "/var/lib/orx/cds/store.db");

    setenv("CDS_STORE", "/tmp/from-env.db", 1);
    EXPECT_EQ(cdsapi::defaultStorePath(), "/tmp/from-env.db");

    cdsapi::setDefaultStorePath("/tmp/override.db");
    EXPECT_EQ(cdsapi::defaultStorePath(), "/tmp/override.db");

    cdsapi::setDefaultStorePath("");
    EXPECT_EQ(cdsapi::defaultStorePath(), "/tmp/from-env.db");

    setenv("CDS_STORE", "", 1);
    EXPECT_EQ(cdsapi::defaultStorePath(), "/var/lib/orx/cds/store.db");
}

// NOLINTEND(concurrency-mt-unsafe)

TEST(String, KeepsTheKeyOfEitherStringType) {
    EXPECT_EQ(cdsapi::String(std::string("KIV_POWER_MISC")).str(), "KIV_POWER_MISC");
    EXPECT_EQ(cdsapi::String("KIV_SCHEDULE_SERVICE").str(), "KIV_SCHEDULE_SERVICE");
}

} // namespace
