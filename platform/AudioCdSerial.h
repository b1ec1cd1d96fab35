#pragma once
// The volume serial number Windows reports for an audio CD, computed from its TOC,
// so that a catalogue written on Windows finds its discs here too.

#include "platform/Toc.h"

#include <cstdint>

namespace platform {

// Sum over all tracks of (minutes << 16 | seconds << 8 | frames) of each track's
// absolute start address (lead-in included); a disc of fewer than 3 tracks adds
// the frame field of track 1's address and the lead-out address minus track 1's
// address, in frames.
std::uint32_t AudioCdSerial(const Toc& toc);

} // namespace platform
