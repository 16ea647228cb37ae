#pragma once
// Bytes of a secret (an API key, a token, the header that carries one).
//
// The storage is our own and is never handed to a `std::string`: a view of
// it may be read, but no copy is made unless the caller makes one. Every
// byte of the storage, the spare capacity first, is overwritten with zeros
// by writes the compiler keeps, when the buffer is released and before it
// grows into new storage. A NUL always follows the contents, so the bytes
// can go to an interface that wants a C string without another copy.
//
// Copying is explicit (`copy`), moving hands the storage over.

#include <cstddef>
#include <string_view>

namespace wavelark::base {

// Zeros that the optimiser may not remove.
void wipe_bytes(void* data, std::size_t size);

class SecretBuffer {
public:
    SecretBuffer() = default;
    // Storage for `capacity` bytes of contents (plus the NUL), all zero.
    explicit SecretBuffer(std::size_t capacity);
    explicit SecretBuffer(std::string_view bytes);
    ~SecretBuffer();
    SecretBuffer(SecretBuffer&& other) noexcept;
    SecretBuffer& operator=(SecretBuffer&& other) noexcept;
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;

    SecretBuffer copy() const { return SecretBuffer(view()); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }
    const char* data() const { return data_ ? data_ : ""; }
    const char* c_str() const { return data(); }
    std::string_view view() const { return {data(), size_}; }

    // The whole storage for a field that edits it in place (capacity + 1
    // bytes, NUL-terminated); `sync_size` then takes the length up to the
    // first NUL.
    char* edit_data() { return data_; }
    void sync_size();

    void reserve(std::size_t capacity);
    void append(std::string_view bytes);
    void push_back(char c) { append(std::string_view(&c, 1)); }
    void assign(std::string_view bytes);
    // Zeros the whole storage (past the length too) and empties the buffer;
    // the storage stays.
    void wipe();

    // Tests see every block before it is freed, to check it is all zero.
    using ReleaseObserver = void (*)(const char* data, std::size_t size);
    static void set_release_observer(ReleaseObserver observer);

private:
    void release();

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;  // contents; the storage holds one byte more
};

// While it lives, counts the released SecretBuffer blocks and those that
// still held a non-zero byte (for tests; one at a time).
class SecretReleaseWatch {
public:
    SecretReleaseWatch();
    ~SecretReleaseWatch();
    SecretReleaseWatch(const SecretReleaseWatch&) = delete;
    SecretReleaseWatch& operator=(const SecretReleaseWatch&) = delete;

    std::size_t released() const;
    std::size_t dirty() const;
};

}  // namespace wavelark::base
