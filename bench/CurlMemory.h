// libcurl reading an upload from memory and writing a download into a string: what the
// benchmarks' baselines hand libcurl.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace benchsupport {

struct Reading {
  std::string_view bytes;
  std::size_t at = 0;
};
inline std::size_t ReadOut(char* to, std::size_t size, std::size_t count, void* data) {
  auto* reading = static_cast<Reading*>(data);
  const std::size_t n = std::min(size * count, reading->bytes.size() - reading->at);
  std::memcpy(to, reading->bytes.data() + reading->at, n);
  reading->at += n;
  return n;
}
inline std::size_t WriteIn(char* from, std::size_t size, std::size_t count, void* data) {
  static_cast<std::string*>(data)->append(from, size * count);
  return size * count;
}

}  // namespace benchsupport
