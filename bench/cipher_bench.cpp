// Throughput of the security handler's primitives on 1 MB: AES-CBC encryption and decryption
// with the processor's AES instructions and with the portable table code, RC4, MD5, SHA-256;
// and the time of the keys and entries of one AES-256 file per revision (revision 6 runs
// Algorithm 2.B four times: U, UE, O and OE).
#include "pdf/security/VellixCipher.h"
#include "pdf/security/VellixDigest.h"
#include "pdf/security/VellixEncryption.h"
#include "pdf/security/VellixKeys.h"

#include <benchmark/benchmark.h>

using namespace vellix;

namespace {

constexpr std::size_t DataSize = 1 << 20;

TBytes Data() {
    TBytes data(DataSize, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + 7);
    return data;
}

// Arguments: key length in bytes, 1 for encryption or 0 for decryption, and the code
// (0 portable, 1 hardware).
void BM_AESCBC(benchmark::State& state) {
    const auto code = static_cast<TAESCode>(state.range(2));
    const TAESCode before = SelectedAESCode();
    if (!SelectAESCode(code)) {
        state.SkipWithError("this processor has no AES instructions");
        return;
    }
    const TBytes key(static_cast<std::size_t>(state.range(0)), 'k');
    const TBytes iv(16, 'v');
    const TBytes data = Data();
    const bool encrypt = state.range(1) != 0;
    for (auto _ : state) {
        TBytes out = encrypt ? AESEncryptCBC(key, iv, data) : AESDecryptCBC(key, iv, data);
        benchmark::DoNotOptimize(out.data());
    }
    SelectAESCode(before);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * DataSize));
}
BENCHMARK(BM_AESCBC)
    ->ArgNames({"key", "encrypt", "hardware"})
    ->ArgsProduct({{16, 32}, {1, 0}, {0, 1}});

void BM_RC4(benchmark::State& state) {
    const TBytes data = Data();
    for (auto _ : state) {
        TBytes out = RC4Crypt("0123456789abcdef", data);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * DataSize));
}
BENCHMARK(BM_RC4);

// Two streams at once: the figure counts the bytes of both.
void BM_RC4Two(benchmark::State& state) {
    const TBytes data = Data();
    for (auto _ : state) {
        TRC4Stream first("0123456789abcdef"), second("fedcba9876543210");
        TBytes out, out2;
        TRC4Stream::AppendTwo(first, out, data, second, out2, data);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(out2.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * DataSize * 2));
}
BENCHMARK(BM_RC4Two);

void BM_MD5(benchmark::State& state) {
    const TBytes data = Data();
    for (auto _ : state) benchmark::DoNotOptimize(MD5OfBytes(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * DataSize));
}
BENCHMARK(BM_MD5);

void BM_SHA256(benchmark::State& state) {
    const TBytes data = Data();
    for (auto _ : state) benchmark::DoNotOptimize(SHA256OfBytes(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * DataSize));
}
BENCHMARK(BM_SHA256);

void BM_Revision6Hash(benchmark::State& state) {
    const TBytes salt = "saltsalt";
    for (auto _ : state) benchmark::DoNotOptimize(Revision6Hash("a password", salt));
}
BENCHMARK(BM_Revision6Hash)->Unit(benchmark::kMicrosecond);

// The whole key derivation of one file at revision 5 (argument 5) and 6 (argument 6).
void BM_AES256FileEntries(benchmark::State& state) {
    TPDFSecurityState security;
    security.UserPassword = "user password";
    security.OwnerPassword = "owner password";
    security.Strength = state.range(0) == 6 ? TPDFStrength::AES_256_R6 : TPDFStrength::AES_256_R5;
    for (auto _ : state) ComputeAES256Entries(security);
}
BENCHMARK(BM_AES256FileEntries)->Arg(5)->Arg(6)->Unit(benchmark::kMicrosecond);

} // namespace
