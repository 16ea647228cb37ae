// A module (no plug-ins) whose deinit leaves a thread of its own behind,
// about to return into the module's code: started by the entry's init, it
// waits on the descriptor $TOVRIN_TEST_LINGER_WAIT names (the test's word)
// and then, from the module's code, writes a byte to the one
// $TOVRIN_TEST_LINGER_DONE names. A host that unloads the module when
// hosting ends pulls that code from under it.

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "kit.hpp"

namespace {

int wait_fd = -1;
int done_fd = -1;

void* linger(void*) {
    char word = 0;
    while (::read(wait_fd, &word, 1) < 0 && errno == EINTR) {
    }
    const char ended = 'e';
    while (::write(done_fd, &ended, 1) < 0 && errno == EINTR) {
    }
    return nullptr;
}

bool start() {
    const char* wait = std::getenv("TOVRIN_TEST_LINGER_WAIT");
    const char* done = std::getenv("TOVRIN_TEST_LINGER_DONE");
    if (!wait || !done) return true;
    wait_fd = std::atoi(wait);
    done_fd = std::atoi(done);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &linger, nullptr) != 0) return false;
    pthread_detach(thread);
    return true;
}

const clap_plugin_factory factory{
    [](const clap_plugin_factory*) -> std::uint32_t { return 0; },
    [](const clap_plugin_factory*, std::uint32_t) -> const clap_plugin_descriptor* { return nullptr; },
    [](const clap_plugin_factory*, const clap_host*, const char*) -> const clap_plugin* { return nullptr; },
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const clap_plugin_entry clap_entry{
    {1, 2, 2}, [](const char*) { return start(); }, [] {},
    [](const char* id) -> const void* { return std::string_view(id) == CLAP_PLUGIN_FACTORY_ID ? &factory : nullptr; }};
