#include "pdf/document/VellixMappedFault.h"

#ifdef _WIN32

// Windows: files are read, never mapped (a mapped file cannot be replaced there, and a source
// encrypted in place must be), so there is nothing to watch.
namespace vellix {

bool TMappedFaultGuard::Register(const void*, std::size_t) {
    return false;
}

void TMappedFaultGuard::Unregister() {
    FSlot = -1;
}

bool TMappedFaultGuard::Faulted() const {
    return false;
}

} // namespace vellix

#else

#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace vellix {

namespace {

// How many mappings can be watched at once: one per document being read, so a batch of
// many workers stays far below it.
constexpr int KMaxWatchedMappings = 1024;

struct TWatchedMapping {
    std::atomic<std::uintptr_t> Begin{0};
    std::atomic<std::uintptr_t> End{0};
    std::atomic<bool> Faulted{false};
    std::atomic<bool> Taken{false};
};

TWatchedMapping GMappings[KMaxWatchedMappings];
struct sigaction GPrevious {};
std::once_flag GInstalled;

static_assert(std::atomic<std::uintptr_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

void OnBusError(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info ? info->si_addr : nullptr);
    for (TWatchedMapping& mapping : GMappings) {
        if (!mapping.Taken.load(std::memory_order_acquire)) continue;
        if (address < mapping.Begin.load() || address >= mapping.End.load()) continue;
        // The page the file no longer has becomes a page of zeros; the faulting read is
        // repeated on return and finds it.
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        void* at = reinterpret_cast<void*>(address / page * page);
        if (::mmap(at, page, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_ANONYMOUS, -1, 0) ==
            MAP_FAILED)
            break;
        mapping.Faulted.store(true);
        return;
    }
    // Not ours: whoever handled the signal before does, or the default action ends the process.
    if (GPrevious.sa_flags & SA_SIGINFO) {
        if (GPrevious.sa_sigaction) {
            GPrevious.sa_sigaction(signal, info, context);
            return;
        }
    } else if (GPrevious.sa_handler != SIG_DFL && GPrevious.sa_handler != SIG_IGN &&
               GPrevious.sa_handler != nullptr) {
        GPrevious.sa_handler(signal);
        return;
    }
    ::signal(SIGBUS, SIG_DFL);
}

void Install() {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &GPrevious);
}

} // namespace

bool TMappedFaultGuard::Register(const void* start, std::size_t size) {
    Unregister();
    std::call_once(GInstalled, Install);
    for (int i = 0; i < KMaxWatchedMappings; ++i) {
        TWatchedMapping& mapping = GMappings[i];
        bool expected = false;
        if (mapping.Taken.load() || !mapping.Taken.compare_exchange_strong(expected, true))
            continue;
        // Taken is set first and the range after it: until then the slot matches no address.
        mapping.Faulted.store(false);
        mapping.End.store(0);
        mapping.Begin.store(reinterpret_cast<std::uintptr_t>(start));
        mapping.End.store(reinterpret_cast<std::uintptr_t>(start) + size);
        FSlot = i;
        return true;
    }
    return false;
}

void TMappedFaultGuard::Unregister() {
    if (FSlot < 0) return;
    TWatchedMapping& mapping = GMappings[FSlot];
    mapping.End.store(0);
    mapping.Begin.store(0);
    mapping.Taken.store(false, std::memory_order_release);
    FSlot = -1;
}

bool TMappedFaultGuard::Faulted() const {
    return FSlot >= 0 && GMappings[FSlot].Faulted.load();
}

} // namespace vellix

#endif
