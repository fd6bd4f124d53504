#include "platform/ascii.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace {

// What a search looks for first: the needle's first two bytes with 0x20 set
// (a byte with 0x20 set stands for both cases of a letter; other bytes may
// meet by it too, such as @ and `, never miss: the full compare sorts them
// out), the second one `step` bytes after the first.
struct Probe {
  std::string_view text, needle;
  std::size_t last;  // the last place the needle fits
  char first, second;
  std::size_t step;
  bool matchesAt(std::size_t i) const { return equalsIgnoringCase(text.substr(i, needle.size()), needle); }
};

// A round's places that may match, lowest bit first: the first hit that
// matches in full, npos when the places run past `last`, or `kOn` to go on.
constexpr std::size_t kOn = std::string_view::npos - 1;

[[gnu::always_inline]] inline std::size_t firstMatch(const Probe& p, std::size_t i, std::uint64_t mask) {
  while (mask != 0) {
    const std::size_t at = i + static_cast<std::size_t>(__builtin_ctzll(mask));
    if (at > p.last) return std::string_view::npos;
    if (p.matchesAt(at)) return at;
    mask &= mask - 1;
  }
  return kOn;
}

#if defined(__x86_64__)
// Sixty-four places a round in two 32-byte compares of both bytes. Every
// load lies inside `text`.
[[gnu::target("avx2")]] std::size_t roundsAvx2(const Probe& p, std::size_t& i) {
  const char* t = p.text.data();
  const __m256i bit = _mm256_set1_epi8(0x20), a = _mm256_set1_epi8(p.first), b = _mm256_set1_epi8(p.second);
  for (; i + 64 + p.step <= p.text.size() && i <= p.last; i += 64) {
    const __m256i x0 = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i)), bit);
    const __m256i y0 = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i + p.step)), bit);
    const __m256i x1 = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i + 32)), bit);
    const __m256i y1 =
        _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i + 32 + p.step)), bit);
    const __m256i lo = _mm256_and_si256(_mm256_cmpeq_epi8(x0, a), _mm256_cmpeq_epi8(y0, b));
    const __m256i hi = _mm256_and_si256(_mm256_cmpeq_epi8(x1, a), _mm256_cmpeq_epi8(y1, b));
    const std::uint64_t mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(lo)) |
                               static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))) << 32;
    if (mask == 0) continue;
    if (const std::size_t r = firstMatch(p, i, mask); r != kOn) return r;
  }
  return kOn;
}

// Asked once, at the first search (not at start-up).
bool hasAvx2() {
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return avx2;
}
#endif

}  // namespace

std::size_t findIgnoringCase(std::string_view text, std::string_view needle) {
  const std::size_t m = needle.size();
  if (m == 0 || m > text.size()) return std::string_view::npos;
  const Probe p{text, needle, text.size() - m, static_cast<char>(needle[0] | 0x20),
                static_cast<char>((m > 1 ? needle[1] : needle[0]) | 0x20), m > 1 ? std::size_t{1} : 0};
  std::size_t i = 0;
#if defined(__x86_64__)
  if (hasAvx2())
    if (const std::size_t r = roundsAvx2(p, i); r != kOn) return r;
#endif
#if defined(__SSE2__)
  const __m128i bit = _mm_set1_epi8(0x20), a = _mm_set1_epi8(p.first), b = _mm_set1_epi8(p.second);
  // Each round reads sixteen bytes at i and at i + step, all inside `text`.
  for (; i + 16 + p.step <= text.size() && i <= p.last; i += 16) {
    const __m128i x = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i)), bit);
    const __m128i y =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i + p.step)), bit);
    const unsigned mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, a), _mm_cmpeq_epi8(y, b))));
    if (mask == 0) continue;
    if (const std::size_t r = firstMatch(p, i, mask); r != kOn) return r;
  }
#endif
  for (; i <= p.last; ++i)
    if ((text[i] | 0x20) == p.first && (text[i + p.step] | 0x20) == p.second && p.matchesAt(i)) return i;
  return std::string_view::npos;
}

}  // namespace platform
