#pragma once
// Parts of the session record that copies of the record share.
//
// Why. The engine keeps every session it has handed out (the current one,
// the saved one, each undo and redo step, the one the playback layer plays)
// as an immutable snapshot, and a command changes a private copy. If a copy
// duplicated every clip, a fader step on a session of 200 tracks would copy
// 100,000 clips and each undo step would hold all of them. Here a copy of
// the record copies handles: every track, each playlist's clips, each
// track's automation lanes, the sources, the markers, the MIDI originals and
// the edit state's large maps sit behind `Shared<T>`, a reference-counted
// pointer to an immutable value. A command copies only what it changes, and
// an undo step holds only that.
//
// Contract.
// - Reading is a pointer read and never copies: every const member of the
//   wrappers below (`SharedVector`, `SharedMap`, `SharedSet`, `SharedList`)
//   reads the shared value. Iterating never copies either, also on a
//   non-const record: the iterators are always const.
// - Taking for change copies the part first when anyone else holds it, then
//   hands out a mutable reference to the now private value: `mut()` of a
//   wrapper, `SharedList::mut(i)`, `Session::track_mut(id)`. The forms that
//   writes use on a non-const record count as taking for change too:
//   `list[i].x = ...`, `list.back().x = ...`, `map[key] = ...`, and
//   inserting and erasing. `front()`, `at()`, lookups and iteration always
//   read. Code that reads a non-const record by index reads it through a
//   const reference (`std::as_const`), so that nothing is copied for a read.
// - A mutable reference stays valid until the record (or the part) is next
//   copied. Never keep one across a copy: after the copy the part is shared
//   again, and writing through the old reference would change both records.
// - Two parts that are the same shared value are equal without a walk, so
//   comparing a record with an edited copy of itself compares only what the
//   edit touched. A value that holds a NaN is not equal to itself; a shared
//   value remembers once whether it is, so identity keeps that rule.
//
// Threads. Reference counts are atomic, and a shared value never changes,
// so any thread may read a snapshot while the interface thread edits its own
// private copy. Only one thread takes a record for change. The playback layer
// holds snapshots on the audio thread; the audio thread must never be the
// last holder of a snapshot or of a part, because the last holder frees it
// (a free may take a lock and walk a large tree). The audio thread hands every
// retired snapshot back to a non-realtime thread, which drops it there; the
// playback layer owns that hand-back queue. Nothing here checks the thread:
// a part does not know who holds it.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace wavelark::model {

