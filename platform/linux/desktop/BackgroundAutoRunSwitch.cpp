/*
 * Creates and enables an AutoRunSwitch on its own thread, so EnableForRun returns at once; Restore
 * and the destructor join that thread before they touch switch_, which therefore needs no lock.
 */
#include "platform/linux/desktop/BackgroundAutoRunSwitch.h"

namespace platform {

BackgroundAutoRunSwitch::BackgroundAutoRunSwitch(std::function<std::unique_ptr<AutoRunSwitch>()> create)
    : create_(std::move(create))
{
}

BackgroundAutoRunSwitch::~BackgroundAutoRunSwitch()
{
    Wait();
}

void BackgroundAutoRunSwitch::EnableForRun()
{
    if (!create_)
        return;
    // Emptying create_ makes a second call return early, so a running thread is never assigned
    // over.
    thread_ = std::thread([this, create = std::exchange(create_, nullptr)] {
        switch_ = create();
        if (switch_)
            switch_->EnableForRun();
    });
}

void BackgroundAutoRunSwitch::Restore()
{
    Wait();
    if (switch_)
        switch_->Restore();
}

void BackgroundAutoRunSwitch::Wait()
{
    if (thread_.joinable())
        thread_.join();
}

} // namespace platform
