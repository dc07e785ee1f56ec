// Mapped files that another program shortens while they are read. Reading a page past the new
// end of such a file raises SIGBUS, which would end the whole process (and a batch run with
// it). Each mapping is registered here; a fault inside a registered mapping puts a page of
// zeros where the missing one was and marks the mapping as changed, so the read goes on and
// the document that owns the mapping fails with "changed while it was read" instead. A fault
// anywhere else is handed to the handler that was there before.
#pragma once

#include <cstddef>

namespace vellix {

// A registration of one mapping, for as long as the object lives.
class TMappedFaultGuard {
public:
    TMappedFaultGuard() = default;
    TMappedFaultGuard(const TMappedFaultGuard&) = delete;
    TMappedFaultGuard& operator=(const TMappedFaultGuard&) = delete;
    ~TMappedFaultGuard() { Unregister(); }

    // Watches size bytes from start; false when every slot is taken (the mapping then stays
    // unwatched, as before).
    bool Register(const void* start, std::size_t size);
    void Unregister();
    // Whether a read of the mapping found the file shorter than when it was mapped.
    bool Faulted() const;

private:
    int FSlot = -1;
};

} // namespace vellix
