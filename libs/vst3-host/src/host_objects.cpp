// The objects the plug-ins call back: host context, stream, parameter
// changes and event lists.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "wavelark/plugin_host/processor.hpp"
#include "wavelark/vst3_host/ffi.hpp"

namespace wavelark::vst3_host {

namespace {

// Implements the reference-counted objects a plug-in calls back into: the host context, a byte
// stream in memory, parameter queues and event lists. Edits from the plug-in's controller are
// gathered under a mutex until take_edits collects them, while parameter changes and events are
// filled in around each processed block. The parameter queues are allocated up front and reused,
// and the event list methods try their lock instead of waiting for it. This helper is the shared
// interface lookup: it knows the base interface and one other.
template <class I, class Self>
vst3::tresult answer(Self* self, const vst3::TUID iid, void** obj, const vst3::Uid& own) {
    if (!obj) return vst3::kInvalidArgument;
    if (vst3::same_uid(iid, vst3::FUnknown_iid) || vst3::same_uid(iid, own)) {
        // The caller receives a counted reference and has to release it. The count is raised
        // before the pointer is handed out.
        self->add_ref();
        *obj = static_cast<I*>(self);
        return vst3::kResultOk;
    }
    *obj = nullptr;
    return vst3::kNoInterface;
}

}  // namespace

Vst3HostContext::Vst3HostContext() {
    // Both inner objects reach the shared edits and flags through this back pointer, so it must be
    // set before either is given to a plug-in.
    app_.owner = this;
    handler_.owner = this;
    // Together with the size check in queue_edit, this keeps adding an edit from growing the
    // vector's storage.
    edits.reserve(edit_capacity);
}

vst3::tresult Vst3HostContext::query_any(const vst3::TUID iid, void** obj) {
    if (!obj) return vst3::kInvalidArgument;
    void* out = nullptr;
    // The base interface is answered with the application part, so repeated requests give the same
    // pointer, as COM-style identity requires.
    if (vst3::same_uid(iid, vst3::FUnknown_iid) || vst3::same_uid(iid, vst3::IHostApplication_iid))
        out = static_cast<vst3::IHostApplication*>(&app_);
    else if (vst3::same_uid(iid, vst3::IComponentHandler_iid))
        out = static_cast<vst3::IComponentHandler*>(&handler_);
    *obj = out;
    if (!out) return vst3::kNoInterface;
    // Both parts share the one count of the context, so a reference to either keeps the whole
    // object alive.
    add_ref();
    return vst3::kResultOk;
}

std::vector<std::pair<vst3::ParamID, double>> Vst3HostContext::take_edits() {
    std::vector<std::pair<vst3::ParamID, double>> out;
    // The new storage is allocated before the lock is taken. The swap then leaves edits empty but
    // with its capacity intact, and the lock is held only briefly.
    out.reserve(edit_capacity);
    std::lock_guard lock(mutex);
    out.swap(edits);
    return out;
}

vst3::tresult Vst3HostContext::AppImpl::getName(vst3::String128 name) {
    if (!name) return vst3::kInvalidArgument;
    const char16_t text[] = u"Tovrin Audio";
    // The array's end lies past its terminating zero, so the terminator is copied along with the
    // text.
    std::copy(std::begin(text), std::end(text), name);
    return vst3::kResultOk;
}

vst3::tresult Vst3HostContext::AppImpl::createInstance(vst3::TUID, vst3::TUID, void** obj) {
    // The host makes no objects for plug-ins. The out pointer is cleared so that a caller ignoring
    // the result does not read a stale one.
    if (obj) *obj = nullptr;
    return vst3::kResultFalse;
}

// Merges a finite value into the newest queued entry for the same id, so a fast drag does not fill
// the queue. With (7, 0.2) and (9, 0.5) queued, a new 0.3 for 7 gives (7, 0.3) and (9, 0.5).
void Vst3HostContext::queue_edit(vst3::ParamID id, double value) {
    std::lock_guard lock(mutex);
    if (std::isfinite(value))
        for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
            if (it->first != id) continue;
            // A non-finite entry marks the edge of a gesture. Stopping there keeps a value from
            // moving across it into an earlier gesture.
            if (!std::isfinite(it->second)) break;
            it->second = value;
            return;
        }
    // When the queue is full a new entry is dropped, while merging above still works because it
    // needs no room.
    if (edits.size() < edit_capacity) edits.emplace_back(id, value);
}

