#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace orx::kivpowermisc {

// The alarm states as cardalarmd last wrote them, told to the service manager once per change of
// alarmStatusText(): every write of a status channel (a load of the settings, an evaluation that
// changes the state) notes its value here. Safe from any thread.
class AlarmStatusLine {
public:
    using Send = std::function<void(const std::string&)>;

    // The process's line, which main() tells the service manager through.
    static AlarmStatusLine& instance();

    // From now on each change of the text goes to `send`; the text of the states noted so far
    // goes at once (the settings' loads wrote them before the alarm tick starts).
    void tellTo(Send send);
    // The status channel `statusChannel` was written `active`.
    void note(const std::string& statusChannel, bool active);

private:
    // With mMutex held: sends the text when it differs from the last one sent.
    void tellLocked();

    std::mutex mMutex;
    std::set<std::string> mActive;
    bool mNoted = false;
    std::string mTold;
    Send mSend;
};

} // namespace orx::kivpowermisc
