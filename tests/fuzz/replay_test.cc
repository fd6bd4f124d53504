// Runs one fuzz target without libFuzzer: every seed of its corpus, then a
// fixed-seed stream of mutations of those seeds (bytes flipped, hostile bytes
// put in, pieces cut, doubled or blown up into long lines). Built with the
// ordinary compiler, so every test run exercises the targets' checks even
// where clang's fuzzer runtime is missing.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/harness/process.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int feed(const std::string& bytes) {
  return LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::vector<std::string> seeds() {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CORPUS))
    if (entry.is_regular_file()) out.push_back(harness::readFile(entry.path().string()));
  return out;
}

std::string mutate(std::string s, std::mt19937& rng) {
  static const char hostile[] = {'\0', '\r', '\n', 0x1a, ';', ',', ' ', '\t', '\xff', '\x80', '%', '`', '@'};
  auto pick = [&](std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  int steps = 1 + static_cast<int>(pick(4));
  for (int i = 0; i < steps; ++i) {
    std::size_t at = pick(s.size() + 1);
    switch (pick(6)) {
      case 0: if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << pick(8)); break;
      case 1: s.insert(at, 1, hostile[pick(sizeof hostile)]); break;
      case 2: s.erase(at, pick(16)); break;
      case 3: s.insert(at, s.substr(pick(s.size() + 1), pick(64))); break;
      case 4: s.insert(at, std::string(200 + pick(2000), static_cast<char>('A' + pick(26)))); break;
      default: s.resize(at); break;
    }
  }
  return s;
}

TEST(FuzzReplay, SeedsAndFixedMutationsKeepEveryPromise) {
  std::vector<std::string> corpus = seeds();
  ASSERT_FALSE(corpus.empty()) << "no seeds in " << FUZZ_CORPUS;
  for (const std::string& seed : corpus) EXPECT_EQ(feed(seed), 0);
  std::mt19937 rng(20261223);
  for (int i = 0; i < 4000; ++i) {
    const std::string& base = corpus[static_cast<std::size_t>(i) % corpus.size()];
    EXPECT_EQ(feed(mutate(base, rng)), 0);
  }
  EXPECT_EQ(feed(std::string()), 0);
}

}  // namespace
