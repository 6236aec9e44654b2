#include "cardalarmd/alarm/AlarmStatusLine.h"

#include "cardalarmd/alarm/AlarmStatusText.h"

namespace orx::kivpowermisc {

AlarmStatusLine& AlarmStatusLine::instance() {
    static AlarmStatusLine line;
    return line;
}

void AlarmStatusLine::tellTo(Send send) {
    const std::lock_guard<std::mutex> lock(mMutex);
    mSend = std::move(send);
    mTold.clear();
    tellLocked();
}

void AlarmStatusLine::note(const std::string& statusChannel, bool active) {
    const std::lock_guard<std::mutex> lock(mMutex);
    if (active) {
        mActive.insert(statusChannel);
    } else {
        mActive.erase(statusChannel);
    }
    mNoted = true;
    tellLocked();
}

void AlarmStatusLine::tellLocked() {
    if (!mSend || !mNoted) {
        return;
    }
    // Under the lock, so that two writers' texts reach the manager in the order they were noted;
    // the service manager's notifier never waits.
    std::string text = alarmStatusText(mActive);
    if (text != mTold) {
        mSend(text);
        mTold = std::move(text);
    }
}

} // namespace orx::kivpowermisc
