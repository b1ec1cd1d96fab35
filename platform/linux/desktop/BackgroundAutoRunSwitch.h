#pragma once
// An autorun switch turned on by a thread of its own: the desktop's settings take
// milliseconds to load (GIO's modules and schemas, the saved value written to disk),
// which the start-up does not wait for. Restore waits for that thread first.

#include "platform/MediaMonitor.h"

#include <functional>
#include <memory>
#include <thread>

namespace platform {

class BackgroundAutoRunSwitch final : public AutoRunSwitch {
public:
    // create runs on the thread; it gives nullptr where the desktop has no switch.
    explicit BackgroundAutoRunSwitch(std::function<std::unique_ptr<AutoRunSwitch>()> create);
    // Waits for the thread; the switch is not put back.
    ~BackgroundAutoRunSwitch() override;
    BackgroundAutoRunSwitch(const BackgroundAutoRunSwitch&) = delete;
    BackgroundAutoRunSwitch& operator=(const BackgroundAutoRunSwitch&) = delete;

    // Returns at once; the switch turns on the thread.
    void EnableForRun() override;
    void Restore() override;

private:
    void Wait();

    std::function<std::unique_ptr<AutoRunSwitch>()> create_;
    std::unique_ptr<AutoRunSwitch> switch_; // the thread's until it has been joined
    std::thread thread_;
};

} // namespace platform