vst3::tresult Vst3HostContext::HandlerImpl::beginEdit(vst3::ParamID id) {
    owner->queue_edit(id, plugin_host::gesture_begin_report);
    return vst3::kResultOk;
}

vst3::tresult Vst3HostContext::HandlerImpl::performEdit(vst3::ParamID id, vst3::ParamValue value) {
    // Non-finite values are dropped here, since in the queue they would be taken for gesture
    // marks.
    if (std::isfinite(value)) owner->queue_edit(id, std::clamp(value, 0.0, 1.0));
    return vst3::kResultOk;
}

vst3::tresult Vst3HostContext::HandlerImpl::endEdit(vst3::ParamID id) {
    owner->queue_edit(id, plugin_host::gesture_end_report);
    return vst3::kResultOk;
}

vst3::tresult Vst3HostContext::HandlerImpl::restartComponent(vst3::int32 flags) {
    // The flag is only raised here, to be picked up elsewhere. Other restart requests are answered
    // with success and have no effect.
    if (flags & vst3::kLatencyChanged) owner->latency_changed.store(1);
    return vst3::kResultOk;
}

vst3::tresult MemoryStream::queryInterface(const vst3::TUID iid, void** obj) {
    return answer<vst3::IBStream>(this, iid, obj, vst3::IBStream_iid);
}

vst3::tresult MemoryStream::read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) {
    std::lock_guard lock(mutex_);
    // Never negative, because the position is kept between 0 and the length by each method that
    // moves it.
    const std::int64_t left = static_cast<std::int64_t>(bytes_.size()) - position_;
    // A read past the end is cut short and still succeeds. With 10 bytes, position 8 and 5
    // requested, n is 2, and the caller learns this from numBytesRead.
    const std::int64_t n = buffer ? std::min<std::int64_t>(std::max(numBytes, 0), left) : 0;
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    if (numBytesRead) *numBytesRead = static_cast<vst3::int32>(n);
    return vst3::kResultOk;
}

vst3::tresult MemoryStream::write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) {
    std::lock_guard lock(mutex_);
    const std::int64_t n = std::max(numBytes, 0);
    // The whole write is refused when it would pass max_bytes, leaving contents and position as
    // they were. The sum is made in 64 bits, so a large 32-bit size cannot wrap it.
    if (!buffer || position_ + n > max_bytes) {
        refused_ = true;
        return vst3::kResultFalse;
    }
    // The buffer only grows. Writing in the middle overwrites in place and keeps the bytes after
    // it.
    if (position_ + n > static_cast<std::int64_t>(bytes_.size())) bytes_.resize(static_cast<std::size_t>(position_ + n));
    if (n > 0) std::memcpy(bytes_.data() + position_, buffer, static_cast<std::size_t>(n));
    position_ += n;
    if (numBytesWritten) *numBytesWritten = static_cast<vst3::int32>(n);
    return vst3::kResultOk;
}

vst3::tresult MemoryStream::seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) {
    std::lock_guard lock(mutex_);
    const std::int64_t length = static_cast<std::int64_t>(bytes_.size());
    std::int64_t base = 0;
    if (mode == kIBSeekCur)
        base = position_;
    else if (mode == kIBSeekEnd)
        base = length;
    else if (mode != kIBSeekSet)
        return vst3::kInvalidArgument;
    std::int64_t target = 0;
    // A sum that does not fit in 64 bits is pinned to the end of the range it ran towards, and the
    // clamp below then brings it into the stream.
    if (__builtin_add_overflow(base, pos, &target))
        target = pos > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    // Seeking past the end stops at the end, so a later write leaves no gap and read never sees a
    // negative remainder.
    position_ = std::clamp<std::int64_t>(target, 0, length);
    if (result) *result = position_;
    return vst3::kResultOk;
}

vst3::tresult MemoryStream::tell(vst3::int64* pos) {
    if (!pos) return vst3::kInvalidArgument;
    std::lock_guard lock(mutex_);
    *pos = position_;
    return vst3::kResultOk;
}

void MemoryStream::rewind() {
    std::lock_guard lock(mutex_);
    position_ = 0;
}

std::vector<std::uint8_t> MemoryStream::take_bytes() {
    std::lock_guard lock(mutex_);
    // The buffer is about to become empty, so the position must return to 0 to stay within it.
    position_ = 0;
    return std::exchange(bytes_, {});
}

vst3::tresult HostParamValueQueue::queryInterface(const vst3::TUID iid, void** obj) {
    return answer<vst3::IParamValueQueue>(this, iid, obj, vst3::IParamValueQueue_iid);
}

