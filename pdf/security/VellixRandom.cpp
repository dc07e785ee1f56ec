// The random source is the ChaCha20 keystream (RFC 8439, section 2.3 block function; 64-bit
// block counter and 64-bit nonce as in Bernstein's original layout). The 256-bit key is taken
// once per process from the operating system with getrandom(2) (on Windows BCryptGenRandom) on
// first use. A cryptographic generator is used rather than a statistical one because the IVs it
// produces are written into every file, and a generator whose state can be recovered from its
// output would give away the random file keys drawn from the same stream.
#include "pdf/security/VellixRandom.h"

#include "pdf/security/VellixDigest.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>
#ifdef _WIN32
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>
#else
#include <sys/random.h>
#endif

namespace vellix {

namespace {

inline void QuarterRound(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d) {
    a += b;
    d = std::rotl(d ^ a, 16);
    c += d;
    b = std::rotl(b ^ c, 12);
    a += b;
    d = std::rotl(d ^ a, 8);
    c += d;
    b = std::rotl(b ^ c, 7);
}

class TChaChaSource {
public:
    void Fill(std::uint8_t* out, std::size_t count) {
        std::lock_guard<std::mutex> lock(Mutex);
        if (!Seeded) SeedFromSystem();
        while (count != 0) {
            if (Position == sizeof Block) NextBlock();
            const std::size_t take = std::min(count, sizeof Block - Position);
            std::memcpy(out, Block + Position, take);
            WipeBytes(Block + Position, take); // drawn bytes are not kept
            Position += take;
            out += take;
            count -= take;
        }
    }

    void Seed(std::uint64_t seed) {
        std::lock_guard<std::mutex> lock(Mutex);
        std::uint8_t key[32] = {};
        for (int i = 0; i < 8; ++i) key[i] = static_cast<std::uint8_t>(seed >> (8 * i));
        SetKey(key);
    }

private:
    // Key words are read little-endian (RFC 8439, section 2.3).
    void SetKey(const std::uint8_t key[32]) {
        State[0] = 0x61707865; // "expand 32-byte k"
        State[1] = 0x3320646e;
        State[2] = 0x79622d32;
        State[3] = 0x6b206574;
        for (int i = 0; i < 8; ++i) {
            const std::uint8_t* p = key + 4 * i;
            State[4 + i] =
                static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        }
        State[12] = State[13] = State[14] = State[15] = 0; // counter and nonce
        Position = sizeof Block;
        Seeded = true;
    }

    void SeedFromSystem() {
        std::uint8_t key[32];
        std::size_t got = 0;
#ifdef _WIN32
        // The system's preferred generator (BCRYPT_USE_SYSTEM_PREFERRED_RNG).
        if (BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, key, sizeof key, 0x00000002)))
            got = sizeof key;
#else
        while (got < sizeof key) {
            const ssize_t n = getrandom(key + got, sizeof key - got, 0);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EINTR) {
                break;
            }
        }
#endif
        if (got < sizeof key) {
            // Kernels without getrandom(2): the C++ library's device (reads /dev/urandom).
            std::random_device device;
            for (std::size_t i = 0; i < sizeof key; i += 4) {
                const std::uint32_t v = device();
                std::memcpy(key + i, &v, 4);
            }
        }
        SetKey(key);
        WipeBytes(key, sizeof key);
    }

    void NextBlock() {
        std::uint32_t x[16];
        std::memcpy(x, State, sizeof x);
        for (int i = 0; i < 10; ++i) {
            QuarterRound(x[0], x[4], x[8], x[12]);
            QuarterRound(x[1], x[5], x[9], x[13]);
            QuarterRound(x[2], x[6], x[10], x[14]);
            QuarterRound(x[3], x[7], x[11], x[15]);
            QuarterRound(x[0], x[5], x[10], x[15]);
            QuarterRound(x[1], x[6], x[11], x[12]);
            QuarterRound(x[2], x[7], x[8], x[13]);
            QuarterRound(x[3], x[4], x[9], x[14]);
        }
        for (int i = 0; i < 16; ++i) {
            const std::uint32_t v = x[i] + State[i];
            Block[4 * i] = static_cast<std::uint8_t>(v);
            Block[4 * i + 1] = static_cast<std::uint8_t>(v >> 8);
            Block[4 * i + 2] = static_cast<std::uint8_t>(v >> 16);
            Block[4 * i + 3] = static_cast<std::uint8_t>(v >> 24);
        }
        WipeBytes(x, sizeof x);
        if (++State[12] == 0) ++State[13]; // 64-bit block counter
        Position = 0;
    }

    std::mutex Mutex;
    std::uint32_t State[16] = {};
    std::uint8_t Block[64] = {};
    std::size_t Position = sizeof Block;
    bool Seeded = false;
};

TChaChaSource& Source() {
    static TChaChaSource source;
    return source;
}

} // namespace

void RandomFill(void* out, std::size_t count) {
    Source().Fill(static_cast<std::uint8_t*>(out), count);
}

TBytes RandomBytes(std::size_t count) {
    TBytes bytes(count, '\0');
    RandomFill(bytes.data(), count);
    return bytes;
}

void SeedRandomSource(std::uint64_t seed) {
    Source().Seed(seed);
}

} // namespace vellix
