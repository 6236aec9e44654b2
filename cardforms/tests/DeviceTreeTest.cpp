#include "cardforms/DeviceTree.h"
#include "cardforms/Errors.h"
#include "testsupport/StoreRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cardforms::DeviceTree;
using testsupport::deviceInfo;

// The example device's tree, in a scrambled order.
DeviceTree exampleTree() {
    return DeviceTree(
        {deviceInfo(23, 20, "Outputs"), deviceInfo(24, 23, "Outputs.1"),
         deviceInfo(21, 20, "BackupSystem"), deviceInfo(20, cdsapi::kNoParent, "Root"),
         deviceInfo(22, 21, "BackupSystem.PowerBank"), deviceInfo(25, 20, "Environment"),
         deviceInfo(2, cdsapi::kNoParent, "PowerDistribution"),
         deviceInfo(1, cdsapi::kNoParent, "Card")});
}

TEST(DeviceTreeTest, ResolvesReferencesAndNamesDevicesTheSameWay) {
    const DeviceTree tree = exampleTree();
    struct Case {
        std::string ref;
        cdsapi::DeviceId id;
        std::string path;
    };
    const Case cases[] = {
        {"2", 2, "2"},
        {"20/BackupSystem/BackupSystem.PowerBank", 22, "20/BackupSystem/BackupSystem.PowerBank"},
        {"21/BackupSystem.PowerBank", 22, "20/BackupSystem/BackupSystem.PowerBank"},
        {"22", 22, "20/BackupSystem/BackupSystem.PowerBank"},
        {"20/Environment", 25, "20/Environment"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        const auto id = tree.resolve(cardforms::parseDeviceRef(c.ref));
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(tree.pathOf(id), c.path);
    }
}

TEST(DeviceTreeTest, MissingStepsAreNamed) {
    const DeviceTree tree = exampleTree();
    struct Case {
        std::string ref;
        std::string message;
    };
    const Case cases[] = {
        {"3", "no device 3"},
        {"20/Backupsystem", "no device \"Backupsystem\" below 20"},
        {"20/BackupSystem/Outputs.1", "no device \"Outputs.1\" below 20/BackupSystem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        try {
            tree.resolve(cardforms::parseDeviceRef(c.ref));
            ADD_FAILURE() << "resolved";
        } catch (const cardforms::InputError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

TEST(DeviceTreeTest, ListsTopLevelDevicesByIdEachWithItsSubtree) {
    const DeviceTree tree = exampleTree();
    EXPECT_EQ(tree.all(), (std::vector<cdsapi::DeviceId>{1, 2, 20, 21, 22, 25, 23, 24}));
    EXPECT_EQ(tree.subtree(23), (std::vector<cdsapi::DeviceId>{23, 24}));
}

TEST(DeviceTreeTest, SurvivesADamagedTree) {
    // A parent that does not exist and a loop: listed and named, never an endless walk.
    const DeviceTree tree(
        {deviceInfo(5, 99, "Orphan"), deviceInfo(6, 7, "A"), deviceInfo(7, 6, "B")});
    EXPECT_EQ(tree.pathOf(5), "5");
    EXPECT_FALSE(tree.pathOf(6).empty());
    EXPECT_FALSE(tree.subtree(6).empty());
    EXPECT_EQ(tree.all().front(), 5U);
}

} // namespace
