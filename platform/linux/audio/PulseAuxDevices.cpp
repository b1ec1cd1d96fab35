/*
 * Reads and sets two PulseAudio volumes, the process's own CD stream and the default sink, through
 * a threaded mainloop. Server replies and change events arrive on the loop thread, fill targets_
 * and pass through Publish and Post as queued Reports to Receive, which updates the copies_ that
 * GetVolume answers from. SetVolume goes the other way: it takes the loop lock, sends to the
 * target and updates the copy at once. The counters writesSent_ and writesAcked_ keep readings
 * taken before a write from overwriting it. A lost connection clears the targets, reports both
 * lines absent and arms a retry timer.
 */
#include "platform/linux/audio/PulseAuxDevices.h"

#include "platform/linux/audio/PulseSupport.h"

#include <algorithm>

namespace platform::os {

namespace {

constexpr std::uint64_t kFullScale = 0xFFFF;
constexpr pa_usec_t kRetryInterval = PA_USEC_PER_SEC;
constexpr pa_usec_t kSettleTime = PA_USEC_PER_SEC;

std::uint32_t ChannelValue(pa_volume_t volume)
{
    // Half the divisor is added to round to nearest. The product needs 64 bits, as volumes above
    // PA_VOLUME_NORM would overflow 32; those are then capped at 0xFFFF.
    const std::uint64_t value = (std::uint64_t{volume} * kFullScale + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM;
    return static_cast<std::uint32_t>(std::min(value, kFullScale));
}

pa_volume_t ServerVolume(std::uint32_t channel)
{
    // Rounded so that a value survives the round trip: 0x8000 becomes 32769 on the server, and
    // ChannelValue turns that back into 0x8000.
    return static_cast<pa_volume_t>((std::uint64_t{channel} * PA_VOLUME_NORM + kFullScale / 2) / kFullScale);
}

int ChannelAt(const pa_channel_map& map, pa_channel_position_t position, int fallback)
{
    for (int i = 0; i < map.channels; ++i) {
        if (map.map[i] == position)
            return i;
    }
    // A mono map has neither front channel, so the fallbacks 0 and 1 both end at channel 0 and
    // both words read the same. The map must have at least one channel, or the index would be -1.
    return std::min(fallback, map.channels - 1);
}

// Left in the low word, right in the high word; a muted line is silent.
std::uint32_t DeviceValue(const pa_cvolume& volume, const pa_channel_map& map, bool muted)
{
    // The channel indexes come from the map but are used on the volume, so the two must agree in
    // size.
    if (muted || volume.channels == 0 || map.channels != volume.channels)
        return 0;
    const std::uint32_t left = ChannelValue(volume.values[ChannelAt(map, PA_CHANNEL_POSITION_FRONT_LEFT, 0)]);
    const std::uint32_t right = ChannelValue(volume.values[ChannelAt(map, PA_CHANNEL_POSITION_FRONT_RIGHT, 1)]);
    return right << 16 | left;
}

// Mono, like every channel on the left side, follows the left word.
bool TakesLeft(pa_channel_position_t position)
{
    switch (position) {
    case PA_CHANNEL_POSITION_MONO:
    case PA_CHANNEL_POSITION_FRONT_LEFT:
    case PA_CHANNEL_POSITION_REAR_LEFT:
    case PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER:
    case PA_CHANNEL_POSITION_SIDE_LEFT:
    case PA_CHANNEL_POSITION_TOP_FRONT_LEFT:
    case PA_CHANNEL_POSITION_TOP_REAR_LEFT:
        return true;
    // Centre and low-frequency channels land here too, and so follow the right word.
    default:
        return false;
    }
}

pa_cvolume ServerVolumes(std::uint32_t value, const pa_channel_map& map)
{
    // For 0x8000FFFF the left channels get PA_VOLUME_NORM and the right ones about half of it.
    const pa_volume_t left = ServerVolume(value & kFullScale);
    const pa_volume_t right = ServerVolume(value >> 16);
    pa_cvolume volume;
    volume.channels = map.channels;
    for (int i = 0; i < map.channels; ++i) {
        volume.values[i] = TakesLeft(map.map[i]) ? left : right;
    }
    return volume;
}

} // namespace

PulseAuxDevices::PulseAuxDevices() : lineRefs_{LineRef{this, kCdLine}, LineRef{this, kMasterLine}}
{
    loop_ = pa_threaded_mainloop_new();
    if (!loop_)
        return;
    if (pa_threaded_mainloop_start(loop_) < 0) {
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
        return;
    }
    // The loop thread is already running, so its callbacks must be held off while the context is
    // set up.
    LoopLock lock(loop_);
    if (!Connect())
        ScheduleRetry();
}

PulseAuxDevices::~PulseAuxDevices()
{
    if (!loop_)
        return;
    {
        // The context and timers belong to the loop and go before it, under the lock. The block
        // ends before the stop, which waits for the loop thread and must not be called with the
        // lock held.
        LoopLock lock(loop_);
        Disconnect();
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        for (pa_time_event** timer : {&retry_, &settle_}) {
            if (*timer)
                api->time_free(*timer);
            *timer = nullptr;
        }
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

std::optional<std::uint32_t> PulseAuxDevices::GetVolume(int device) const
{
    if (!IsLine(device) || !copies_[device].present)
        return std::nullopt;
    return copies_[device].value;
}

bool PulseAuxDevices::SetVolume(int device, std::uint32_t value)
{
    if (!IsLine(device) || !copies_[device].present)
        return false;
    LoopLock lock(loop_);
    const Target& target = targets_[device];
    // The copy may still say present when the connection or stream has just gone, because the
    // absent report is queued; the target is checked again here under the lock.
    if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY || target.index == PA_INVALID_INDEX)
        return false;
    const pa_cvolume volume = ServerVolumes(value, target.map);
    const bool unmute = target.muted && value != 0;
    // Only the last command of a write is acknowledged: replies come in order.
    pa_context_success_cb_t volumeDone = unmute ? nullptr : OnWritten;
    pa_operation* last = device == kCdLine
        ? pa_context_set_sink_input_volume(context_, target.index, &volume, volumeDone, &lineRefs_[device])
        : pa_context_set_sink_volume_by_index(context_, target.index, &volume, volumeDone, &lineRefs_[device]);
    if (unmute) {
        Discard(last);
        last = device == kCdLine
            ? pa_context_set_sink_input_mute(context_, target.index, 0, OnWritten, &lineRefs_[device])
            : pa_context_set_sink_mute_by_index(context_, target.index, 0, OnWritten, &lineRefs_[device]);
    }
    if (!last)
        return false;
    pa_operation_unref(last);
    // The lock is still held, so OnWritten cannot count the acknowledgement before the write
    // itself is counted.
    ++writesSent_[device];
    copies_[device].value = value;
    return true;
}

std::optional<AuxCaps> PulseAuxDevices::GetCaps(int device) const
{
    if (!IsLine(device))
        return std::nullopt;
    if (device == kCdLine)
        return AuxCaps{QStringLiteral("CD Audio"), true, kAuxTechnologyCdAudio};
    // A sink not yet seen is taken as stereo, as nearly every output is.
    const int channels = copies_[device].present ? copies_[device].channels : 2;
    return AuxCaps{QStringLiteral("Master Volume"), channels >= 2, kAuxTechnologyAuxIn};
}

// Runs the action at once if the line is present, otherwise keeps it until Receive takes in a
// present report. It then runs once.
void PulseAuxDevices::WhenPresent(int device, std::function<void()> action)
{
    if (!IsLine(device))
        return;
    if (copies_[device].present) {
        action();
        return;
    }
    waiting_.emplace_back(device, std::move(action));
}

bool PulseAuxDevices::Connect()
{
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Quenda CD Player volume");
    if (!context_)
        return false;
    // Writes of the lost connection were never acknowledged and never will be.
    writesAcked_ = writesSent_;
    pa_context_set_state_callback(context_, OnContextState, this);
    pa_context_set_subscribe_callback(context_, OnEvent, this);
    // Success here means only that connecting has begun; the outcome arrives in OnContextState.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        Disconnect();
        return false;
    }
    return true;
}

void PulseAuxDevices::Disconnect()
{
    DropContext(context_);
}

void PulseAuxDevices::Lost()
{
    // Indexes mean nothing on the next connection. Clearing them also makes SetVolume refuse at
    // once, before the absent reports reach the UI thread.
    targets_ = {};
    ownInputs_.clear();
    PublishAbsent(kCdLine);
    PublishAbsent(kMasterLine);
    ScheduleRetry();
}

void PulseAuxDevices::ScheduleRetry()
{
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    struct timeval when;
    pa_timeval_add(pa_gettimeofday(&when), kRetryInterval);
    // A fired time event stays allocated, so the same one is armed again for later attempts.
    if (retry_)
        api->time_restart(retry_, &when);
    else
        retry_ = api->time_new(api, &when, OnRetry, this);
}

void PulseAuxDevices::OnRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
{
    auto* devices = static_cast<PulseAuxDevices*>(self);
    // The failed context is let go here, outside its own callbacks.
    devices->Disconnect();
    if (!devices->Connect())
        devices->ScheduleRetry();
}

void PulseAuxDevices::OnContextState(pa_context* context, void* self)
{
    auto* devices = static_cast<PulseAuxDevices*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        const auto mask = static_cast<pa_subscription_mask_t>(
            PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SERVER);
        // Subscribing comes before the queries, so a change made after they are answered is still
        // reported.
        Discard(pa_context_subscribe(context, mask, nullptr, nullptr));
        devices->QueryMaster();
        Discard(pa_context_get_sink_input_info_list(context, OnInputInfo, self));
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        devices->Lost();
        break;
    default:
        break;
    }
}

void PulseAuxDevices::OnEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self)
{
    auto* devices = static_cast<PulseAuxDevices*>(self);
    // Events from a context that has since been replaced carry indexes of the old connection.
    if (context != devices->context_)
        return;
    const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    switch (facility) {
    case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
        if (kind == PA_SUBSCRIPTION_EVENT_REMOVE)
            devices->ForgetInput(index);
        else if (kind == PA_SUBSCRIPTION_EVENT_NEW || devices->ownInputs_.count(index))
            devices->QueryInput(index);
        break;
    case PA_SUBSCRIPTION_EVENT_SINK:
        if (index == devices->targets_[kMasterLine].index)
            devices->QueryMaster();
        break;
    case PA_SUBSCRIPTION_EVENT_SERVER:
        // The default sink may have changed.
        devices->QueryMaster();
        break;
    default:
        break;
    }
}

