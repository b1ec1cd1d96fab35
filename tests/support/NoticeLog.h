#pragma once
// The completion notices a CD device sends, in the order they arrive, for tests on the real
// platform: the device posts them to the UI thread, so waiting for them runs the event loop.

#include "platform/CdAudioDevice.h"

#include <QtTest/QTest>

#include <cstddef>
#include <vector>

namespace quenda_test {

class NoticeLog {
public:
    void Record(int code) { codes.push_back(code); }
    platform::NoticeHandler Handler()
    {
        return [this](int code) { Record(code); };
    }
    // Processes events until count notices have arrived (or the timeout).
    bool WaitFor(std::size_t count, int timeoutMs = 15000)
    {
        return QTest::qWaitFor([&] { return codes.size() >= count; }, timeoutMs);
    }
    std::vector<int> codes;
};

} // namespace quenda_test