// A reference-counted, copy-on-write value. An empty handle reads as a
// default-constructed T and allocates nothing.
template <class T>
class Shared {
public:
    Shared() noexcept = default;
    explicit Shared(T value) : node_(new Node(std::move(value))) {}
    Shared(const Shared& other) noexcept : node_(other.node_) { retain(); }
    Shared(Shared&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
    Shared& operator=(const Shared& other) noexcept {
        if (node_ != other.node_) {
            Shared copy(other);
            swap(copy);
        }
        return *this;
    }
    Shared& operator=(Shared&& other) noexcept {
        Shared moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~Shared() { release(); }

    void swap(Shared& other) noexcept { std::swap(node_, other.node_); }

    // Reading: a pointer read.
    const T& get() const noexcept { return node_ ? node_->value : empty_value(); }
    const T& operator*() const noexcept { return get(); }
    const T* operator->() const noexcept { return &get(); }

    // Taking for change: copies the value first when anyone else holds it.
    T& mut() {
        if (!node_) {
            node_ = new Node(T{});
        } else if (node_->refs.load(std::memory_order_acquire) != 1) {
            Node* fresh = new Node(node_->value);
            release();
            node_ = fresh;
        }
        node_->self_equal.store(unknown, std::memory_order_relaxed);
        return node_->value;
    }

    // Replaces the value; in place when nobody else holds it.
    void set(T value) {
        if (node_ && node_->refs.load(std::memory_order_acquire) == 1) {
            node_->value = std::move(value);
            node_->self_equal.store(unknown, std::memory_order_relaxed);
        } else {
            Shared fresh(std::move(value));
            swap(fresh);
        }
    }

    // Whether both handles hold the very same value (tests and equality).
    bool same(const Shared& other) const noexcept { return node_ == other.node_; }
    const void* identity() const noexcept { return node_; }
    std::size_t use_count() const noexcept {
        return node_ ? node_->refs.load(std::memory_order_acquire) : 0;
    }

    friend bool operator==(const Shared& a, const Shared& b) {
        if (a.node_ == b.node_) return a.equal_to_itself();
        return a.get() == b.get();
    }

private:
    enum : std::uint8_t { unknown, yes, no };

    struct Node {
        explicit Node(T v) : value(std::move(v)) {}
        std::atomic<std::size_t> refs{1};
        // Whether value == value; only kept while the value is shared,
        // because only then can nothing change it.
        std::atomic<std::uint8_t> self_equal{unknown};
        T value;
    };

    static const T& empty_value() {
        static const T value{};
        return value;
    }

    void retain() const noexcept {
        if (node_) node_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept {
        if (node_ && node_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete node_;
        node_ = nullptr;
    }

    bool equal_to_itself() const {
        if (!node_) return empty_value() == empty_value();
        const std::uint8_t known = node_->self_equal.load(std::memory_order_relaxed);
        if (known != unknown) return known == yes;
        const bool equal = node_->value == node_->value;
        if (node_->refs.load(std::memory_order_acquire) > 1)
            node_->self_equal.store(equal ? yes : no, std::memory_order_relaxed);
        return equal;
    }

    Node* node_ = nullptr;
};

// A list shared as a whole: sources, markers, a playlist's clips, a track's
// automation lanes. Reads like a const std::vector; the non-const members
// that change it take it for change.
template <class T>
class SharedVector {
public:
    using container_type = std::vector<T>;
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using const_iterator = typename container_type::const_iterator;
    using iterator = const_iterator;
    using const_reverse_iterator = typename container_type::const_reverse_iterator;
    using reverse_iterator = const_reverse_iterator;
    using const_reference = const T&;
    using reference = const T&;
    static constexpr bool is_shared_part = true;

    SharedVector() = default;
    SharedVector(container_type items) { if (!items.empty()) handle_.set(std::move(items)); }
    SharedVector(std::initializer_list<T> items) : SharedVector(container_type(items)) {}
    SharedVector& operator=(container_type items) {
        handle_.set(std::move(items));
        return *this;
    }
    SharedVector& operator=(std::initializer_list<T> items) { return *this = container_type(items); }

    // ---- reading
    const container_type& value() const noexcept { return handle_.get(); }
    operator const container_type&() const noexcept { return value(); }
    const_iterator begin() const noexcept { return value().begin(); }
    const_iterator end() const noexcept { return value().end(); }
    const_iterator cbegin() const noexcept { return value().begin(); }
    const_iterator cend() const noexcept { return value().end(); }
    const_reverse_iterator rbegin() const noexcept { return value().rbegin(); }
    const_reverse_iterator rend() const noexcept { return value().rend(); }
    std::size_t size() const noexcept { return value().size(); }
    bool empty() const noexcept { return value().empty(); }
    const T* data() const noexcept { return value().data(); }
    const T& operator[](std::size_t i) const { return value()[i]; }
    const T& at(std::size_t i) const { return value().at(i); }
    const T& front() const { return value().front(); }
    const T& back() const { return value().back(); }
    const Shared<container_type>& handle() const noexcept { return handle_; }

    // ---- taking for change
    container_type& mut() { return handle_.mut(); }
    T& operator[](std::size_t i) { return mut()[i]; }
    T& back() { return mut().back(); }
    void push_back(const T& v) { mut().push_back(v); }
    void push_back(T&& v) { mut().push_back(std::move(v)); }
    template <class... A>
    T& emplace_back(A&&... args) { return mut().emplace_back(std::forward<A>(args)...); }
    void pop_back() { mut().pop_back(); }
    void reserve(std::size_t n) { mut().reserve(n); }
    void resize(std::size_t n) { mut().resize(n); }
    void resize(std::size_t n, const T& v) { mut().resize(n, v); }
    void assign(std::size_t n, const T& v) { mut().assign(n, v); }
    // Nothing to copy: the list is replaced by an empty one.
    void clear() noexcept { handle_ = Shared<container_type>{}; }
    // Positions come from reading; they are carried over by index into the
    // private copy.
    typename container_type::iterator insert(const_iterator pos, T v) {
        const auto i = pos - cbegin();
        auto& items = mut();
        return items.insert(items.begin() + i, std::move(v));
    }
    typename container_type::iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
    typename container_type::iterator erase(const_iterator first, const_iterator last) {
        const auto i = first - cbegin();
        const auto n = last - first;
        auto& items = mut();
        return items.erase(items.begin() + i, items.begin() + i + n);
    }
    // Copies only when something is removed.
    template <class P>
    std::size_t erase_if(P pred) {
        if (std::none_of(begin(), end(), pred)) return 0;
        return std::erase_if(mut(), pred);
    }

    friend bool operator==(const SharedVector& a, const SharedVector& b) { return a.handle_ == b.handle_; }
    friend bool operator==(const SharedVector& a, const container_type& b) { return a.value() == b; }

private:
    Shared<container_type> handle_;
};

// What a map and a set shared as a whole have in common: the ordered
// container's reads, and the changes that copy only when something changes.
template <class C, class K>
class SharedOrdered {
public:
    using container_type = C;
    using key_type = K;
    using value_type = typename C::value_type;
    using size_type = std::size_t;
    using const_iterator = typename C::const_iterator;
    using iterator = const_iterator;
    static constexpr bool is_shared_part = true;

    SharedOrdered() = default;
    SharedOrdered(C items) { if (!items.empty()) handle_.set(std::move(items)); }
    SharedOrdered(std::initializer_list<value_type> items) : SharedOrdered(C(items)) {}

    // ---- reading
    const C& value() const noexcept { return handle_.get(); }
    operator const C&() const noexcept { return value(); }
    const_iterator begin() const noexcept { return value().begin(); }
    const_iterator end() const noexcept { return value().end(); }
    const_iterator cbegin() const noexcept { return value().begin(); }
    const_iterator cend() const noexcept { return value().end(); }
    std::size_t size() const noexcept { return value().size(); }
    bool empty() const noexcept { return value().empty(); }
    const_iterator find(const K& key) const { return value().find(key); }
    const_iterator lower_bound(const K& key) const { return value().lower_bound(key); }
    const_iterator upper_bound(const K& key) const { return value().upper_bound(key); }
    std::size_t count(const K& key) const { return value().count(key); }
    bool contains(const K& key) const { return value().contains(key); }
    const Shared<C>& handle() const noexcept { return handle_; }

    // ---- taking for change; erasing an absent key copies nothing.
    C& mut() { return handle_.mut(); }
    std::size_t erase(const K& key) { return contains(key) ? mut().erase(key) : 0; }
    void clear() noexcept { handle_ = Shared<C>{}; }
    template <class P>
    std::size_t erase_if(P pred) {
        if (std::none_of(begin(), end(), pred)) return 0;
        return std::erase_if(mut(), pred);
    }

protected:
    void assign(C items) { handle_.set(std::move(items)); }
    // A position from reading is carried over by its key.
    typename C::iterator erase_at(const K& key) {
        auto& items = mut();
        return items.erase(items.find(key));
    }

private:
    Shared<C> handle_;
};

// A map shared as a whole: the MIDI originals, the edit state's values.
template <class K, class V>
class SharedMap : public SharedOrdered<std::map<K, V>, K> {
    using Base = SharedOrdered<std::map<K, V>, K>;

public:
    using typename Base::const_iterator;
    using typename Base::container_type;
    using typename Base::value_type;
    using mapped_type = V;
    using Base::Base;
    using Base::erase;
    using Base::mut;

    SharedMap& operator=(container_type items) {
        this->assign(std::move(items));
        return *this;
    }

    const V& at(const K& key) const { return this->value().at(key); }
    V& operator[](const K& key) { return mut()[key]; }
    V& operator[](K&& key) { return mut()[std::move(key)]; }
    auto insert(const value_type& v) { return mut().insert(v); }
    auto insert(value_type&& v) { return mut().insert(std::move(v)); }
    template <class... A>
    auto emplace(A&&... args) { return mut().emplace(std::forward<A>(args)...); }
    template <class M>
    auto insert_or_assign(const K& key, M&& m) { return mut().insert_or_assign(key, std::forward<M>(m)); }
    template <class M>
    auto insert_or_assign(K&& key, M&& m) { return mut().insert_or_assign(std::move(key), std::forward<M>(m)); }
    typename container_type::iterator erase(const_iterator pos) { return this->erase_at(pos->first); }

    friend bool operator==(const SharedMap& a, const SharedMap& b) { return a.handle() == b.handle(); }
    friend bool operator==(const SharedMap& a, const container_type& b) { return a.value() == b; }
};

// A set shared as a whole: the edit state's flags.
template <class K>
class SharedSet : public SharedOrdered<std::set<K>, K> {
    using Base = SharedOrdered<std::set<K>, K>;

public:
    using typename Base::const_iterator;
    using typename Base::container_type;
    using Base::Base;
    using Base::erase;

    SharedSet& operator=(container_type items) {
        this->assign(std::move(items));
        return *this;
    }

    // Inserting a present key copies nothing.
    std::pair<const_iterator, bool> insert(const K& key) {
        if (const auto it = this->find(key); it != this->end()) return {it, false};
        return this->mut().insert(key);
    }
    std::pair<const_iterator, bool> insert(K&& key) {
        if (const auto it = this->find(key); it != this->end()) return {it, false};
        return this->mut().insert(std::move(key));
    }
    const_iterator erase(const_iterator pos) { return this->erase_at(*pos); }

    friend bool operator==(const SharedSet& a, const SharedSet& b) { return a.handle() == b.handle(); }
    friend bool operator==(const SharedSet& a, const container_type& b) { return a.value() == b; }
};

// A list whose elements are shared one by one: the tracks. Copying the list
// copies one handle per element; taking one element for change copies that
// element only. Reads like a const std::vector<T>.
template <class T>
class SharedList {
    using Handles = std::vector<Shared<T>>;

public:
    using container_type = std::vector<T>;
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using const_reference = const T&;
    using reference = const T&;
    static constexpr bool is_shared_part = true;

    // Walks the handles and yields the values, read-only.
    class const_iterator {
    public:
        using iterator_concept = std::random_access_iterator_tag;
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        explicit const_iterator(typename Handles::const_iterator at) : at_(at) {}
        const T& operator*() const { return at_->get(); }
        const T* operator->() const { return &at_->get(); }
        const T& operator[](difference_type n) const { return at_[n].get(); }
        const_iterator& operator++() { ++at_; return *this; }
        const_iterator operator++(int) { auto old = *this; ++at_; return old; }
        const_iterator& operator--() { --at_; return *this; }
        const_iterator operator--(int) { auto old = *this; --at_; return old; }
        const_iterator& operator+=(difference_type n) { at_ += n; return *this; }
        const_iterator& operator-=(difference_type n) { at_ -= n; return *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.at_ - b.at_; }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }
        typename Handles::const_iterator base() const { return at_; }

    private:
        typename Handles::const_iterator at_{};
    };
    using iterator = const_iterator;

    SharedList() = default;
    SharedList(container_type items) {
        items_.reserve(items.size());
        for (auto& item : items) items_.emplace_back(std::move(item));
    }
    SharedList(std::initializer_list<T> items) : SharedList(container_type(items)) {}
    SharedList& operator=(container_type items) { return *this = SharedList(std::move(items)); }

    // ---- reading
    const_iterator begin() const noexcept { return const_iterator(items_.begin()); }
    const_iterator end() const noexcept { return const_iterator(items_.end()); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    std::size_t size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }
    const T& operator[](std::size_t i) const { return items_[i].get(); }
    const T& at(std::size_t i) const { return items_.at(i).get(); }
    const T& front() const { return items_.front().get(); }
    const T& back() const { return items_.back().get(); }
    // The element's handle: its identity, or a handle to keep.
    const Shared<T>& handle(std::size_t i) const { return items_[i]; }
    container_type to_vector() const { return container_type(begin(), end()); }

    // ---- taking for change
    T& mut(std::size_t i) { return items_[i].mut(); }
    T& operator[](std::size_t i) { return mut(i); }
    T& back() { return items_.back().mut(); }
    // The handles themselves, to reorder or move elements without copying any.
    Handles& handles() noexcept { return items_; }
    const Handles& handles() const noexcept { return items_; }
    T& push_back(T v) { return items_.emplace_back(std::move(v)).mut(); }
    template <class... A>
    T& emplace_back(A&&... args) { return push_back(T(std::forward<A>(args)...)); }
    const_iterator insert(const_iterator pos, T v) {
        return const_iterator(items_.insert(pos.base(), Shared<T>(std::move(v))));
    }
    const_iterator erase(const_iterator pos) { return const_iterator(items_.erase(pos.base())); }
    const_iterator erase(const_iterator first, const_iterator last) {
        return const_iterator(items_.erase(first.base(), last.base()));
    }
    template <class P>
    std::size_t erase_if(P pred) {
        return std::erase_if(items_, [&pred](const Shared<T>& h) { return pred(h.get()); });
    }
    void pop_back() { items_.pop_back(); }
    void clear() noexcept { items_.clear(); }
    void reserve(std::size_t n) { items_.reserve(n); }
    // n elements sharing one value; each is copied when taken for change.
    void assign(std::size_t n, const T& v) { items_.assign(n, Shared<T>(v)); }

    friend bool operator==(const SharedList& a, const SharedList& b) { return a.items_ == b.items_; }

private:
    Handles items_;
};

}  // namespace wavelark::model