void PulseAuxDevices::QueryMaster()
{
    Discard(pa_context_get_sink_info_by_name(context_, "@DEFAULT_SINK@", OnSinkInfo, this));
}

void PulseAuxDevices::QueryInput(std::uint32_t index)
{
    // The settle timer runs independently of the connection and may fire while there is no
    // context.
    if (context_)
        Discard(pa_context_get_sink_input_info(context_, index, OnInputInfo, this));
}

void PulseAuxDevices::OnSinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* self)
{
    auto* devices = static_cast<PulseAuxDevices*>(self);
    if (context != devices->context_ || eol > 0)
        return;
    Target& target = devices->targets_[kMasterLine];
    if (eol < 0 || !info) {
        // No default sink at all.
        target = {};
        devices->PublishAbsent(kMasterLine);
        return;
    }
    target.index = info->index;
    target.map = info->channel_map;
    target.muted = info->mute != 0;
    devices->Publish(kMasterLine, info->volume);
}

void PulseAuxDevices::OnInputInfo(pa_context* context, const pa_sink_input_info* info, int eol, void* self)
{
    auto* devices = static_cast<PulseAuxDevices*>(self);
    // An error, such as a stream that vanished before the query, is ignored here; its removal
    // event does the cleaning up.
    if (context != devices->context_ || eol != 0 || !info)
        return;
    if (!IsOwnCdStream(*info)) {
        devices->ForgetInput(info->index);
        return;
    }
    devices->ownInputs_.insert(info->index);
    // The newest stream is the one that plays: an older one is on its way out.
    if (info->index != *devices->ownInputs_.rbegin())
        return;
    Target& target = devices->targets_[kCdLine];
    target.index = info->index;
    target.map = info->channel_map;
    target.muted = info->mute != 0;
    // A new stream counts as settled at its first reading that is muted or above 0. An unmuted 0
    // is held back and goes to Settle; once settled, a 0 is published like any other value.
    if (info->index != devices->settled_) {
        if (!target.muted && DeviceValue(info->volume, target.map, false) == 0) {
            devices->Settle(info->index);
            return;
        }
        devices->settled_ = info->index;
    }
    devices->Publish(kCdLine, info->volume);
}

