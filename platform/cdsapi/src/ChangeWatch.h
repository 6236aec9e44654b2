#pragma once

#include "Listener.h"
#include "cdsapi/StoreTopics.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cdsapi {

// The watch of an admin object: its callbacks run after a committed change of what it follows
// (everything unless told otherwise), by any connection of any process. The callbacks of one
// watch follow the topics of all of them together.
class ChangeWatch : public Listener {
public:
    using Callback = std::function<void()>;

    explicit ChangeWatch(std::string storePath);

    void add(Callback callback, StoreTopics topics);
    void onStoreChanged(StoreReader& reader, bool dataChanged, bool replaced) override;
    std::vector<std::string> topics() override;

protected:
    std::vector<std::shared_ptr<const void>> takeCallbacks() override;

private:
    std::vector<std::shared_ptr<const Callback>> mCallbacks;
    std::optional<StoreTopics> mTopics; // none before the first callback
};

} // namespace cdsapi
