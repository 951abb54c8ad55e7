#include "service/panel_end_marker.h"

#include <algorithm>

namespace orlaven::service {

std::string encodeSessionList(const std::vector<std::uint32_t>& sessions) {
  std::vector<std::uint32_t> sorted = sessions;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::string text;
  for (const std::uint32_t id : sorted) text += std::to_string(id) + "\r\n";
  return text;
}

std::vector<std::uint32_t> decodeSessionList(const std::string& text) {
  std::vector<std::uint32_t> sessions;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = end + 1;
    if (line.empty() || line.size() > 10 ||
        !std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const unsigned long long value = std::stoull(line);
    if (value <= 0xFFFFFFFFull) sessions.push_back(static_cast<std::uint32_t>(value));
  }
  return sessions;
}

}  // namespace orlaven::service
