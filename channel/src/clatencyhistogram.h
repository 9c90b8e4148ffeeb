#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace Channel {

// Latencies in microseconds, counted into log-linear buckets (eight per power
// of two, so a bucket is at most 12.5 % wide). Record is one relaxed atomic
// increment; Percentile reads the buckets as they are, without a lock, so
// under concurrent Records it sees some of them.
class CLatencyHistogram {
  static constexpr unsigned kSubBits = 3;
  static constexpr std::uint64_t kSub = 1u << kSubBits;
  static constexpr std::size_t kBuckets = kSub * 41;  // up to 2^43 us, about 100 days

 public:
  void Record(std::chrono::microseconds value) noexcept {
    m_buckets[BucketOf(static_cast<std::uint64_t>(value.count() < 0 ? 0 : value.count()))].fetch_add(
        1, std::memory_order_relaxed);
  }

  // The counts of several histograms summed (AddTo each, then Percentile).
  class CSum {
   public:
    // The value below which `fraction` (0..1) of the counted values lie, as
    // the middle of its bucket; zero when none was counted.
    std::chrono::microseconds Percentile(double fraction) const noexcept {
      std::uint64_t total = 0;
      for (const std::uint64_t count : m_counts) total += count;
      if (total == 0) return std::chrono::microseconds(0);
      auto rank = static_cast<std::uint64_t>(fraction * static_cast<double>(total));
      if (rank >= total) rank = total - 1;
      std::uint64_t seen = 0;
      for (std::size_t i = 0; i < kBuckets; ++i) {
        seen += m_counts[i];
        if (seen > rank) return std::chrono::microseconds(static_cast<std::int64_t>(Middle(i)));
      }
      return std::chrono::microseconds(static_cast<std::int64_t>(Middle(kBuckets - 1)));
    }

   private:
    friend class CLatencyHistogram;
    std::array<std::uint64_t, kBuckets> m_counts{};
  };

  void AddTo(CSum& sum) const noexcept {
    for (std::size_t i = 0; i < kBuckets; ++i) sum.m_counts[i] += m_buckets[i].load(std::memory_order_relaxed);
  }

  // The value below which `fraction` (0..1) of the recorded values lie, as
  // the middle of its bucket; zero when none was recorded.
  std::chrono::microseconds Percentile(double fraction) const noexcept {
    CSum sum;
    AddTo(sum);
    return sum.Percentile(fraction);
  }

 private:
  static std::size_t BucketOf(std::uint64_t value) noexcept {
    if (value < kSub) return static_cast<std::size_t>(value);
    unsigned exponent = 63 - static_cast<unsigned>(__builtin_clzll(value));  // >= kSubBits
    const std::size_t index =
        kSub * (exponent - kSubBits + 1) + static_cast<std::size_t>((value >> (exponent - kSubBits)) & (kSub - 1));
    return index < kBuckets ? index : kBuckets - 1;
  }

  static std::uint64_t Middle(std::size_t index) noexcept {
    if (index < kSub) return index;
    const unsigned exponent = static_cast<unsigned>(index / kSub) + kSubBits - 1;
    const std::uint64_t width = std::uint64_t{1} << (exponent - kSubBits);
    const std::uint64_t low = (std::uint64_t{1} << exponent) + (index % kSub) * width;
    return low + width / 2;
  }

  std::array<std::atomic<std::uint64_t>, kBuckets> m_buckets{};
};

}  // namespace Channel