void PulseAuxDevices::Settle(std::uint32_t index)
{
    // Another 0 from the same stream must not push the deadline back; a different stream starts
    // the wait anew.
    if (settle_ && settling_ == index)
        return;
    settling_ = index;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    struct timeval when;
    pa_timeval_add(pa_gettimeofday(&when), kSettleTime);
    if (settle_)
        api->time_restart(settle_, &when);
    else
        settle_ = api->time_new(api, &when, OnSettled, this);
}

void PulseAuxDevices::OnSettled(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self)
{
    auto* devices = static_cast<PulseAuxDevices*>(self);
    api->time_free(event);
    devices->settle_ = nullptr;
    // Whatever the stream reads now is its volume.
    devices->settled_ = devices->settling_;
    devices->QueryInput(devices->settled_);
}

void PulseAuxDevices::ForgetInput(std::uint32_t index)
{
    // Removal events come for other programs' streams too, and end here. Losing an older stream of
    // our own leaves the target alone.
    if (!ownInputs_.erase(index) || targets_[kCdLine].index != index)
        return;
    targets_[kCdLine] = {};
    // If an older stream remains, it is queried to become the target again, and the line is not
    // reported absent meanwhile.
    if (ownInputs_.empty())
        PublishAbsent(kCdLine);
    else
        QueryInput(*ownInputs_.rbegin());
}

