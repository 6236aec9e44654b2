#pragma once

#include "Listener.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cdsapi {

// The watch of an admin object: its callbacks run after any committed change of the store by
// any connection of any process.
class ChangeWatch : public Listener {
public:
    using Callback = std::function<void()>;

    explicit ChangeWatch(std::string storePath);

    void add(Callback callback);
    void onStoreChanged(StoreReader& reader, bool dataChanged, bool replaced) override;

protected:
    std::vector<std::shared_ptr<const void>> takeCallbacks() override;

private:
    std::vector<std::shared_ptr<const Callback>> mCallbacks;
};

} // namespace cdsapi
