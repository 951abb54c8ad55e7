// Whether the panels' end marker (service/panel_end_marker.h) is fresh: the
// file was written less than kPanelEndMarkerLifeSeconds ago, by the system's
// clock. One left by an upgrade that failed half-way says nothing once older;
// a clock set backwards meanwhile leaves it fresh.
#pragma once

#include <string>

namespace orlaven::service {

bool endMarkerFresh(const std::wstring& path);

}  // namespace orlaven::service