// Counts a reply whether or not the write succeeded, since a missing count would block Publish.
// Replies from a dropped context are skipped because Connect has already evened the counters.
void PulseAuxDevices::OnWritten(pa_context* context, int, void* line)
{
    auto* ref = static_cast<LineRef*>(line);
    if (context == ref->self->context_)
        ++ref->self->writesAcked_[ref->line];
}

void PulseAuxDevices::Publish(int line, const pa_cvolume& volume)
{
    // A reply that arrives while a write is unacknowledged was asked for before
    // the write, so it shows the old value; the write's own change report follows.
    if (writesAcked_[line] != writesSent_[line])
        return;
    const Target& target = targets_[line];
    Post(line, Report{true, DeviceValue(volume, target.map, target.muted), target.map.channels, writesAcked_[line]});
}

void PulseAuxDevices::PublishAbsent(int line)
{
    Post(line, Report{});
}

void PulseAuxDevices::Post(int line, Report report)
{
    // Queued, so that copies_ and waiting_ are touched on this object's own thread and the loop
    // thread never waits for it.
    QMetaObject::invokeMethod(
        this, [this, line, report] { Receive(line, report); }, Qt::QueuedConnection);
}

void PulseAuxDevices::Receive(int line, Report report)
{
    Copy& copy = copies_[line];
    if (!report.present) {
        copy.present = false;
        return;
    }
    // Written since this was read: the copy already holds the newer value.
    if (copy.present && report.writes != writesSent_[line])
        return;
    copy = Copy{true, report.value, report.channels};
    // The actions are moved out of waiting_ before any of them runs, since one may call
    // WhenPresent again. The copy is already present by then, so such a call for this line runs
    // immediately.
    std::vector<std::function<void()>> due;
    for (auto& [device, action] : waiting_) {
        if (device == line)
            due.push_back(std::move(action));
    }
    std::erase_if(waiting_, [line](const auto& w) { return w.first == line; });
    for (const auto& action : due)
        action();
}

} // namespace platform::os
