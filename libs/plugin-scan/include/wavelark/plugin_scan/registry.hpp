#pragma once
// One process-wide registry per hosted format: the cached list of rows found
// by the format's scan, the descriptors built at each id's first successful
// creation, and the ids whose creation failed.
//
// A scan loads every module (a new one through the probe, up to its bound), so
// it runs under a lock of its own: scans follow one another, and only what
// needs the list while none exists yet waits for one. The registry's own lock
// is held for short bookkeeping alone, so a descriptor already known, a list
// already made and a failed id are answered at once while a rescan runs (the
// old list stands until the new one replaces it). It is never held while a
// plug-in's module loads. A descriptor entered in `known` is never removed or
// changed, so a pointer to it stays valid until the process ends.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "wavelark/base/result.hpp"
#include "wavelark/plugin_scan/scan.hpp"

namespace wavelark::plugin_scan {

template <class Row, class Info>
class PluginRegistry {
public:
    using Scan = std::function<std::vector<Row>(ScanMode)>;

    // `scan` takes the ScanMode, or nothing when it has no use for it.
    template <class F>
    explicit PluginRegistry(F scan) {
        if constexpr (std::is_invocable_v<F&, ScanMode>)
            scan_ = std::move(scan);
        else
            scan_ = [s = std::move(scan)](ScanMode) mutable { return s(); };
    }

    // A copy of the list, scanning first when there is none.
    std::vector<Row> plugins() {
        {
            std::lock_guard lock(mutex_);
            if (list_) return *list_;
        }
        std::lock_guard scan(scan_mutex_);
        {
            std::lock_guard lock(mutex_);
            if (list_) return *list_;
        }
        return install(scan_rows(ScanMode::Start), false);
    }
    // A fresh scan; the failed ids are forgotten with the old list, `known` stays.
    std::vector<Row> rescan() {
        std::lock_guard scan(scan_mutex_);
        return install(scan_rows(ScanMode::Rescan), true);
    }
    // The list when one exists and no scan runs; none otherwise (never waits).
    std::optional<std::vector<Row>> try_plugins() {
        if (scanning_.load(std::memory_order_acquire)) return std::nullopt;
        std::lock_guard lock(mutex_);
        return list_;
    }
    // A scan of this registry runs now.
    bool scanning() const { return scanning_.load(std::memory_order_acquire); }

    // A creation by id with the registry's bookkeeping. An id that failed
    // before fails at once with `failed_before`; an id no row carries fails
    // with `not_found` and is not remembered. Otherwise `make(row)` creates
    // the instance without the lock (a Result<Made, Error>); a failure is
    // remembered until the next rescan, and the first success enters
    // `describe(row, *instance)` (a unique_ptr<Info>) in `known`.
    template <class Made, class Error, class Make, class Describe>
    base::Result<std::pair<Made, const Info*>, Error> create(std::string_view id, Make make, Describe describe,
                                                             Error failed_before, Error not_found) {
        std::optional<Row> row;
        bool listed = false;
        {
            std::lock_guard lock(mutex_);
            if (has_failed(id)) return base::fail(std::move(failed_before));
            listed = list_.has_value();
        }
        for (const Row& candidate : listed ? locked([](PluginRegistry& r) { return *r.list_; }) : plugins())
            if (candidate.id == id) row = candidate;
        if (!row) return base::fail(std::move(not_found));
        base::Result<Made, Error> made = make(*row);
        std::lock_guard lock(mutex_);
        if (!made) {
            add_failed(id);
            return base::fail(std::move(made.error()));
        }
        const Info* info = known(id);
        if (!info) info = add_known(id, describe(*row, **made));
        return std::pair<Made, const Info*>{std::move(*made), info};
    }

    // The bookkeeping of a creation by id, run under the lock by `body`,
    // which may call the members below.
    template <class Body>
    auto locked(Body&& body) {
        std::lock_guard lock(mutex_);
        return body(*this);
    }

    // Under the lock only.
    bool has_failed(std::string_view id) const { return failed_.contains(std::string(id)); }
    void add_failed(std::string_view id) { failed_.emplace(id); }
    const Info* known(std::string_view id) const {
        const auto it = known_.find(std::string(id));
        return it == known_.end() ? nullptr : it->second.get();
    }
    // Keeps the first descriptor entered for an id and returns it.
    const Info* add_known(std::string_view id, std::unique_ptr<Info> info) {
        auto [it, fresh] = known_.try_emplace(std::string(id), std::move(info));
        return it->second.get();
    }

private:
    // Under the scan lock.
    std::vector<Row> scan_rows(ScanMode mode) {
        scanning_.store(true, std::memory_order_release);
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag.store(false, std::memory_order_release); }
        } done{scanning_};
        return scan_(mode);
    }
    std::vector<Row> install(std::vector<Row> rows, bool forget_failed) {
        std::lock_guard lock(mutex_);
        list_ = std::move(rows);
        if (forget_failed) failed_.clear();
        return *list_;
    }

    Scan scan_;
    std::mutex scan_mutex_;
    std::atomic<bool> scanning_{false};
    std::mutex mutex_;
    std::optional<std::vector<Row>> list_;
    std::map<std::string, std::unique_ptr<Info>, std::less<>> known_;
    std::set<std::string, std::less<>> failed_;
};

}  // namespace wavelark::plugin_scan
