#pragma once

#include <cstddef>

namespace orx::common {

// Records larger than this leave enough freed heap behind to be worth handing back.
constexpr std::size_t kLargeRecordBytes = std::size_t{64} * 1024;

// Hands the heap memory that the process has freed back to the system. The allocator keeps
// freed memory for reuse, so one large record read from the store would otherwise keep a small
// daemon's resident set inflated for good. Cheap to skip: call it after a large record is gone.
void releaseFreedMemory();

// Declared before the object that holds a record: when it goes out of scope after the record,
// it hands the freed memory back if the record was large.
class ReleaseAfterLargeRecord {
public:
    ReleaseAfterLargeRecord() = default;
    ~ReleaseAfterLargeRecord() {
        if (mLarge) {
            releaseFreedMemory();
        }
    }
    ReleaseAfterLargeRecord(const ReleaseAfterLargeRecord&) = delete;
    ReleaseAfterLargeRecord& operator=(const ReleaseAfterLargeRecord&) = delete;

    void noteRecordBytes(std::size_t bytes) { mLarge = mLarge || bytes > kLargeRecordBytes; }

private:
    bool mLarge = false;
};

} // namespace orx::common