vst3::tresult HostParamValueQueue::getPoint(vst3::int32 index, vst3::int32& sampleOffset, vst3::ParamValue& v) {
    // The queue holds one point at most, so 0 is the sole valid index, and only once a point has
    // been set.
    if (index != 0 || points == 0) return vst3::kInvalidArgument;
    sampleOffset = offset;
    v = value;
    return vst3::kResultOk;
}

vst3::tresult HostParamValueQueue::addPoint(vst3::int32 sampleOffset, vst3::ParamValue v, vst3::int32& index) {
    // Each new point replaces the one before. After points at offsets 0 and 64, only that at 64
    // remains, still reported as index 0.
    offset = sampleOffset;
    value = v;
    points = 1;
    index = 0;
    return vst3::kResultOk;
}

HostParameterChanges::HostParameterChanges() {
    // All queues are made here, so that adding parameters during a block takes one from the pool
    // and allocates nothing.
    for (auto& q : pool) q = new HostParamValueQueue;
}

HostParameterChanges::~HostParameterChanges() {
    // Released and not deleted, so a queue to which a plug-in still holds a reference outlives
    // this object.
    for (auto* q : pool) q->release();
}

vst3::tresult HostParameterChanges::queryInterface(const vst3::TUID iid, void** obj) {
    return answer<vst3::IParameterChanges>(this, iid, obj, vst3::IParameterChanges_iid);
}

vst3::IParamValueQueue* HostParameterChanges::getParameterData(vst3::int32 index) {
    // Slots from used upwards may hold data of earlier blocks and are not shown. The pointer is
    // lent: no reference is added for the caller.
    return index >= 0 && index < used ? pool[static_cast<std::size_t>(index)] : nullptr;
}

vst3::IParamValueQueue* HostParameterChanges::addParameterData(const vst3::ParamID& id, vst3::int32& index) {
    // An id already present gets its existing queue back, so a parameter has at most one queue per
    // block.
    for (vst3::int32 i = 0; i < used; ++i)
        if (pool[static_cast<std::size_t>(i)]->id == id) {
            index = i;
            return pool[static_cast<std::size_t>(i)];
        }
    if (used >= static_cast<vst3::int32>(pool_size)) return nullptr;
    HostParamValueQueue* q = pool[static_cast<std::size_t>(used)];
    // The slot may have served another parameter before, so both its id and its point count are
    // renewed.
    q->id = id;
    q->points = 0;
    index = used;
    ++used;
    return q;
}

bool HostParameterChanges::set(vst3::ParamID id, double value) {
    vst3::int32 index = 0;
    vst3::IParamValueQueue* q = addParameterData(id, index);
    // False means the pool is used up by other ids; the change is then not recorded.
    if (!q) return false;
    auto* queue = pool[static_cast<std::size_t>(index)];
    // The value applies from the first sample of the block. Setting the same id again overwrites
    // it, so the last value wins.
    queue->offset = 0;
    queue->value = std::clamp(value, 0.0, 1.0);
    queue->points = 1;
    return true;
}

vst3::tresult HostEventList::queryInterface(const vst3::TUID iid, void** obj) {
    return answer<vst3::IEventList>(this, iid, obj, vst3::IEventList_iid);
}

vst3::int32 HostEventList::getEventCount() {
    // The lock is tried, not waited for, so a plug-in calling from its audio code is never held
    // up. A busy list looks empty to it.
    std::unique_lock lock(mutex, std::try_to_lock);
    if (!lock) return 0;
    return static_cast<vst3::int32>(std::min<std::size_t>(events.size(), std::numeric_limits<vst3::int32>::max()));
}

vst3::tresult HostEventList::getEvent(vst3::int32 index, vst3::Event& e) {
    if (index < 0) return vst3::kInvalidArgument;
    std::unique_lock lock(mutex, std::try_to_lock);
    // A busy list and an index out of range give the same answer. The sign was tested first, as a
    // negative index would turn into a huge size_t.
    if (!lock || static_cast<std::size_t>(index) >= events.size()) return vst3::kInvalidArgument;
    e = events[static_cast<std::size_t>(index)];
    return vst3::kResultOk;
}

vst3::tresult HostEventList::addEvent(vst3::Event& e) {
    std::unique_lock lock(mutex, std::try_to_lock);
    // Events beyond the capacity are refused, which bounds what a plug-in can add in one block.
    if (!lock || events.size() >= capacity) return vst3::kResultFalse;
    events.push_back(e);
    return vst3::kResultOk;
}

}  // namespace wavelark::vst3_host
