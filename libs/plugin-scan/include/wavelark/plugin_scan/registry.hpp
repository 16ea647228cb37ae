#pragma once
// One process-wide registry per hosted format: the cached list of rows found
// by the format's scan, the descriptors built at each id's first successful
// creation, and the ids whose creation failed.
//
// The lock is held during a scan and for creation's bookkeeping only, never
// while a plug-in's module loads. A descriptor entered in `known` is never
// removed or changed, so a pointer to it stays valid until the process ends.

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
        std::lock_guard lock(mutex_);
        return cached_rows();
    }
    // Forgets the list and the failed ids, scans again; `known` stays.
    std::vector<Row> rescan() {
        std::lock_guard lock(mutex_);
        list_.reset();
        failed_.clear();
        list_ = scan_(ScanMode::Rescan);
        return *list_;
    }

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
        {
            std::lock_guard lock(mutex_);
            if (has_failed(id)) return base::fail(std::move(failed_before));
            for (const Row& candidate : cached_rows())
                if (candidate.id == id) row = candidate;
        }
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
    const std::vector<Row>& cached_rows() {
        if (!list_) list_ = scan_(ScanMode::Start);
        return *list_;
    }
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
    Scan scan_;
    std::mutex mutex_;
    std::optional<std::vector<Row>> list_;
    std::map<std::string, std::unique_ptr<Info>, std::less<>> known_;
    std::set<std::string, std::less<>> failed_;
};

}  // namespace wavelark::plugin_scan
