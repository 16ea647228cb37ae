#pragma once
// A table keyed by text views, open addressing over FNV-1a: one allocation
// however many keys, for the checks and lookups that run on every question.
// The texts must outlive the table.

#include <cstdint>
#include <string_view>
#include <vector>

namespace wavelark::qel_assistant {

template <class Value>
class WordTable {
public:
    explicit WordTable(std::size_t expected) {
        std::size_t capacity = 16;
        while (capacity < expected * 2) capacity *= 2;
        slots_.resize(capacity);
    }

    // The value for `key`, made when absent; `added` says which.
    Value& insert(std::string_view key, bool& added) {
        const std::uint64_t h = hash(key);
        Slot& slot = probe(key, h);
        added = !slot.used;
        if (added) {
            slot = {key, h, true, Value{}};
            ++size_;
        }
        return slot.value;
    }
    Value* find(std::string_view key) {
        Slot& slot = probe(key, hash(key));
        return slot.used ? &slot.value : nullptr;
    }
    bool empty() const { return size_ == 0; }

private:
    struct Slot {
        std::string_view key;
        std::uint64_t hash = 0;
        bool used = false;
        Value value{};
    };

    static std::uint64_t hash(std::string_view key) {
        std::uint64_t h = 0xcbf29ce484222325u;
        for (const char c : key) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
        return h;
    }
    Slot& probe(std::string_view key, std::uint64_t h) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (!slot.used || (slot.hash == h && slot.key == key)) return slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

}  // namespace wavelark::qel_assistant
