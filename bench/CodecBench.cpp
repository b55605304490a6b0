#include "protocol/SysExCodec.h"
#include "protocol/crcCalculator.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

// Everything is measured on the largest transfer there is, the 3 MiB memory
// image, and reported as bytes of the image per second so each figure can be
// set beside a plain memcpy of the same image in the same run.
namespace
{
    constexpr uint32_t imageSize = 3u * 1024u * 1024u;

    const std::vector<uint8_t>& memoryImage()
    {
        static const std::vector<uint8_t> image = []
        {
            std::mt19937 rng (3145728);
            std::vector<uint8_t> b (imageSize);
            for (auto& x : b)
                x = (uint8_t) rng();
            return b;
        }();
        return image;
    }

    void setImageThroughput (benchmark::State& state)
    {
        state.SetBytesProcessed ((int64_t) state.iterations() * imageSize);
    }
}

static void BM_MemcpyImage (benchmark::State& state)
{
    const auto& image = memoryImage();
    std::vector<uint8_t> copy (imageSize);

    for (auto _ : state)
    {
        std::memcpy (copy.data(), image.data(), imageSize);
        benchmark::ClobberMemory();
    }

    setImageThroughput (state);
}
BENCHMARK (BM_MemcpyImage)->Unit (benchmark::kMillisecond);

static void BM_CrcFastSTMF4Image (benchmark::State& state)
{
    const auto& image = memoryImage();

    for (auto _ : state)
        benchmark::DoNotOptimize (crcCalculator::crcFastSTMF4 (image.data(), (int) imageSize));

    setImageThroughput (state);
}
BENCHMARK (BM_CrcFastSTMF4Image)->Unit (benchmark::kMillisecond);

// The one-lookup-per-byte method with a reversed copy, for scale.
static void BM_CrcWordOrderReferenceImage (benchmark::State& state)
{
    const auto& image = memoryImage();

    for (auto _ : state)
        benchmark::DoNotOptimize (crcCalculator::crcWordOrderReference (image.data(), (int) imageSize));

    setImageThroughput (state);
}
BENCHMARK (BM_CrcWordOrderReferenceImage)->Unit (benchmark::kMillisecond);

static void BM_PrepareSysExPacketsImage (benchmark::State& state)
{
    const auto& image = memoryImage();
    std::vector<uint8_t> out (SysExCodec::packedSize (imageSize));

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (SysExCodec::prepareSysExPacketsFromUnpacked (out.data(), image.data(), imageSize,
                                                                               12, 0, 0, 0, 6, 1));
        benchmark::ClobberMemory();
    }

    setImageThroughput (state);
    state.counters["packedBytes"] = (double) out.size();
}
BENCHMARK (BM_PrepareSysExPacketsImage)->Unit (benchmark::kMillisecond);

// Decoding works in place, so each round starts from a fresh copy of the
// reply packets; the copy is kept out of the timing.
static void BM_ConvertRawMIDIImage (benchmark::State& state)
{
    const auto& image = memoryImage();
    std::vector<uint8_t> packets (SysExCodec::packedReplySize (imageSize));
    SysExCodec::prepareSysExReplyPackets (packets.data(), image.data(), imageSize, 12, 6, 1);
    std::vector<uint8_t> work (packets.size());
    uint32_t decoded = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        std::memcpy (work.data(), packets.data(), packets.size());
        state.ResumeTiming();

        decoded = SysExCodec::convertRawMIDI (work.data(), (uint32_t) work.size());
        benchmark::DoNotOptimize (decoded);
        benchmark::ClobberMemory();
    }

    if (decoded != imageSize + 4 || std::memcmp (work.data(), image.data(), imageSize) != 0)
        state.SkipWithError ("decoding did not restore the image");

    setImageThroughput (state);
    state.counters["packetBytes"] = (double) packets.size();
}
BENCHMARK (BM_ConvertRawMIDIImage)->Unit (benchmark::kMillisecond);
