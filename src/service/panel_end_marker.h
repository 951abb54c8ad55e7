// The file by which an upgrade or a removal asks every session's panel to
// end: "Orlaven.panels-end" in the program's folder, which only SYSTEM and
// administrators may write (the package installs into Program Files, and
// /install refuses any other kind of folder). It lists, one decimal number a
// line, the sessions whose panel was running, so that the upgrade starts a
// panel again in each of them. A panel that finds it while the service is not
// running ends; one left by an upgrade that failed half-way is ignored once
// it is older than kPanelEndMarkerLifeSeconds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orlaven::service {

inline constexpr const wchar_t* kPanelEndMarkerName = L"Orlaven.panels-end";
inline constexpr std::int64_t kPanelEndMarkerLifeSeconds = 600;

std::string encodeSessionList(const std::vector<std::uint32_t>& sessions);

// The sessions listed; lines that are not a decimal number are skipped.
std::vector<std::uint32_t> decodeSessionList(const std::string& text);

}  // namespace orlaven::service
